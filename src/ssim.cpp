// The portable SSIM kernels, the choice of a variant for this CPU, and the per-frame driver.
#include "ssim.h"

#include <cmath>
#include <cstdlib>

#if FRMCMP_X86
#include "ssim_x86.h"
#endif
#if FRMCMP_ARM64
#include "ssim_arm.h"
#endif

namespace {

// Reads a little-endian 16-bit sample one byte at a time, so neither host byte order nor alignment
// matters.
uint32_t sample16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The SSIM of one 8x8 block from its exact sums.
float block_ssim(int64_t s1, int64_t s2, int64_t ss, int64_t s12, const SsimConstants& c)
{
    // vars is 64² times the sum of the two variances and covar 64² times the covariance, kept as
    // integers with no division. Example: a flat block with x = y = 10 has s1 = s2 = 640 and ss =
    // 12800, so vars = 819200 − 409600 − 409600 = 0, covar = 0, and the result is 1. At 16 bits
    // s1² reaches about 1.8·10^13, well inside int64.
    const int64_t vars = 64 * ss - s1 * s1 - s2 * s2;
    const int64_t covar = 64 * s12 - s1 * s2;
    // Each of the four factors is rounded to float before the float multiply and divide; the NEON
    // kernels reproduce this rounding.
    return float(2 * s1 * s2 + c.c1) * float(2 * covar + c.c2) /
           (float(s1 * s1 + s2 * s2 + c.c1) * float(vars + c.c2));
}

}  // namespace

// Computes the sums of one row of 4x4 blocks: block b covers columns 4b..4b+3 of the four rows,
// with stride in bytes. s1 and s2 are at most 16·255 = 4080, so they fit 16 bits and are stored
// packed.
void ssim_sums8_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                  const SsimRow8& out)
{
    for (size_t b = 0; b < blocks; b++) {
        uint32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (size_t r = 0; r < 4; r++) {
            for (size_t c = 4 * b; c < 4 * b + 4; c++) {
                const uint32_t x = ref[r * stride + c], y = trg[r * stride + c];
                s1 += x;
                s2 += y;
                ss += x * x + y * y;
                s12 += x * y;
            }
        }
        out.s1s2[b] = s1 | s2 << 16;
        out.ss[b] = ss;
        out.s12[b] = s12;
    }
}

// Each 8x8 block is the 2x2 group of 4x4 blocks i and i + 1 from the top and bottom rows, so 8x8
// blocks overlap by 4 samples and index i + 1 is read. measure_plane therefore passes one less
// than the row's count. Block i goes to lane i % SSIM_LANES, the pattern the NEON kernels follow.
void ssim_end8_c(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                 double lanes[SSIM_LANES])
{
    constexpr SsimConstants c = ssim_constants(8);
    for (size_t i = 0; i < blocks; i++) {
        // The halves of four packed pairs add without a carry: each sum is at most 16320.
        const uint32_t s1s2 = top.s1s2[i] + top.s1s2[i + 1] + bottom.s1s2[i] + bottom.s1s2[i + 1];
        const uint32_t ss = top.ss[i] + top.ss[i + 1] + bottom.ss[i] + bottom.ss[i + 1];
        const uint32_t s12 = top.s12[i] + top.s12[i + 1] + bottom.s12[i] + bottom.s12[i + 1];
        // The low half holds s1 and the high half s2.
        lanes[i % SSIM_LANES] += block_ssim(s1s2 & 0xffff, s1s2 >> 16, ss, s12, c);
    }
}

// At 16 bits a block's ss reaches 32·65535², about 1.4·10^11, past 32 bits, hence the 64-bit sums.
// Each is far below 2^53, so it is exact as a double.
void ssim_sums16_c(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                   const SsimRow16& out)
{
    for (size_t b = 0; b < blocks; b++) {
        uint64_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
        for (size_t r = 0; r < 4; r++) {
            for (size_t c = 4 * b; c < 4 * b + 4; c++) {
                const uint64_t x = sample16(ref + r * stride + 2 * c);
                const uint64_t y = sample16(trg + r * stride + 2 * c);
                s1 += x;
                s2 += y;
                ss += x * x + y * y;
                s12 += x * y;
            }
        }
        out.s1[b] = double(s1);
        out.s2[b] = double(s2);
        out.ss[b] = double(ss);
        out.s12[b] = double(s12);
    }
}

void ssim_end16_c(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                  const SsimConstants& constants, double lanes[SSIM_LANES])
{
    for (size_t i = 0; i < blocks; i++) {
        const auto sum = [&](const double* t, const double* b) {
            // Converting back to int64 before adding keeps each 2x2 sum an exact integer.
            return int64_t(t[i]) + int64_t(t[i + 1]) + int64_t(b[i]) + int64_t(b[i + 1]);
        };
        lanes[i % SSIM_LANES] +=
            block_ssim(sum(top.s1, bottom.s1), sum(top.s2, bottom.s2), sum(top.ss, bottom.ss),
                       sum(top.s12, bottom.s12), constants);
    }
}

namespace {

constexpr SsimKernels REFERENCE{ssim_sums8_c, ssim_end8_c, ssim_sums16_c, ssim_end16_c};

#if FRMCMP_X86
const SsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
    {"sse2", {ssim_sums8_sse2, ssim_end8_sse2, ssim_sums16_sse2, ssim_end16_sse2}, CPU_SSE2},
    {"avx2", {ssim_sums8_avx2, ssim_end8_avx2, ssim_sums16_avx2, ssim_end16_avx2}, CPU_AVX2},
    {"avx512",
     {ssim_sums8_avx512, ssim_end8_avx512, ssim_sums16_avx512, ssim_end16_avx512},
     CPU_AVX512BW},
};
#elif FRMCMP_ARM64
// The dotprod entry swaps in only ssim_sums8_dotprod and keeps the NEON kernels for everything
// else.
const SsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
    {"neon", {ssim_sums8_neon, ssim_end8_neon, ssim_sums16_neon, ssim_end16_neon}, CPU_NEON},
    {"dotprod",
     {ssim_sums8_dotprod, ssim_end8_neon, ssim_sums16_neon, ssim_end16_neon},
     CPU_NEON | CPU_DOTPROD},
};
#else
const SsimVariant VARIANTS[] = {
    {"c", REFERENCE, 0},
};
#endif

}  // namespace

// Example on x86: flags with CPU_SSE2 and CPU_AVX2 but not CPU_AVX512BW take c, sse2 and avx2,
// stop at avx512, and return the avx2 kernels. The c entry needs 0 and always matches.
SsimKernels select_ssim(unsigned flags)
{
    // Variants are listed in ascending order of the instruction sets they need; the first one
    // the CPU lacks ends the upgrade.
    SsimKernels kernels = REFERENCE;
    for (const SsimVariant& v : VARIANTS) {
        if ((v.needs & flags) != v.needs)
            break;
        kernels = v.kernels;
    }
    return kernels;
}

// Returns every variant built for this architecture, whether or not this CPU has it.
std::span<const SsimVariant> ssim_variants()
{
    return VARIANTS;
}

namespace {

constexpr size_t ROW_ALIGN = 64;  // each array on a cache line of its own

// Example: round_up(100, 64) = 128 and round_up(1920, 64) = 1920.
size_t round_up(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

}  // namespace

bool alloc_ssim_scratch(SsimScratch& scratch, const FrameFormat& format)
{
    // Reset first so that on failure memory and every row pointer are null.
    scratch = SsimScratch{};
    // The luma plane is the widest; a plane too small for a block uses no row at all.
    const size_t blocks = size_t(format.planes[0].width) / 4;
    const bool wide = format.sample_bytes == 2;
    const size_t fields = wide ? 4 : 3;
    const size_t array_bytes = round_up(blocks * (wide ? sizeof(double) : sizeof(uint32_t)),
                                        ROW_ALIGN);
    // Allocates 2 rows of fields arrays, plus ROW_ALIGN for the alignment step below. Example: at
    // width 1920 and 8 bits, blocks = 480 and array_bytes = 1920, giving 2·3·1920 + 64 = 11584
    // bytes.
    uint8_t* memory = static_cast<uint8_t*>(std::malloc(2 * fields * array_bytes + ROW_ALIGN));
    if (!memory)
        return false;
    scratch.memory = memory;
    // Advances 1 to ROW_ALIGN bytes, a full 64 when the address is already aligned, which the
    // extra ROW_ALIGN covers.
    uint8_t* p = memory + (ROW_ALIGN - reinterpret_cast<uintptr_t>(memory) % ROW_ALIGN);
    const auto next = [&]() {
        uint8_t* array = p;
        p += array_bytes;
        return array;
    };
    // Only the row set for the format's sample size points into the block; the other stays null.
    for (int r = 0; r < 2; r++) {
        if (wide) {
            SsimRow16& row = scratch.rows16[r];
            row.s1 = reinterpret_cast<double*>(next());
            row.s2 = reinterpret_cast<double*>(next());
            row.ss = reinterpret_cast<double*>(next());
            row.s12 = reinterpret_cast<double*>(next());
        } else {
            SsimRow8& row = scratch.rows8[r];
            row.s1s2 = reinterpret_cast<uint32_t*>(next());
            row.ss = reinterpret_cast<uint32_t*>(next());
            row.s12 = reinterpret_cast<uint32_t*>(next());
        }
    }
    return true;
}

void free_ssim_scratch(SsimScratch& scratch)
{
    // std::free ignores null, so this may follow a failed alloc_ssim_scratch. After the reset, a
    // second call frees null.
    std::free(scratch.memory);
    scratch = SsimScratch{};
}

namespace {

// Measures one plane at least 8 x 8: returns its sum of squared differences and sets ssim.
uint64_t measure_plane(const uint8_t* ref, const uint8_t* trg, const PlaneLayout& plane,
                       const FrameFormat& format, const Kernels& kernels, SsimScratch& scratch,
                       double& ssim)
{
    const bool wide = format.sample_bytes == 2;
    const SqdiffFn sqdiff = wide ? kernels.sqdiff16 : kernels.sqdiff;
    const size_t width = size_t(plane.width), height = size_t(plane.height);
    // Rows are packed with no padding, so 4 rows are 4·width contiguous samples.
    const size_t stride = width * size_t(format.sample_bytes);
    // With width and height at least 8, blocks and block_rows are at least 2, so the divisor below
    // is never 0.
    const size_t blocks = width / 4, block_rows = height / 4;
    const SsimConstants constants = ssim_constants(format.depth);
    double lanes[SSIM_LANES] = {};
    uint64_t sum = 0;
    for (size_t j = 0; j < block_rows; j++) {
        const uint8_t* r = ref + 4 * j * stride;
        const uint8_t* t = trg + 4 * j * stride;
        // The squared differences of the 4 rows first, read as two sequential streams; the
        // block sums then find the rows in cache.
        sum += sqdiff(r, t, 4 * width);
        if (wide) {
            kernels.ssim.sums16(r, t, stride, blocks, scratch.rows16[j % 2]);
            // From the second block row on, each block row completes blocks − 1 8x8 blocks with
            // the previous one, held in the other scratch row; the two rows alternate by j % 2.
            if (j > 0)
                kernels.ssim.end16(scratch.rows16[(j - 1) % 2], scratch.rows16[j % 2], blocks - 1,
                                   constants, lanes);
        } else {
            kernels.ssim.sums8(r, t, stride, blocks, scratch.rows8[j % 2]);
            if (j > 0)
                kernels.ssim.end8(scratch.rows8[(j - 1) % 2], scratch.rows8[j % 2], blocks - 1,
                                  lanes);
        }
    }
    const size_t rest = 4 * block_rows;
    // The last height % 4 rows have no block row but still count toward the squared error, as do
    // columns past 4·blocks.
    sum += sqdiff(ref + rest * stride, trg + rest * stride, (height - rest) * width);
    // The lanes are added in a fixed order, so equal lanes always give equal totals.
    const double total = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                         ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    // Example: a 1920x1080 plane averages over 479·269 = 128851 8x8 blocks.
    ssim = total / double((blocks - 1) * (block_rows - 1));
    return sum;
}

}  // namespace

void measure_frame_ssim(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                        const Kernels& kernels, SsimScratch& scratch, PlaneErrors& errors,
                        FrameSsim& ssim)
{
    uint64_t sums[3];
    // Turns the exact sums into errors with plane_errors_from_sums.
    measure_frame_ssim_sums(ref, trg, format, kernels, scratch, sums, ssim);
    errors = plane_errors_from_sums(sums, format);
}

void measure_frame_ssim_sums(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                             const Kernels& kernels, SsimScratch& scratch, uint64_t (&sums)[3],
                             FrameSsim& ssim)
{
    const SqdiffFn sqdiff = format.sample_bytes == 2 ? kernels.sqdiff16 : kernels.sqdiff;
    double planes[3];
    for (int p = 0; p < 3; p++) {
        const PlaneLayout& plane = format.planes[p];
        const uint8_t* r = ref + plane.offset;
        const uint8_t* t = trg + plane.offset;
        // Such a plane has no 8x8 block: its squared error still covers all its samples, and its
        // SSIM is NaN.
        if (plane.width < 8 || plane.height < 8) {
            sums[p] = sqdiff(r, t, size_t(plane.samples));
            planes[p] = NAN;
        } else {
            sums[p] = measure_plane(r, t, plane, format, kernels, scratch, planes[p]);
        }
    }
    // Sample counts are below 2^31, exact in a double; a NaN plane makes all NaN.
    const double n0 = double(format.planes[0].samples), n1 = double(format.planes[1].samples),
                 n2 = double(format.planes[2].samples);
    ssim.plane[0] = planes[0];
    ssim.plane[1] = planes[1];
    ssim.plane[2] = planes[2];
    ssim.all = (planes[0] * n0 + planes[1] * n1 + planes[2] * n2) / (n0 + n1 + n2);
}
