// SSIM of a frame pair, measured in the same pass as its per-plane squared errors.
#pragma once

#include <cstdint>

#include "format.h"
#include "kernels.h"
#include "measure.h"
#include "ssim_kernels.h"

// The SSIM of each plane (Y, Cb, Cr) of one frame pair: the mean SSIM of its 8x8 blocks
// (see ssim_kernels.h), or NaN for a plane narrower or shorter than 8 samples, which has no
// block. all is the planes' SSIMs weighted by their sample counts, and NaN when any plane is:
// the weighted mean of the other planes alone would be a different measure under the same name.
struct FrameSsim {
    double plane[3];
    double all;
};

// Two rows of 4x4 block sums, shared by the planes in turn: 6 bytes per luma sample of width
// at 8 bits, 16 above (12 and 32 KiB at 1920), never a frame's worth. Owned by one pair at a
// time; its contents carry nothing from one frame to the next, so a measurement cut short
// leaves it fit for the next.
struct SsimScratch {
    void* memory;         // what alloc_ssim_scratch obtained, or null
    SsimRow8 rows8[2];    // for 8-bit formats
    SsimRow16 rows16[2];  // for 16-bit formats
};

// Allocates the rows for frames of format. False when the memory is not there (scratch is then
// empty, and free_ssim_scratch may still be called).
bool alloc_ssim_scratch(SsimScratch& scratch, const FrameFormat& format);
void free_ssim_scratch(SsimScratch& scratch);

// Measures one frame pair laid out as format says, with a scratch allocated for that format:
// errors are exactly those of measure_plane_errors (the same integer sums, the same doubles)
// and ssim as FrameSsim says. Each plane is read once, 4 rows at a time, its squared
// differences and block sums taken while those rows are in cache. Allocates nothing, takes no
// lock and writes nothing but scratch, errors and ssim, so that a fault on a mapped frame may
// end it at any load.
void measure_frame_ssim(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                        const Kernels& kernels, SsimScratch& scratch, PlaneErrors& errors,
                        FrameSsim& ssim);

// The same with the planes' exact sums of squared differences in place of their errors.
void measure_frame_ssim_sums(const uint8_t* ref, const uint8_t* trg, const FrameFormat& format,
                             const Kernels& kernels, SsimScratch& scratch, uint64_t (&sums)[3],
                             FrameSsim& ssim);
