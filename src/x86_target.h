// What every x86 kernel file needs before its intrinsics: the instruction-set headers, and the
// attribute that compiles one function for one instruction set, so that one binary runs on
// any x86-64 and uses the wider sets where the CPU has them.
#pragma once

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_epi32() and trip its
// uninitialised-value warnings; the lanes they leave undefined are never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// GCC and clang compile intrinsics only inside functions marked with their instruction set;
// MSVC compiles them anywhere.
#if defined(__GNUC__)
#define FRMCMP_TARGET(isa) __attribute__((target(isa)))
#else
#define FRMCMP_TARGET(isa)
#endif
