// The rules behind identify_input, one family to a file: containers and boxes
// (signature.cpp), coded streams without a container (signature_streams.cpp), and images and
// compressed files (signature_files.cpp). Each rule is a function of the first bytes that
// looks at no more than the size it is given, and says raw (false) when they run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "signature.h"

inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint32_t be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

inline uint32_t le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

inline uint32_t le32(const uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}

// Whether the size bytes at data begin with the n bytes of text.
inline bool begins(const uint8_t* data, size_t size, const char* text, size_t n)
{
    return size >= n && memcmp(data, text, n) == 0;
}

// MPEG transport and program streams, MPEG-1/2 video, H.264, HEVC and AV1; raw if none.
// Looks at SIGNATURE_MAX_BYTES at most.
InputKind coded_stream(const uint8_t* data, size_t size);

// Whether the first SIGNATURE_BYTES may begin a stream that coded_stream needs more to tell.
bool may_be_long_stream(const uint8_t* data, size_t size);

// PNG, JPEG and BMP images, gzip, xz and Zstandard files; raw if none. The JPEG rule looks at
// SIGNATURE_MAX_BYTES at most, the others at fixed places within the first 32 bytes.
InputKind image_or_compressed(const uint8_t* data, size_t size);

// Whether the first SIGNATURE_BYTES may begin a JPEG, whose segments the rule walks further.
bool may_be_jpeg(const uint8_t* data, size_t size);
