// Writes a synthetic planar sequence and a distorted copy of it, for demos and benchmarks: raw
// 8-bit 4:2:0 by default, or any layout and depth frmcmp reads, raw or as Y4M.
// usage: make_sample [--pix-fmt NAME] [--y4m] width height frames ref dist
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Xorshift step with shifts 13, 17 and 5, updating state in place; a state of zero would stay zero
// for good, so main seeds it with a nonzero value.
uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// draw_frame clamps to 255 because it draws 8-bit values; distort clamps to (1 << depth) - 1,
// after main has shifted the samples up to depth.
int clamp_sample(int v, int top)
{
    return v < 0 ? 0 : v > top ? top : v;
}

// One frame is w x h luma samples, then two cw x ch chroma planes, each sample depth bits wide.
struct Layout {
    int w, h;
    int cw, ch;  // chroma plane
    int depth;
    const char* y4m_name;  // the C token's value
};

// Reads the names frmcmp's --pix-fmt takes; false for any other.
bool layout_of(const std::string& name, int w, int h, Layout& l)
{
    static const char* const CHROMA[] = {"yuv420p", "yuv422p", "yuv444p"};
    static const char* const Y4M[3][6] = {
        {"420jpeg", "420p9", "420p10", "420p12", "420p14", "420p16"},
        {"422", "422p9", "422p10", "422p12", "422p14", "422p16"},
        {"444", "444p9", "444p10", "444p12", "444p14", "444p16"}};
    static const int DEPTHS[] = {8, 9, 10, 12, 14, 16};
    // Builds each candidate name and compares it. d of 0 is the bare name at 8 bits, and the
    // others add the depth and "le". For example, c 1 and d 2 give "yuv422p10le", whose Y4M name
    // is "422p10".
    for (int c = 0; c < 3; c++) {
        for (int d = 0; d < 6; d++) {
            std::string n = CHROMA[c];
            if (d > 0)
                n += std::to_string(DEPTHS[d]) + "le";
            if (n != name)
                continue;
            // 4:2:0 halves both sides rounding up, 4:2:2 halves only the width, and 4:4:4 halves
            // neither; a width of 33 would give cw 17.
            l = Layout{w, h, c == 2 ? w : (w + 1) / 2, c == 0 ? (h + 1) / 2 : h, DEPTHS[d],
                       Y4M[c][d]};
            return true;
        }
    }
    return false;
}

// A moving diagonal gradient with a bright disc sweeping across: smooth areas and edges, in
// 8-bit values.
void draw_frame(std::vector<int>& f, const Layout& l, int n)
{
    int* y = f.data();
    // The planes lie back to back in f (luma, then Cb, then Cr), which is how main sizes the
    // buffer and write_frame emits it.
    int* cb = y + size_t(l.w) * l.h;
    int* cr = cb + size_t(l.cw) * l.ch;
    // The disc centre moves from 0.2 to 0.8 of the width and wraps back at frame 77, where n *
    // 0.013 first reaches 1.
    const double cx = l.w * (0.2 + 0.6 * std::fmod(n * 0.013, 1.0));
    const double cy = l.h * 0.5;
    const double radius = l.h * 0.2;
    for (int r = 0; r < l.h; r++) {
        for (int c = 0; c < l.w; c++) {
            const double dx = c - cx, dy = r - cy;
            const bool disc = dx * dx + dy * dy < radius * radius;
            // The gradient spans 16..215 and shifts by 2 each frame; inside the disc, values are
            // 228..235, banded every 8 rows.
            const int base = (c + r + 2 * n) % 200 + 16;
            y[size_t(r) * l.w + c] = clamp_sample(disc ? 235 - (r % 8) : base, 255);
        }
    }
    for (int r = 0; r < l.ch; r++) {
        for (int c = 0; c < l.cw; c++) {
            // Cb ramps across columns and Cr down rows, plus n % 7. Each stays within 32 of 128,
            // so the 255 clamp never bites.
            cb[size_t(r) * l.cw + c] = clamp_sample(128 + (c - l.cw / 2) * 64 / (l.cw + 1), 255);
            cr[size_t(r) * l.cw + c] =
                clamp_sample(128 + (r - l.ch / 2) * 64 / (l.ch + 1) + n % 7, 255);
        }
    }
}

// Small noise whose strength varies per frame, as a lossy codec would leave it, in steps of
// the depth's own size.
void distort(std::vector<int>& f, int n, int depth, uint32_t& state)
{
    // The noise step scales with depth. At depth 10 and n 3, (1 + 3) << 2 = 16, so the noise falls
    // in -16..16.
    const int amplitude = (1 + n % 5) << (depth - 8);
    const int top = (1 << depth) - 1;
    for (int& s : f) {
        // The modulo gives 0..2 * amplitude, and subtracting amplitude centres it on zero.
        const int noise = int(next_random(state) % uint32_t(2 * amplitude + 1)) - amplitude;
        s = clamp_sample(s + noise, top);
    }
}

bool write_frame(FILE* out, const std::vector<int>& f, const Layout& l, bool y4m,
                 std::vector<uint8_t>& bytes)
{
    if (y4m && fputs("FRAME\n", out) < 0)
        return false;
    // Above 8 bits, each sample takes two bytes, low byte first, to match the "le" names.
    const size_t width = l.depth > 8 ? 2 : 1;
    bytes.resize(f.size() * width);
    for (size_t i = 0; i < f.size(); i++) {
        bytes[i * width] = uint8_t(f[i]);
        if (width == 2)
            bytes[i * width + 1] = uint8_t(f[i] >> 8);
    }
    return fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pix_fmt = "yuv420p";
    bool y4m = false;
    int a = 1;
    // An unknown option, or --pix-fmt with no value, ends option parsing, and that argument then
    // counts as a positional one.
    for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; a++) {
        if (strcmp(argv[a], "--y4m") == 0)
            y4m = true;
        else if (strcmp(argv[a], "--pix-fmt") == 0 && a + 1 < argc)
            pix_fmt = argv[++a];
        else
            break;
    }
    if (argc - a != 5) {
        fputs("usage: make_sample [--pix-fmt NAME] [--y4m] width height frames ref dist\n", stderr);
        return 1;
    }
    const long w = strtol(argv[a], nullptr, 10);
    const long h = strtol(argv[a + 1], nullptr, 10);
    const long frames = strtol(argv[a + 2], nullptr, 10);
    Layout l{};
    // strtol yields 0 for text that is not a number, and the lower bounds reject that.
    if (w < 2 || h < 2 || w > 32768 || h > 32768 || w % 2 || h % 2 || frames < 0 ||
        frames > 1000000 || !layout_of(pix_fmt, int(w), int(h), l)) {
        fputs("make_sample: width and height must be even, 2 to 32768; frames 0 to 1000000; a "
              "pixel format as frmcmp's --pix-fmt names it\n", stderr);
        return 1;
    }
    FILE* ref = fopen(argv[a + 3], "wb");
    // dist is opened only if ref was, so the message names whichever open failed.
    FILE* dist = ref ? fopen(argv[a + 4], "wb") : nullptr;
    if (!ref || !dist) {
        fprintf(stderr, "make_sample: cannot create %s\n", ref ? argv[a + 4] : argv[a + 3]);
        return 1;
    }
    bool ok = true;
    if (y4m) {
        char header[128];
        snprintf(header, sizeof header, "YUV4MPEG2 W%ld H%ld F25:1 Ip A1:1 C%s\n", w, h,
                 l.y4m_name);
        ok = fputs(header, ref) >= 0 && fputs(header, dist) >= 0;
    }
    // One buffer is reused for every frame; draw_frame rewrites every sample on each pass.
    std::vector<int> frame(size_t(w) * size_t(h) + 2 * size_t(l.cw) * size_t(l.ch));
    std::vector<uint8_t> bytes;
    // A fixed seed makes the output repeat from run to run; the state carries over between frames,
    // so each frame gets different noise.
    uint32_t state = 2463534242u;
    for (long n = 0; n < frames && ok; n++) {
        draw_frame(frame, l, int(n));
        for (int& s : frame)
            s <<= l.depth - 8;
        ok = write_frame(ref, frame, l, y4m, bytes);
        // distort changes frame in place, so the reference must be written before it runs.
        distort(frame, int(n), l.depth, state);
        ok = ok && write_frame(dist, frame, l, y4m, bytes);
    }
    const bool ref_closed = fclose(ref) == 0;  // both files are closed, whatever happens
    const bool dist_closed = fclose(dist) == 0;
    ok = ok && ref_closed && dist_closed;
    if (!ok) {
        fputs("make_sample: write failed\n", stderr);
        return 1;
    }
    return 0;
}
