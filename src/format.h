// The layout of a frame: computed once from the options or a Y4M header, then read wherever
// planes are measured, so that nothing below the driver computes a plane size again.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame_size.h"

enum class Chroma : uint8_t {
    yuv420,  // chroma planes of ceil(width/2) x ceil(height/2)
    yuv422,  // ceil(width/2) x height
    yuv444,  // width x height
};

enum class PeakKind : uint8_t {
    full,    // 2^depth - 1: 255, 511, 1023, ..., 65535
    scaled,  // 255 x 2^(depth - 8): 255, 510, 1020, ..., 65280
};

constexpr int32_t MIN_DEPTH = 8;
constexpr int32_t MAX_DEPTH = 16;

struct PlaneLayout {
    int32_t width;     // samples per row
    int32_t height;    // rows
    uint64_t samples;  // width x height
    uint64_t offset;   // bytes from the start of the frame to the plane's first sample
    uint64_t bytes;    // samples x bytes per sample
};

struct FrameFormat {
    int32_t width;         // luma samples, 1 to 32768
    int32_t height;
    Chroma chroma;
    int32_t depth;         // bits per sample, 8 to 16
    int32_t sample_bytes;  // 1 at 8 bits; 2 above, little-endian
    PeakKind peak_kind;
    double peak;           // the largest sample value the ratio is measured against
    double peak_power;     // peak^2, exact in a double: 65025 at 8 bits
    PlaneLayout planes[3]; // Y, Cb, Cr, in this order in the frame, rows packed
    uint64_t frame_bytes;  // all three planes; 6 GiB at most (16-bit 4:4:4, 32768 x 32768)
};

// The format of frames of width x height (each 1 to 32768; the caller validates them for
// the chroma layout) in the given layout and depth (8 to 16).
FrameFormat make_format(int32_t width, int32_t height, Chroma chroma, int32_t depth,
                        PeakKind peak_kind);

// The 8-bit 4:2:0 format of a frame size: the tool's default layout.
inline FrameFormat yuv420_format(const FrameSize& size)
{
    return make_format(size.width, size.height, Chroma::yuv420, 8, PeakKind::full);
}

// Reads a pixel format name as video engineers write it: yuv420p, yuv422p, yuv444p, or one of
// them with 9, 10, 12, 14 or 16 bits little-endian (yuv420p10le, ...); also ffmpeg's other
// names for these layouts, yuvj420p, yuvj422p, yuvj444p and, on a little-endian system, the
// native-endian yuv420p10 and its siblings. False for any other.
bool parse_pix_fmt(std::string_view name, Chroma& chroma, int32_t& depth);

// The name parse_pix_fmt reads for a layout and depth, such as "yuv422p10le"; a static string.
const char* pix_fmt_name(Chroma chroma, int32_t depth);

// Every accepted pixel format name, in the order the help text lists them.
extern const char* const PIX_FMT_NAMES[18];

// Whether a width, or a height, suits the layout: 1 to 32768, and even where the chroma planes
// halve that dimension in raw input (both for 4:2:0, the width for 4:2:2).
bool width_valid(int32_t width, Chroma chroma);
bool height_valid(int32_t height, Chroma chroma);
