// x86 variants of the SSIM kernels; see ssim_kernels.h for the contracts.
#pragma once

#include "ssim_kernels.h"

// The SSE2 set: a sums call fills one SsimRow8 from ref and trg, rows stride bytes apart, over
// blocks blocks; an end call then takes two such rows, top and bottom, and writes SSIM_LANES
// doubles.
void ssim_sums8_sse2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const SsimRow8& out);
void ssim_end8_sse2(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                    double lanes[SSIM_LANES]);
void ssim_sums16_sse2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const SsimRow16& out);
// Only the 16 end kernels take SsimConstants; the 8 end kernels take none, so the two widths
// cannot share one end signature.
void ssim_end16_sse2(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                     const SsimConstants& constants, double lanes[SSIM_LANES]);

// The AVX2 set has the SSE2 signatures one for one, so either set can stand in for the other.
void ssim_sums8_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const SsimRow8& out);
void ssim_end8_avx2(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                    double lanes[SSIM_LANES]);
void ssim_sums16_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const SsimRow16& out);
void ssim_end16_avx2(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                     const SsimConstants& constants, double lanes[SSIM_LANES]);

// The AVX-512 set again matches the SSE2 signatures one for one.
void ssim_sums8_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                       const SsimRow8& out);
void ssim_end8_avx512(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                      double lanes[SSIM_LANES]);
void ssim_sums16_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                        const SsimRow16& out);
void ssim_end16_avx512(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                       const SsimConstants& constants, double lanes[SSIM_LANES]);
