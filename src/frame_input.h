// One input of a pair, frame after frame, read or mapped: only this module looks inside.
#pragma once

#include <cstdint>

#include "platform.h"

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

// One input of a pair, frame after frame. A regular file of MAP_MIN_BYTES or more is mapped
// read-only a window of whole pages at a time and its frames are measured where they lie, with
// no copy; anything else (a pipe, a device, a small file, a file that cannot be mapped) is read
// into its own frame buffer. The size a mapped file had when it was opened only says how far
// the mapping goes: once those bytes are used up the input goes on through read(), which alone
// says whether there is more (a file that grew, or one whose size is not its content). The
// choice is made per input, so a file can be compared with a pipe.
struct FrameInput {
    int fd;
    uint8_t* buffer;        // one frame: where the read path puts it
    uint64_t frame_bytes;
    bool mapped;
    uint64_t offset;        // file offset of the next frame (mapped)
    uint64_t known_size;    // file size when last looked at (mapped): how far windows may go
    uint64_t window_size;   // bytes a window spans unless a frame needs more (tests shrink it)
    uint8_t* window;        // the mapped window, or null
    uint64_t window_start;  // its file offset, a multiple of the page size
    uint64_t window_bytes;
};

enum class FrameStatus {
    whole,   // a whole frame is there
    end,     // the input ended, at a frame boundary or inside a partial frame
    failed,  // the system could not read the input
};

enum class OpenStatus {
    opened,
    failed,     // the path cannot be opened
    is_output,  // the path is the regular file that output names (same device and inode)
};

// Opens a UTF-8 path for frames of frame_bytes, read into buffer (frame_bytes long, never
// touched when the input is mapped). Frames start at the descriptor's current offset. Unless
// it is opened, nothing is left to close.
OpenStatus open_frame_input(FrameInput& in, const char* path, uint8_t* buffer, uint64_t frame_bytes,
                            const OutputFile& output);
void close_frame_input(FrameInput& in);

// Points frame at the next whole frame of in and moves past it.
FrameStatus next_frame(FrameInput& in, const uint8_t*& frame);

// Runs measure(context), which reads the frames that next_frame last gave for ref and trg.
// A mapped file may shrink under the tool, or its pages may fail to read: the fault then ends
// measure early instead of the process, and the frame in question is not whole. Returns
// whole when both frames were whole throughout; otherwise end or failed, and *culprit is the
// input that ended or failed (ref checked first).
FrameStatus measure_in_place(FrameInput& ref, FrameInput& trg, void (*measure)(void*),
                             void* context, const FrameInput** culprit);
