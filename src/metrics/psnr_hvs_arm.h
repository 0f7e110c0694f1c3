// AArch64 variants of the PSNR-HVS kernels; see psnr_hvs_kernels.h for the contract.
#pragma once

#include "psnr_hvs_kernels.h"

void hvs_terms8_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
void hvs_terms16_neon(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
float hvs_add_neon(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);
