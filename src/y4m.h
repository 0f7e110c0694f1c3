// Y4M stream headers and FRAME lines read from bytes: no I/O, a hard bound on what is looked at.
//
// The input layer hands each function the bytes it has so far, from the start of the line; the
// answer is complete, incomplete (the line feed is not among them yet: give more, or, at the
// end of the input, fail with the reason given) or invalid. Bytes are judged left to right and
// the first fault wins, so an answer other than incomplete never changes when more bytes are
// given: a line read one byte at a time from a pipe gets the same answer as the whole line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format.h"

// A Y4M input begins with these 10 bytes, the space included.
constexpr char Y4M_SIGNATURE[] = "YUV4MPEG2 ";
constexpr size_t Y4M_SIGNATURE_BYTES = 10;

// The longest stream header or FRAME line accepted, its line feed included. The headers that
// encoders write are 40 to 120 bytes (ffmpeg's longest: "YUV4MPEG2 W1920 H1080 F30000:1001 Ip
// A1:1 C420p10 XYSCSS=420P10 XCOLORRANGE=LIMITED"), FRAME lines 6; one page leaves room for
// any number of X comments while a stream that is not text is refused after 4 KiB at most.
constexpr size_t Y4M_LINE_MAX = 4096;

enum class Y4mStatus : uint8_t {
    complete,    // the line and its line feed are there
    incomplete,  // no fault so far, but the line feed is not there yet (below Y4M_LINE_MAX)
    invalid,     // the line is wrong; reason says why
};

// A reason text: one line of printable ASCII without line feed, lower case but for quoted
// values, whose bytes other than printable ASCII are written \xHH and cut after 24 bytes.
constexpr size_t Y4M_REASON_SIZE = 256;

// The frame layout a stream header gives.
struct Y4mLayout {
    int32_t width;   // luma samples, 1 to MAX_DIMENSION, odd allowed
    int32_t height;
    Chroma chroma;
    int32_t depth;   // 8, 9, 10, 12, 14 or 16
};

struct Y4mHeaderResult {
    Y4mStatus status;
    size_t length;       // complete: bytes of the header, its line feed included; else 0
    Y4mLayout layout;    // complete: the layout; else zeros
    // invalid: why; incomplete: the reason to give if the input ends here; complete: empty
    char reason[Y4M_REASON_SIZE];
};

// Reads a stream header from the first size bytes of data, looking at Y4M_LINE_MAX bytes at
// most. The header is "YUV4MPEG2 " and tokens separated by spaces up to the first line feed;
// a token is one letter and its value:
//   W, H   width and height, required once each: 1 to 32768 in plain digits (no sign, no
//          leading zero), odd allowed;
//   C      the layout, at most once: 420jpeg, 420mpeg2, 420paldv, 420, 422, 444, or 420, 422
//          or 444 followed by p9, p10, p12, p14 or p16; without it, 4:2:0 at 8 bits;
//   F, I, A, X   frame rate, interlacing, aspect ratio and comments: read and ignored, as
//          many as there are (an X token such as XYSCSS=420P10 never changes the layout).
// Refused: any other C value (mono, 411, 444alpha, ...); a W, H or C given twice, even with
// the same value (a writer never does so, and the layout must not depend on which one a
// reader believes); any other token letter, lower case included (an unknown token may change
// how the frames are laid out); a control byte anywhere, carriage return and NUL included
// (a header written in text mode, or bytes that are not text). Empty tokens (two spaces in a
// row, a space before the line feed) are skipped: they change no value.
Y4mHeaderResult parse_y4m_header(const uint8_t* data, size_t size);

struct Y4mFrameLineResult {
    Y4mStatus status;
    size_t length;  // complete: bytes of the line, its line feed included; else 0
    // invalid: why; incomplete: the reason to give if the input ends here (an input that ends
    // before the first byte of a FRAME line has simply ended); complete: empty
    char reason[Y4M_REASON_SIZE];
};

// Reads the line before a frame's planes from the first size bytes of data, looking at
// Y4M_LINE_MAX bytes at most: "FRAME", then a line feed, or a space and parameters up to the
// line feed. The parameters are not read (none changes the layout), but a control byte among
// them, carriage return and NUL included, is refused.
Y4mFrameLineResult parse_y4m_frame_line(const uint8_t* data, size_t size);
