// The kernels this CPU runs, chosen once at start-up and passed down as plain data.
#pragma once

#include "sqdiff.h"
#include "ssim_kernels.h"

struct Kernels {
    SqdiffFn sqdiff;    // 8-bit samples
    SqdiffFn sqdiff16;  // 16-bit little-endian samples
    SsimKernels ssim;   // block sums and block SSIM, 8- and 16-bit
};

// The fastest variant of each kernel whose needs are within flags (see cpu_flags).
inline Kernels select_kernels(unsigned flags)
{
    return Kernels{select_sqdiff(flags), select_sqdiff16(flags), select_ssim(flags)};
}
