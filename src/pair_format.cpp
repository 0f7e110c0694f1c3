// Which format a pair is measured in, and whether its inputs and the options agree on it.
#include "pair_format.h"

#include <cstdio>

namespace {

// Peak kind is not compared: the pair's format always takes it from the options.
bool same_layout(const Y4mLayout& a, const Y4mLayout& b)
{
    return a.width == b.width && a.height == b.height && a.chroma == b.chroma &&
           a.depth == b.depth;
}

// Whether a header agrees with every option that was given.
bool agrees_with_options(const Y4mLayout& header, const RawFormat& raw)
{
    const FrameFormat& f = raw.format;
    // An option that was not given accepts any header value; --pix-fmt checks chroma and depth
    // together.
    return (!raw.width_given || header.width == f.width) &&
           (!raw.height_given || header.height == f.height) &&
           (!raw.pix_fmt_given || (header.chroma == f.chroma && header.depth == f.depth));
}

}  // namespace

PairFormatStatus pair_format(const RawFormat& raw, const Y4mLayout* ref_header,
                             const Y4mLayout* trg_header, FrameFormat& format)
{
    // Set first, so every failing status still leaves format holding the options' own.
    format = raw.format;
    // The two headers are checked against each other before either is checked against the options,
    // so two differing headers report headers_differ even when an option also disagrees.
    if (ref_header && trg_header && !same_layout(*ref_header, *trg_header))
        return PairFormatStatus::headers_differ;
    if (ref_header && !agrees_with_options(*ref_header, raw))
        return PairFormatStatus::ref_vs_options;
    if (trg_header && !agrees_with_options(*trg_header, raw))
        return PairFormatStatus::trg_vs_options;
    // After the checks, any two headers have the same layout, so taking the reference's first
    // changes nothing; with no header, format stays the options'.
    const Y4mLayout* header = ref_header ? ref_header : trg_header;
    if (header)
        format = make_format(header->width, header->height, header->chroma, header->depth,
                             raw.format.peak_kind);
    return PairFormatStatus::agreed;
}

void describe_format(const FrameFormat& format, char* text, size_t size)
{
    // snprintf cuts the text to fit size.
    snprintf(text, size, "%dx%d %s", format.width, format.height,
             pix_fmt_name(format.chroma, format.depth));
}

void describe_layout(const Y4mLayout& layout, char* text, size_t size)
{
    snprintf(text, size, "%dx%d %s", layout.width, layout.height,
             pix_fmt_name(layout.chroma, layout.depth));
}
