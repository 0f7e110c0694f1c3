// x86 variants of the PSNR-HVS kernels; see psnr_hvs_kernels.h for the contract.
#pragma once

#include "psnr_hvs_kernels.h"

// The AVX-512 kernels take ref and trg with one shared stride, and write their results to terms,
// which must hold HVS_GROUP_TERMS floats.
void hvs_terms8_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                       const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
void hvs_terms16_avx512(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                        const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
// The running sum is passed in and returned rather than held, so the caller carries it from one
// call to the next.
float hvs_add_avx512(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);

// The AVX2 kernels take the same parameters and give the same kind of results as the AVX-512 ones
// above.
void hvs_terms8_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                     const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
void hvs_terms16_avx2(const uint8_t* ref, const uint8_t* trg, size_t stride, size_t blocks,
                      const HvsWeights& weights, float terms[HVS_GROUP_TERMS]);
float hvs_add_avx2(float sum, const float terms[HVS_GROUP_TERMS], size_t blocks);
