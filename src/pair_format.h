// The format a pair is measured in: the options' for raw inputs, a Y4M input's own from its
// header, and whether what the pair's two sides and the options say agrees.
#pragma once

#include <cstddef>

#include "format.h"
#include "y4m.h"

// What the command line says of raw input: -w, -h, --pix-fmt and --peak with their defaults,
// and which of them were given, since a Y4M header must agree only with those.
struct RawFormat {
    FrameFormat format;
    bool width_given;
    bool height_given;
    bool pix_fmt_given;
};

enum class PairFormatStatus : uint8_t {
    agreed,
    headers_differ,   // two Y4M inputs of different layouts
    ref_vs_options,   // the reference's header disagrees with an option given
    trg_vs_options,
};

// The format of a pair whose inputs are Y4M (header not null) or raw (null). Raw with raw is
// the options' format; a Y4M input brings its own, which a raw partner is read in too; the
// options given must agree with every header, and two headers with each other. The peak's
// kind is always the options'.
PairFormatStatus pair_format(const RawFormat& raw, const Y4mLayout* ref_header,
                             const Y4mLayout* trg_header, FrameFormat& format);

// "352x288 yuv420p10le": a layout as messages name it.
void describe_format(const FrameFormat& format, char* text, size_t size);
void describe_layout(const Y4mLayout& layout, char* text, size_t size);
