// Frame layouts: pixel format names, plane sizes and offsets, the peak of each depth.
#include "format.h"

#include <bit>

namespace {

// The depths in the order each chroma row of PIX_FMT_NAMES lists them, so an index here is a
// name's position within its row of six.
constexpr int32_t DEPTHS[] = {8, 9, 10, 12, 14, 16};

int32_t chroma_width(int32_t width, Chroma chroma)
{
    // 4:2:0 and 4:2:2 halve the width, rounding up: a width of 1921 gives chroma rows of 961
    // samples.
    return chroma == Chroma::yuv444 ? width : (width + 1) / 2;
}

int32_t chroma_height(int32_t height, Chroma chroma)
{
    // Only 4:2:0 halves the height; 4:2:2 keeps every row.
    return chroma == Chroma::yuv420 ? (height + 1) / 2 : height;
}

int chroma_index(Chroma chroma)
{
    // The row of PIX_FMT_NAMES for the layout; each row holds six names.
    return chroma == Chroma::yuv420 ? 0 : chroma == Chroma::yuv422 ? 1 : 2;
}

int depth_index(int32_t depth)
{
    for (int i = 0; i < 6; i++)
        if (DEPTHS[i] == depth)
            return i;
    // Depths such as 11 or 13 are not listed, and pix_fmt_name names them "unknown".
    return -1;
}

}  // namespace

const char* const PIX_FMT_NAMES[18] = {
    "yuv420p", "yuv420p9le", "yuv420p10le", "yuv420p12le", "yuv420p14le", "yuv420p16le",
    "yuv422p", "yuv422p9le", "yuv422p10le", "yuv422p12le", "yuv422p14le", "yuv422p16le",
    "yuv444p", "yuv444p9le", "yuv444p10le", "yuv444p12le", "yuv444p14le", "yuv444p16le",
};

FrameFormat make_format(int32_t width, int32_t height, Chroma chroma, int32_t depth,
                        PeakKind peak_kind)
{
    FrameFormat f{};
    f.width = width;
    f.height = height;
    f.chroma = chroma;
    f.depth = depth;
    f.sample_bytes = depth > 8 ? 2 : 1;
    f.peak_kind = peak_kind;
    // Both peaks are exact integers below 2^16, so their squares are exact doubles.
    f.peak = peak_kind == PeakKind::full ? double((int64_t(1) << depth) - 1)
                                         : 255.0 * double(int64_t(1) << (depth - 8));
    f.peak_power = f.peak * f.peak;
    // Plane 0 is luma at full size; both chroma planes share one size.
    const int32_t widths[3] = {width, chroma_width(width, chroma), chroma_width(width, chroma)};
    const int32_t heights[3] = {height, chroma_height(height, chroma),
                                chroma_height(height, chroma)};
    // Planes are packed back to back, so each offset is the sum of the bytes before it. At 1920 x
    // 1080, 4:2:0 and 8 bits, this gives Y at 0, Cb at 2073600, Cr at 2592000, and a frame of
    // 3110400 bytes.
    uint64_t offset = 0;
    for (int p = 0; p < 3; p++) {
        PlaneLayout& plane = f.planes[p];
        plane.width = widths[p];
        plane.height = heights[p];
        // Widened before multiplying: at 32768 x 32768, 16-bit 4:4:4 reaches 6 GiB, far beyond 32
        // bits.
        plane.samples = uint64_t(uint32_t(widths[p])) * uint32_t(heights[p]);
        plane.offset = offset;
        plane.bytes = plane.samples * uint32_t(f.sample_bytes);
        offset += plane.bytes;
    }
    f.frame_bytes = offset;
    return f;
}

bool parse_pix_fmt(std::string_view name, Chroma& chroma, int32_t& depth)
{
    // ffmpeg's other names for the same bytes: the full-range 8-bit layouts (the range does
    // not change a sample), and above 8 bits its native-endian names, which are the
    // little-endian layouts on a little-endian system.
    static constexpr std::string_view FULL_RANGE[3] = {"yuvj420p", "yuvj422p", "yuvj444p"};
    for (int c = 0; c < 3; c++) {
        if (name == FULL_RANGE[c]) {
            name = PIX_FMT_NAMES[c * 6];
            break;
        }
    }
    const bool native_le = std::endian::native == std::endian::little;
    for (int i = 0; i < 18; i++) {
        const std::string_view known = PIX_FMT_NAMES[i];
        // Excluding the 8-bit names keeps "yuv42" from matching "yuv420p". "yuv420p10" matches
        // "yuv420p10le".
        const bool native = native_le && i % 6 != 0 && name.size() + 2 == known.size() &&
                            known.starts_with(name);
        if (name == known || native) {
            chroma = i < 6 ? Chroma::yuv420 : i < 12 ? Chroma::yuv422 : Chroma::yuv444;
            depth = DEPTHS[i % 6];
            return true;
        }
    }
    return false;
}

const char* pix_fmt_name(Chroma chroma, int32_t depth)
{
    const int d = depth_index(depth);
    // yuv422p at 10 bits takes index 1 * 6 + 2 = 8, which is "yuv422p10le".
    return d < 0 ? "unknown" : PIX_FMT_NAMES[chroma_index(chroma) * 6 + d];
}

bool width_valid(int32_t width, Chroma chroma)
{
    // The width must be even unless the layout is 4:4:4, so that halved chroma rows are exact.
    return width > 0 && width <= MAX_DIMENSION && (chroma == Chroma::yuv444 || width % 2 == 0);
}

bool height_valid(int32_t height, Chroma chroma)
{
    return height > 0 && height <= MAX_DIMENSION && (chroma != Chroma::yuv420 || height % 2 == 0);
}
