// Container signatures, each checked far enough that raw video cannot match it by chance, and
// the choice among all the rules.
//
// Every check in this file fixes more than 60 bits at set offsets, bytes of different values
// among them, so a flat frame never matches and a frame of random bytes matches with a chance
// below 2^-60; the comment on each check says what makes it so. A raw frame that holds such
// bytes would have to have been made from the container's own header.
#include "signature.h"

#include <cstring>

#include "signature_rules.h"
#include "y4m.h"

namespace {

bool printable(uint8_t b)
{
    return b >= 0x20 && b < 0x7f;
}

bool brand_printable(const uint8_t* p)
{
    return printable(p[0]) && printable(p[1]) && printable(p[2]) && printable(p[3]);
}

bool is(const uint8_t* p, const char (&text)[5])
{
    return memcmp(p, text, 4) == 0;
}

// A first box 'ftyp' (or 'styp', which begins a DASH or CMAF segment and has the same
// layout): its size (big-endian) 16 to 1024 and a whole number of 4-byte brands after the box
// header, the major brand printable and each compatible brand within the bytes printable or
// zero (some writers pad with zero brands). The type is 4 fixed bytes; a size of at most 1024
// fixes the first two bytes at zero and most bits of the next two: over 50 fixed bits before
// the brands are even looked at. Real 'ftyp' boxes are 20 to 40 bytes.
bool brand_box(const uint8_t* data, size_t size, const char (&type)[5])
{
    if (size < 16 || !is(data + 4, type))
        return false;
    const uint32_t box = be32(data);
    if (box < 16 || box > 1024 || box % 4 != 0 || !brand_printable(data + 8))
        return false;
    for (size_t at = 16; at + 4 <= box && at + 4 <= size; at += 4)
        if (!brand_printable(data + at) && be32(data + at) != 0)
            return false;
    return true;
}

// QuickTime files older than 'ftyp' begin with a box 'wide' of 8 bytes (8 fixed bytes in all)
// followed by the header of the 'mdat', 'moov', 'free' or 'skip' box it makes room for (4 more);
// or with a box 'moov' whose first child is its header 'mvhd' (or a compressed one, 'cmov'):
// 8 fixed bytes and two sizes that must nest.
bool old_quicktime(const uint8_t* data, size_t size)
{
    if (size < 16)
        return false;
    if (be32(data) == 8 && is(data + 4, "wide"))
        return is(data + 12, "mdat") || is(data + 12, "moov") || is(data + 12, "free") ||
               is(data + 12, "skip");
    if (is(data + 4, "moov") && (is(data + 12, "mvhd") || is(data + 12, "cmov"))) {
        const uint32_t box = be32(data), child = be32(data + 8);
        return child >= 8 && box >= 8 + uint64_t(child);
    }
    return false;
}

// A media segment without 'styp': a first box 'moof' whose first child is its header 'mfhd' of
// 16 bytes, version and flags 0: 16 fixed bytes.
bool moof_box(const uint8_t* data, size_t size)
{
    return size >= 20 && be32(data) >= 24 && is(data + 4, "moof") && be32(data + 8) == 16 &&
           is(data + 12, "mfhd") && be32(data + 16) == 0;
}

bool heif_brand(const uint8_t* brand)
{
    static const char BRANDS[][5] = {"mif1", "mif2", "msf1", "heic", "heix", "heim", "heis",
                                     "hevc", "hevx", "hevm", "hevs", "avif", "avis"};
    for (const char(&b)[5] : BRANDS)
        if (is(brand, b))
            return true;
    return false;
}

// An EBML variable-length integer at data[at..end): its length (1 to max_length bytes, told by
// the leading zeros of the first byte) and its value, kept with the length marker for an ID
// and without it for a size. False when it is malformed or runs past end, and for a size of
// all ones, which means "unknown" and is not allowed in the EBML header.
bool ebml_vint(const uint8_t* data, size_t& at, size_t end, size_t max_length, bool keep_marker,
               uint64_t& value)
{
    if (at >= end || data[at] == 0)
        return false;
    size_t length = 1;
    while (!(data[at] & (0x80 >> (length - 1))))
        length++;
    if (length > max_length || end - at < length)
        return false;
    value = keep_marker ? data[at] : data[at] & (0xffu >> length);
    for (size_t i = 1; i < length; i++)
        value = value << 8 | data[at + i];
    if (!keep_marker && value == (uint64_t(1) << (7 * length)) - 1)
        return false;
    at += length;
    return true;
}

// Matroska and WebM: the EBML header's ID 1A 45 DF A3 (4 fixed bytes), a known size of 8 to
// 1024, then well-formed child elements inside it, walked until the DocType (ID 42 82) whose
// value is "matroska" or "webm", padded with zeros at most: 6 to 10 fixed bytes more, at a
// place that the lengths before them must lead to exactly. Writers put the DocType within the
// first 40 bytes; an EBML header whose DocType lies past the bytes given (SIGNATURE_BYTES) is
// not recognised.
InputKind ebml(const uint8_t* data, size_t size)
{
    if (size < 4 || be32(data) != 0x1a45dfa3)
        return InputKind::raw;
    size_t at = 4;
    uint64_t header = 0;
    if (!ebml_vint(data, at, size, 8, false, header) || header < 8 || header > 1024)
        return InputKind::raw;
    const size_t end = size < at + header ? size : at + size_t(header);
    while (at < end) {
        uint64_t id = 0, length = 0;
        if (!ebml_vint(data, at, end, 4, true, id) || !ebml_vint(data, at, end, 8, false, length) ||
            length > end - at)
            return InputKind::raw;
        if (id == 0x4282) {
            const uint8_t* text = data + at;
            size_t n = size_t(length);
            while (n > 0 && text[n - 1] == 0)
                n--;
            if (n == 8 && memcmp(text, "matroska", 8) == 0)
                return InputKind::matroska;
            if (n == 4 && memcmp(text, "webm", 4) == 0)
                return InputKind::webm;
            return InputKind::raw;
        }
        at += size_t(length);
    }
    return InputKind::raw;
}

// IVF: "DKIF", the version 0 and the header size 32, both 16-bit little-endian: 8 fixed bytes;
// then the codec's four printable characters ("VP80", "VP90", "AV01", ...).
bool ivf(const uint8_t* data, size_t size)
{
    static const uint8_t START[8] = {'D', 'K', 'I', 'F', 0, 0, 32, 0};
    return size >= 12 && memcmp(data, START, 8) == 0 && brand_printable(data + 8);
}

// AVI: "RIFF", the size of the rest of the file (any: a writer on a pipe cannot fill it in),
// then the form type "AVI ": 8 fixed bytes.
bool avi(const uint8_t* data, size_t size)
{
    return size >= 12 && is(data, "RIFF") && is(data + 8, "AVI ");
}

// WebP: "RIFF", a size, "WEBP", then the first chunk's type "VP8 ", "VP8L" or "VP8X": 12
// fixed bytes.
bool webp(const uint8_t* data, size_t size)
{
    return size >= 16 && is(data, "RIFF") && is(data + 8, "WEBP") &&
           (is(data + 12, "VP8 ") || is(data + 12, "VP8L") || is(data + 12, "VP8X"));
}

// FLV: "FLV", version 1, the flags byte with only its audio and video bits (0x04, 0x01)
// possibly set, the header size 9 and the first PreviousTagSize 0: 12 fixed bytes.
bool flv(const uint8_t* data, size_t size)
{
    static const uint8_t SIZES[8] = {0, 0, 0, 9, 0, 0, 0, 0};
    return size >= 13 && memcmp(data, "FLV\x01", 4) == 0 && (data[4] & 0xfa) == 0 &&
           memcmp(data + 5, SIZES, 8) == 0;
}

// Ogg: the first page, "OggS", version 0, the header type of a first page (beginning of a
// stream, not a continuation; it may also be the last), page sequence number 0 and at least
// one segment: 9 fixed bytes and 7 bits of another.
bool ogg(const uint8_t* data, size_t size)
{
    return size >= 27 && memcmp(data, "OggS\0", 5) == 0 && (data[5] & ~0x04) == 0x02 &&
           le32(data + 18) == 0 && data[26] > 0;
}

// NUT: the file ID string "nut/multimedia container" and its NUL, 25 fixed bytes.
bool nut(const uint8_t* data, size_t size)
{
    return begins(data, size, "nut/multimedia container", 25);
}

}  // namespace

size_t signature_bytes(const uint8_t* data, size_t size)
{
    if (size < SIGNATURE_BYTES)
        return SIGNATURE_BYTES;
    return may_be_long_stream(data, size) || may_be_jpeg(data, size) ? SIGNATURE_MAX_BYTES
                                                                      : SIGNATURE_BYTES;
}

InputKind identify_input(const uint8_t* data, size_t size)
{
    if (size > SIGNATURE_MAX_BYTES)
        size = SIGNATURE_MAX_BYTES;
    const size_t head = size < SIGNATURE_BYTES ? size : SIGNATURE_BYTES;
    if (head >= Y4M_SIGNATURE_BYTES && memcmp(data, Y4M_SIGNATURE, Y4M_SIGNATURE_BYTES) == 0)
        return InputKind::y4m;
    if (brand_box(data, head, "ftyp")) {
        if (is(data + 8, "qt  "))
            return InputKind::quicktime;
        return heif_brand(data + 8) ? InputKind::heif : InputKind::mp4;
    }
    if (old_quicktime(data, head))
        return InputKind::quicktime;
    if (brand_box(data, head, "styp") || moof_box(data, head))
        return InputKind::segment;
    if (ivf(data, head))
        return InputKind::ivf;
    if (avi(data, head))
        return InputKind::avi;
    if (webp(data, head))
        return InputKind::webp;
    if (flv(data, head))
        return InputKind::flv;
    if (ogg(data, head))
        return InputKind::ogg;
    if (nut(data, head))
        return InputKind::nut;
    const InputKind kind = ebml(data, head);
    if (kind != InputKind::raw)
        return kind;
    const InputKind stream = coded_stream(data, size);
    if (stream != InputKind::raw)
        return stream;
    return image_or_compressed(data, size);
}

const char* container_reason(InputKind kind)
{
    switch (kind) {
    case InputKind::raw:
    case InputKind::y4m:
        return nullptr;
    case InputKind::mp4:
        return "not raw video but an MP4 or other ISO media file: decode it first";
    case InputKind::quicktime:
        return "not raw video but a QuickTime file: decode it first";
    case InputKind::heif:
        return "not raw video but a HEIF or AVIF image: decode it first";
    case InputKind::matroska:
        return "not raw video but a Matroska file: decode it first";
    case InputKind::webm:
        return "not raw video but a WebM file: decode it first";
    case InputKind::ivf:
        return "not raw video but an IVF file: decode it first";
    case InputKind::avi:
        return "not raw video but an AVI file: decode it first";
    case InputKind::segment:
        return "not raw video but a DASH or CMAF segment: decode it first";
    case InputKind::flv:
        return "not raw video but an FLV file: decode it first";
    case InputKind::ogg:
        return "not raw video but an Ogg file: decode it first";
    case InputKind::nut:
        return "not raw video but a NUT file: decode it first";
    case InputKind::mpeg_ts:
        return "not raw video but an MPEG transport stream: decode it first";
    case InputKind::mpeg_ps:
        return "not raw video but an MPEG program stream: decode it first";
    case InputKind::mpeg_video:
        return "not raw video but an MPEG-1 or MPEG-2 video stream: decode it first";
    case InputKind::h264:
        return "not raw video but an H.264 stream: decode it first";
    case InputKind::hevc:
        return "not raw video but an HEVC stream: decode it first";
    case InputKind::av1:
        return "not raw video but an AV1 stream: decode it first";
    case InputKind::png:
        return "not raw video but a PNG image: decode it first";
    case InputKind::jpeg:
        return "not raw video but a JPEG image: decode it first";
    case InputKind::bmp:
        return "not raw video but a BMP image: decode it first";
    case InputKind::webp:
        return "not raw video but a WebP image: decode it first";
    case InputKind::gzip:
        return "not raw video but a gzip file: decompress it first";
    case InputKind::xz:
        return "not raw video but an xz file: decompress it first";
    case InputKind::zstd:
        return "not raw video but a Zstandard file: decompress it first";
    }
    return nullptr;
}
