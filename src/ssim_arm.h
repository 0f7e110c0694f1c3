// AArch64 variants of the SSIM kernels; see ssim_kernels.h for the contracts.
#pragma once

#include "ssim_kernels.h"

void ssim_sums8_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const SsimRow8& out);
void ssim_end8_neon(const SsimRow8& top, const SsimRow8& bottom, size_t blocks,
                    double lanes[SSIM_LANES]);
void ssim_sums16_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const SsimRow16& out);
void ssim_end16_neon(const SsimRow16& top, const SsimRow16& bottom, size_t blocks,
                     const SsimConstants& constants, double lanes[SSIM_LANES]);

// The dot-product block sums; the dot-product variant takes the other three from NEON.
void ssim_sums8_dotprod(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                        const SsimRow8& out);
