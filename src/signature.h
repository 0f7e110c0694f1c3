// What an input is, told from its first bytes: Y4M, a compressed container, or raw video.
#pragma once

#include <cstddef>
#include <cstdint>

enum class InputKind : uint8_t {
    raw,        // anything not recognised below: read as raw frames
    y4m,        // begins with "YUV4MPEG2 "
    mp4,        // ISO media (MP4, M4V, 3GP, ...): a first box 'ftyp' of any other brand
    quicktime,  // an 'ftyp' of brand "qt  ", or a first box 'moov' or 'wide' of old QuickTime
    heif,       // an 'ftyp' of a HEIF or AVIF image brand
    matroska,   // an EBML header of DocType "matroska"
    webm,       // an EBML header of DocType "webm"
    ivf,        // "DKIF", version 0, a 32-byte header
    avi,        // "RIFF" .... "AVI "
};

// The bytes identify_input looks at, from the start of the input.
constexpr size_t SIGNATURE_BYTES = 64;

// What the first size bytes of an input show. Give min(SIGNATURE_BYTES, the input's length)
// bytes: fewer only at the end of the input (a pipe is read until it has them or ends), since
// a signature cut short is not recognised. Bytes past SIGNATURE_BYTES are not looked at.
InputKind identify_input(const uint8_t* data, size_t size);

// The reason for refusing a compressed input, such as "not raw video but an IVF file: decode
// it first"; null for raw and y4m.
const char* container_reason(InputKind kind);
