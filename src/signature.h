// What an input is, told from its first bytes: Y4M, a compressed container, stream, image or
// file, or raw video.
#pragma once

#include <cstddef>
#include <cstdint>

enum class InputKind : uint8_t {
    raw,         // anything not recognised below: read as raw frames
    y4m,         // begins with "YUV4MPEG2 "
    mp4,         // ISO media (MP4, M4V, 3GP, ...): a first box 'ftyp' of any other brand
    quicktime,   // an 'ftyp' of brand "qt  ", or a first box 'moov' or 'wide' of old QuickTime
    heif,        // an 'ftyp' of a HEIF or AVIF image brand
    matroska,    // an EBML header of DocType "matroska"
    webm,        // an EBML header of DocType "webm"
    ivf,         // "DKIF", version 0, a 32-byte header
    avi,         // "RIFF" .... "AVI "
    segment,     // a DASH or CMAF media segment: a first box 'styp', or 'moof' with its 'mfhd'
    flv,         // "FLV", version 1, a 9-byte header
    ogg,         // the first page of an Ogg stream
    nut,         // NUT's file ID string
    mpeg_ts,     // an MPEG transport stream: packets of 188 bytes, or 192 (M2TS)
    mpeg_ps,     // an MPEG program stream (.mpg, .vob): a pack header
    mpeg_video,  // an MPEG-1 or MPEG-2 video elementary stream: a sequence header
    h264,        // H.264 in Annex B: a start code, then a sequence parameter set or a delimiter
    hevc,        // HEVC in Annex B: a start code, then a video parameter set or a delimiter
    av1,         // AV1 OBUs (low overhead format): a temporal delimiter, a sequence header
    png,         // the PNG signature and its IHDR chunk
    jpeg,        // a JPEG start of image and the marker segments after it
    bmp,         // "BM" and a Windows or OS/2 bitmap header
    webp,        // "RIFF" .... "WEBP" and a VP8, VP8L or VP8X chunk
    gzip,        // gzip's magic number and header (a gzipped Y4M too)
    xz,          // xz's stream header, its check of the flags included
    zstd,        // a Zstandard frame header and its first block header
};

// The bytes that most rules look at, from the start of the input. A pipe's first bytes are
// read until there are at least this many, or until the input ends.
constexpr size_t SIGNATURE_BYTES = 64;

// The bytes that the rules which need more look at: eight packets of an M2TS, an H.264 sequence
// parameter set and the start code after it, an MPEG-2 sequence header with both matrices, the
// first marker segments of a JPEG. Only an input whose first bytes may begin one of those is
// read this far (signature_bytes).
constexpr size_t SIGNATURE_MAX_BYTES = 1536;

// How many bytes identify_input needs to be given, judging by the first size bytes: while this
// is more than size, and the input has not ended, read more. SIGNATURE_BYTES, or
// SIGNATURE_MAX_BYTES for an input that begins like a transport stream, an Annex B or MPEG
// video stream, or a JPEG.
size_t signature_bytes(const uint8_t* data, size_t size);

// What the first size bytes of an input show. Give min(signature_bytes, the input's length)
// bytes or more: fewer only at the end of the input, since a signature cut short is not
// recognised. Each rule looks at a fixed span (SIGNATURE_BYTES, or SIGNATURE_MAX_BYTES for the
// rules that need more), so giving more bytes than asked never changes the answer.
InputKind identify_input(const uint8_t* data, size_t size);

// The reason for refusing a compressed input, such as "not raw video but an IVF file: decode
// it first"; null for raw and y4m.
const char* container_reason(InputKind kind);
