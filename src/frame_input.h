// One input of a pair: what it is (raw frames, Y4M, or a container that is refused), its Y4M
// stream header, and its frames, read or mapped. Only this module looks inside an input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "signature.h"
#include "y4m.h"

// Regular files below this many bytes (from where their frames start) are read rather than
// mapped: mapping one costs a fixed few microseconds (mmap, the first page faults, munmap) that
// reading so few bytes does not. With bench/many_pairs.py --sizes, mapping 4-frame files took
// 1.09 times reading them at 120 KiB and 0.86 times at 144 KiB (README, performance).
// Benchmarks build the tool with other values to measure it again. Never 0: a file whose size
// says it is empty (procfs, some FUSE file systems) may still hold bytes, which read() finds.
#ifndef FRMCMP_MAP_MIN_BYTES
#define FRMCMP_MAP_MIN_BYTES 131072
#endif
constexpr uint64_t MAP_MIN_BYTES = FRMCMP_MAP_MIN_BYTES;
static_assert(MAP_MIN_BYTES > 0, "an empty-looking file is always read");

// Bytes read ahead of the frames on the read path: the first bytes that tell what an input
// is, a Y4M stream header, a FRAME line. A line longer than this is refused by its parser.
constexpr size_t PENDING_BYTES = Y4M_LINE_MAX;
static_assert(PENDING_BYTES >= SIGNATURE_MAX_BYTES, "the first bytes fit");

// One input of a pair, frame after frame. A regular file of MAP_MIN_BYTES or more is mapped
// read-only a window of whole pages at a time and its frames are measured where they lie, with
// no copy; anything else (a pipe, a device, a small file, a file that cannot be mapped, any
// file on Windows) is read into its own frame buffer. The size a mapped file had when it was
// opened only says how far the mapping goes: once those bytes are used up the input goes on
// through read(), which alone says whether there is more (a file that grew, or one whose size
// is not its content). The choice is made per input, so a file can be compared with a pipe.
//
// A Y4M input's frames each follow a FRAME line; the lines are read where the frames are
// (inside the mapped window, or from the read path's pending bytes), so frames need not lie
// at a fixed stride.
struct FrameInput {
    int fd;
    InputKind kind;         // raw or y4m once opened; a container's kind when refused
    Y4mLayout layout;       // y4m: what its stream header gives
    bool regular;           // a regular file: its size tells what is left of it
    uint8_t* buffer;        // one frame: where the read path puts it
    uint64_t frame_bytes;   // the planes of a frame, without a FRAME line
    bool mapped;
    uint64_t offset;        // file offset of the next frame or FRAME line (mapped)
    uint64_t known_size;    // file size when last looked at (mapped): how far windows may go
    uint64_t window_size;   // bytes a window spans unless a frame needs more (tests shrink it)
    uint8_t* window;        // the mapped window, or null
    uint64_t window_start;  // its file offset, a multiple of the page size
    uint64_t window_bytes;
    // The read path: bytes read ahead, pending[pending_start, pending_end), come first.
    size_t pending_start;
    size_t pending_end;
    bool read_failed;       // a read ahead failed: once the pending bytes are used, the input fails
    bool eof_seen;          // a read ahead met the end of an input that is not a regular file
    // How the input ended, for what is left of it.
    bool ended;             // its end was met (by read()): nothing is left after it
    bool ended_in_frame;    // ... inside a frame: a partial frame was skipped
    bool cut;               // a mapped frame was cut off under the tool: what is left is unknown
    char reason[Y4M_REASON_SIZE];  // why a Y4M header or FRAME line was refused
    uint8_t pending[PENDING_BYTES];
};

enum class FrameStatus {
    whole,    // a whole frame is there
    end,      // the input ended, at a frame boundary or inside a partial frame
    failed,   // the system could not read the input
    invalid,  // a Y4M FRAME line is wrong or cut off: in.reason says why
};

enum class OpenStatus {
    opened,       // in.kind is raw or y4m
    failed,       // the path cannot be opened
    is_output,    // the path is the regular file that output names (same device and inode)
    container,    // a compressed container, in.kind says which (container_reason)
    bad_header,   // a Y4M stream header that is wrong or cut off: in.reason says why
    read_failed,  // reading a Y4M stream header failed
};

// Opens a UTF-8 path and tells what it is from its first bytes (signature_bytes), which are not
// lost: on a pipe they are read ahead and come first, on a regular file frames still start
// where they did. A Y4M input's stream header is read too (one byte at a time, if its writer
// gives it so). Frames start at the descriptor's current offset, after a Y4M header. A read
// that fails while a raw input is looked at fails its first frame instead, so that an input
// whose frames are never asked for reports nothing. Unless it is opened, nothing is left to
// close.
OpenStatus open_frame_input(FrameInput& in, const char* path, const OutputFile& output);

// Frames of frame_bytes from here on (the pair's format), read into buffer (frame_bytes long,
// never touched when the input is mapped).
void start_frames(FrameInput& in, uint8_t* buffer, uint64_t frame_bytes);

void close_frame_input(FrameInput& in);

// Points frame at the next whole frame of in and moves past it.
FrameStatus next_frame(FrameInput& in, const uint8_t*& frame);

// Moves past the next count frames of in (after start_frames), as if next_frame had given
// them: a raw regular file jumps over the whole frames its size says it holds from here
// (mapped or read), and only what lies beyond that size is read; a Y4M input reads every
// FRAME line (a frame's samples are never touched where it is mapped); a pipe or device
// reads and drops its frames. Returns whole when all count frames were there; otherwise
// end (the input ended: its rest is known), failed or invalid (in.reason says why), as
// next_frame would for the frame in question.
FrameStatus skip_frames(FrameInput& in, uint64_t count);

// Runs measure(context), which reads the frames that next_frame last gave for ref and trg.
// A mapped file may shrink under the tool, or its pages may fail to read: the fault then ends
// measure early instead of the process, and the frame in question is not whole. Returns
// whole when both frames were whole throughout; otherwise end or failed, and *culprit is the
// input that ended or failed (ref checked first).
FrameStatus measure_in_place(FrameInput& ref, FrameInput& trg, void (*measure)(void*),
                             void* context, const FrameInput** culprit);

// What is left of an input after the frames it gave, where that is known without reading
// further: an input whose end was met, or a regular file whose size is known now and reaches
// at least as far as the frames read. A Y4M file's rest counts only when it is exact: nothing,
// or whole frames behind bare FRAME lines.
struct InputRest {
    bool known;
    uint64_t frames;  // whole frames
    bool partial;     // and a partial frame after them
};
InputRest rest_of_input(const FrameInput& in);
