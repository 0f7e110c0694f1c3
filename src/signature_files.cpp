// Images (PNG, JPEG, BMP) and compressed files (gzip, xz, Zstandard). An image checks more than
// 60 bits at set offsets; a compressed file checks its whole magic number and header, which is
// all it has: gzip's and Zstandard's fix about 40 bits, xz's over 90.
#include "signature_rules.h"

namespace {

// PNG: the 8-byte signature, then the first chunk, IHDR, of length 13: 16 fixed bytes.
bool png(const uint8_t* data, size_t size)
{
    return begins(data, size, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
}

// The markers that may begin a segment of a JPEG's header: start of frame (C0 to CF but for
// the reserved C8), tables (DB, C4 among those), restart interval, APP0 to APP15, comment; and
// start of scan, which ends the header.
bool jpeg_segment_marker(uint8_t m)
{
    return (m >= 0xc0 && m <= 0xcf && m != 0xc8) || m == 0xda || m == 0xdb || m == 0xdd ||
           (m >= 0xe0 && m <= 0xef) || m == 0xfe;
}

// Application segments that name what they hold, as writers put them first: JFIF, its
// extension, Exif, XMP, an ICC profile, Photoshop, Adobe.
bool known_app_segment(uint8_t marker, const uint8_t* p, size_t size)
{
    switch (marker) {
    case 0xe0:
        return begins(p, size, "JFIF\0", 5) || begins(p, size, "JFXX\0", 5);
    case 0xe1:
        return begins(p, size, "Exif\0\0", 6) || begins(p, size, "http://ns.adobe.com/", 20);
    case 0xe2:
        return begins(p, size, "ICC_PROFILE\0", 12);
    case 0xed:
        return begins(p, size, "Photoshop 3.0\0", 14);
    case 0xee:
        return begins(p, size, "Adobe", 5);
    default:
        return false;
    }
}

// JPEG: the start of image FF D8 and the header's segments after it, each FF, a marker that
// may begin one and a length of 2 or more that leads to the next (24 fixed bits, then about
// 13 a segment): a first application segment that names itself (40 bits more, or 48) or three
// segments in a row (the third may be the start of scan). Walked within SIGNATURE_MAX_BYTES:
// a first segment that is long and does not name itself is not recognised.
bool jpeg(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return false;
    size_t at = 2;
    for (int segments = 0; segments < 3; segments++) {
        if (at + 4 > size || data[at] != 0xff || !jpeg_segment_marker(data[at + 1]))
            return false;
        const uint32_t length = be16(data + at + 2);
        if (length < 2)
            return false;
        if (segments == 0 && known_app_segment(data[at + 1], data + at + 4, size - at - 4))
            return true;
        if (data[at + 1] == 0xda && segments < 2)
            return false;
        at += 2 + length;
    }
    return true;
}

// BMP: "BM", the file size (any), 4 reserved bytes of 0, where the pixels start (past the
// headers), the size of a known info header, a width and height other than 0, one plane and a
// known depth (over 70 fixed bits); with a Windows header, a known compression too.
bool bmp(const uint8_t* data, size_t size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M' || le32(data + 6) != 0)
        return false;
    const uint32_t pixels = le32(data + 10), info = le32(data + 14);
    if (info == 12) {  // OS/2 1.x, BITMAPCOREHEADER: 16-bit sizes
        const uint32_t depth = le16(data + 24);
        return pixels >= 26 && le16(data + 18) != 0 && le16(data + 20) != 0 &&
               le16(data + 22) == 1 && (depth == 1 || depth == 4 || depth == 8 || depth == 24);
    }
    if (size < 34 ||
        (info != 40 && info != 52 && info != 56 && info != 64 && info != 108 && info != 124))
        return false;
    const uint32_t depth = le16(data + 28);
    const bool known_depth = depth == 0 || depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
                             depth == 16 || depth == 24 || depth == 32 || depth == 64;
    if (pixels < 14 + info || le32(data + 18) == 0 || le32(data + 22) == 0 ||
        le16(data + 26) != 1 || !known_depth)
        return false;
    const uint32_t compression = le32(data + 30);
    return compression <= 6 || (compression >= 11 && compression <= 13);
}

// gzip: 1F 8B, the method 8 (deflate), flags without the three reserved bits, a time, extra
// flags 0, 2 or 4, and a known system (0 to 13, or 255 for unknown): 24 fixed bits and about
// 14 more, the whole 10-byte header.
bool gzip(const uint8_t* data, size_t size)
{
    if (size < 10 || data[0] != 0x1f || data[1] != 0x8b || data[2] != 8 || (data[3] & 0xe0))
        return false;
    const uint8_t extra = data[8], system = data[9];
    return (extra == 0 || extra == 2 || extra == 4) && (system <= 13 || system == 255);
}

// CRC-32 (IEEE, reflected), as xz computes it over its stream flags.
uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// xz: the 6-byte magic FD 37 7A 58 5A 00, the stream flags 00 and a known check type (none,
// CRC-32, CRC-64, SHA-256), and the CRC-32 of the flags: 96 fixed bits, the whole 12-byte
// stream header.
bool xz(const uint8_t* data, size_t size)
{
    if (!begins(data, size, "\xfd" "7zXZ\0\0", 7) || size < 12)
        return false;
    const uint8_t check = data[7];
    return (check == 0 || check == 1 || check == 4 || check == 10) &&
           le32(data + 8) == crc32(data + 6, 2);
}

// Zstandard: the magic 28 B5 2F FD, a frame header descriptor whose reserved bit is 0, then
// after the window size, dictionary ID and content size it says are there, the first block's
// header: not of the reserved type and at most 128 KiB (32 fixed bits and about 6 more, the
// whole frame header and block header).
bool zstd(const uint8_t* data, size_t size)
{
    if (size < 8 || le32(data) != 0xfd2fb528 || (data[4] & 0x08))
        return false;
    const uint8_t descriptor = data[4];
    static const size_t DICTIONARY[4] = {0, 1, 2, 4};
    const bool single = descriptor & 0x20;
    const unsigned content_flag = descriptor >> 6;
    const size_t content = content_flag == 0 ? (single ? 1 : 0) : size_t(1) << content_flag;
    const size_t block = 5 + (single ? 0 : 1) + DICTIONARY[descriptor & 3] + content;
    if (size < block + 3)
        return false;
    const uint32_t header = le16(data + block) | uint32_t(data[block + 2]) << 16;
    return ((header >> 1) & 3) != 3 && (header >> 3) <= 128 * 1024;
}

}  // namespace

bool may_be_jpeg(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

InputKind image_or_compressed(const uint8_t* data, size_t size)
{
    if (size > SIGNATURE_MAX_BYTES)
        size = SIGNATURE_MAX_BYTES;
    if (jpeg(data, size))
        return InputKind::jpeg;
    if (png(data, size))
        return InputKind::png;
    if (bmp(data, size))
        return InputKind::bmp;
    if (gzip(data, size))
        return InputKind::gzip;
    if (xz(data, size))
        return InputKind::xz;
    if (zstd(data, size))
        return InputKind::zstd;
    return InputKind::raw;
}
