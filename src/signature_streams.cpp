// Coded video without a container: MPEG transport and program streams, MPEG-1/2 video, H.264
// and HEVC in Annex B, AV1 OBUs. Each is checked far enough that raw video cannot match it by
// chance: more than 60 bits at set offsets (the comment on each rule counts them), a flat
// frame of any byte value never matching, since each rule fixes bytes of different values.
#include "signature_rules.h"

namespace {

// Bits read most significant first from size bytes; past the end every read gives 0 and sets
// over, so a rule reads on and checks over once.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t at;  // in bits
    bool over;
};

uint32_t read_bits(BitReader& r, int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; i++) {
        if (r.at >= r.size * 8) {
            r.over = true;
            return 0;
        }
        value = value << 1 | ((r.data[r.at / 8] >> (7 - r.at % 8)) & 1);
        r.at++;
    }
    return value;
}

// An unsigned Exp-Golomb code (H.264's ue(v)) of up to 31 leading zeros; more sets over.
uint32_t read_exp_golomb(BitReader& r)
{
    int zeros = 0;
    while (read_bits(r, 1) == 0 && !r.over)
        if (++zeros > 31) {
            r.over = true;
            return 0;
        }
    return zeros == 0 ? 0 : (uint32_t(1) << zeros) - 1 + read_bits(r, zeros);
}

// The packet headers of an MPEG transport stream that are read: 8 sync bytes, 64 fixed bits.
constexpr int TS_PACKETS = 8;

// An MPEG transport stream: packets of stride bytes, the first at start (188 and 0; 192 and 4
// for M2TS, whose packets begin with a 4-byte timestamp). Each of the first TS_PACKETS packets
// begins with the sync byte 0x47 (64 fixed bits), has no transport error bit, carries a payload
// or an adaptation field (the code 00 is reserved), and an adaptation field has a length that
// fits the packet (exactly 183 without a payload). The headers may not all be the same: flat
// rows of a frame that is as wide as a packet would repeat one.
bool transport_stream(const uint8_t* data, size_t size, size_t start, size_t stride)
{
    if (size < start + (TS_PACKETS - 1) * stride + 5)
        return false;
    bool differ = false;
    for (int k = 0; k < TS_PACKETS; k++) {
        const uint8_t* p = data + start + size_t(k) * stride;
        const unsigned control = (p[3] >> 4) & 3;
        if (p[0] != 0x47 || (p[1] & 0x80) || control == 0)
            return false;
        if ((control == 2 && p[4] != 183) || (control == 3 && p[4] > 182))
            return false;
        differ = differ || memcmp(p, data + start, 4) != 0;
    }
    return differ;
}

// An MPEG program stream (.mpg, .vob): a pack header, 00 00 01 BA (32 fixed bits), of MPEG-2
// ('01', six marker bits, a multiplex rate other than 0, stuffing bytes of 0xff) or MPEG-1
// ('0010', five marker bits, a rate other than 0); then, right after it, the start code of a
// pack, a system header or a packet (00 00 01 and a stream ID of 0xb9 or more): 24 fixed bits
// more, over 60 in all.
bool program_stream(const uint8_t* data, size_t size)
{
    if (size < 16 || be32(data) != 0x1ba)
        return false;
    size_t next = 0;
    if ((data[4] & 0xc4) == 0x44) {
        if (!(data[6] & 0x04) || !(data[8] & 0x04) || !(data[9] & 0x01) || (data[12] & 3) != 3 ||
            (data[10] | data[11] | (data[12] >> 2)) == 0)
            return false;
        next = 14 + (data[13] & 7);
        for (size_t i = 14; i < next && i < size; i++)
            if (data[i] != 0xff)
                return false;
    } else if ((data[4] & 0xf1) == 0x21) {
        if (!(data[6] & 0x01) || !(data[8] & 0x01) || !(data[9] & 0x80) || !(data[11] & 0x01) ||
            ((data[9] & 0x7f) | data[10] | (data[11] >> 1)) == 0)
            return false;
        next = 12;
    } else {
        return false;
    }
    return size >= next + 4 && be32(data + next) >> 8 == 1 && data[next + 3] >= 0xb9;
}

// An MPEG-1 or MPEG-2 video elementary stream: a sequence header, 00 00 01 B3 (32 fixed
// bits), with a width and a height other than 0, an aspect ratio code 1 to 14, a frame rate
// code 1 to 8 and its marker bit; then, after the quantiser matrices it says it loads, the
// start code of an extension, a group of pictures, a picture or user data: 00 00 01 and one of
// four codes (30 fixed bits, over 60 in all).
bool mpeg_video(const uint8_t* data, size_t size)
{
    if (size < 16 || be32(data) != 0x1b3)
        return false;
    const uint32_t width = data[4] << 4 | data[5] >> 4, height = (data[5] & 15) << 8 | data[6];
    const unsigned aspect = data[7] >> 4, rate = data[7] & 15;
    if (width == 0 || height == 0 || aspect == 0 || aspect > 14 || rate == 0 || rate > 8 ||
        !(data[10] & 0x20))
        return false;
    // The header is 12 bytes, and 64 more for each matrix; the non-intra matrix's flag is the
    // last bit before it.
    size_t next = 12;
    bool non_intra = data[11] & 1;
    if (data[11] & 2) {
        if (size < 76)
            return false;
        non_intra = data[75] & 1;
        next = 76;
    }
    if (non_intra)
        next += 64;
    if (size < next + 4 || be32(data + next) >> 8 != 1)
        return false;
    const uint8_t code = data[next + 3];
    return code == 0xb5 || code == 0xb8 || code == 0x00 || code == 0xb2;
}

// The length of an Annex B start code at data[at] (00 00 01, or 00 00 00 01), or 0.
size_t start_code(const uint8_t* data, size_t size, size_t at)
{
    if (size >= at + 3 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1)
        return 3;
    if (size >= at + 4 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 &&
        data[at + 3] == 1)
        return 4;
    return 0;
}

// Where the NAL unit that begins at data[at] ends: at the first 00 00 00 or 00 00 01 after it
// (the next start code, or the zeros before one), which no NAL unit holds. 0 when 00 00 02,
// which no stream holds either, comes first, or when the bytes run out first.
size_t nal_end(const uint8_t* data, size_t size, size_t at)
{
    for (size_t i = at; i + 2 < size; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] <= 2)
            return data[i + 2] == 2 ? 0 : i;
    }
    return 0;
}

// The NAL unit header that a start code at data[at] leads to (the zeros before it skipped),
// or null when there is none within the bytes.
const uint8_t* next_nal(const uint8_t* data, size_t size, size_t at)
{
    while (at < size && data[at] == 0 && start_code(data, size, at) == 0)
        at++;
    const size_t code = start_code(data, size, at);
    return code && at + code + 2 <= size ? data + at + code : nullptr;
}

bool h264_profile(unsigned idc)
{
    static const uint8_t PROFILES[] = {66, 77, 88, 100, 110, 122, 244, 44,
                                       83, 86, 118, 128, 138, 139, 134, 135};
    for (const uint8_t p : PROFILES)
        if (p == idc)
            return true;
    return false;
}

bool h264_level(unsigned idc)
{
    static const uint8_t LEVELS[] = {9,  10, 11, 12, 13, 20, 21, 22, 30, 31,
                                     32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    for (const uint8_t l : LEVELS)
        if (l == idc)
            return true;
    return false;
}

// H.264 in Annex B: a start code at the first byte (24 or 32 fixed bits), then either
// - an access unit delimiter: its header 0x09 and a primary picture type with its stop bit
//   (13 fixed bits), then right after it a start code and a NAL unit of type 1 to 12 (28 and
//   more); or
// - a sequence parameter set: a header of type 7 that is referenced (0x27, 0x47, 0x67), a
//   known profile, the two reserved bits 0, a known level and an ID of 0 to 31 (about 16 bits
//   of information), then at its end a start code and a picture parameter set, another
//   sequence parameter set or an extension of one, referenced (28 and more).
bool h264_stream(const uint8_t* data, size_t size)
{
    const size_t code = start_code(data, size, 0);
    if (code == 0 || size < code + 5)
        return false;
    const uint8_t* nal = data + code;
    const uint8_t* next = nullptr;
    if (nal[0] == 0x09) {
        if ((nal[1] & 0x1f) != 0x10)
            return false;
        next = start_code(data, size, code + 2) ? next_nal(data, size, code + 2) : nullptr;
        return next && !(next[0] & 0x80) && (next[0] & 0x1f) >= 1 && (next[0] & 0x1f) <= 12;
    }
    if ((nal[0] & 0x9f) != 0x07 || (nal[0] & 0x60) == 0 || !h264_profile(nal[1]) ||
        (nal[2] & 3) != 0 || !h264_level(nal[3]))
        return false;
    BitReader bits{nal + 4, size - code - 4, 0, false};
    if (read_exp_golomb(bits) > 31 || bits.over)
        return false;
    const size_t end = nal_end(data, size, code + 1);
    next = end ? next_nal(data, size, end) : nullptr;
    if (!next || (next[0] & 0x80) || (next[0] & 0x60) == 0)
        return false;
    const unsigned type = next[0] & 0x1f;
    return type == 7 || type == 8 || type == 13;
}

// HEVC in Annex B: a start code at the first byte (24 or 32 fixed bits), then either
// - a video parameter set: its header 40 01 (type 32, layer 0, temporal ID 0), at most 7
//   sub-layers, the temporal nesting flag set when there is one, 16 reserved bits that are all
//   ones and a general profile space of 0 (34 fixed bits); or
// - an access unit delimiter: its header (type 35, layer 0, any temporal ID: 13 fixed bits),
//   a picture type 0 to 2 with its stop bit, and right after it a start code and a NAL unit
//   header of layer 0 and a type that is defined (32 and more).
bool hevc_stream(const uint8_t* data, size_t size)
{
    const size_t code = start_code(data, size, 0);
    if (code == 0 || size < code + 8)
        return false;
    const uint8_t* nal = data + code;
    if (nal[0] == 0x40 && nal[1] == 0x01) {
        const unsigned sub_layers = (nal[3] >> 1) & 7, nesting = nal[3] & 1;
        return sub_layers <= 6 && (sub_layers > 0 || nesting) && be16(nal + 4) == 0xffff &&
               (nal[6] >> 6) == 0;
    }
    if (nal[0] != 0x46 || (nal[1] >> 3) != 0 || (nal[1] & 7) == 0 || (nal[2] & 0x1f) != 0x10 ||
        (nal[2] >> 5) > 2 || !start_code(data, size, code + 3))
        return false;
    const uint8_t* next = next_nal(data, size, code + 3);
    if (!next || (next[0] & 0x80) || ((next[0] & 1) | (next[1] >> 3)) != 0 || (next[1] & 7) == 0)
        return false;
    const unsigned type = next[0] >> 1;
    return type <= 21 || (type >= 32 && type <= 40);
}

// A LEB128 value of up to 8 bytes at data[at]; false when it does not end within the bytes.
bool read_leb128(const uint8_t* data, size_t size, size_t& at, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 8 && at < size; i++) {
        const uint8_t b = data[at++];
        value |= uint64_t(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// AV1's sequence header OBU payload, read to its last field. False when a field is out of its
// range or the bits run out. Sets reduced (a still picture's shorter headers).
bool av1_sequence_header(BitReader& r, bool& reduced)
{
    const uint32_t profile = read_bits(r, 3), still = read_bits(r, 1);
    reduced = read_bits(r, 1);
    if (profile > 2 || (reduced && !still))
        return false;
    auto level_ok = [](uint32_t level) { return level <= 23 || level == 31; };
    if (reduced) {
        if (!level_ok(read_bits(r, 5)))
            return false;
    } else {
        bool decoder_model = false;
        uint32_t delay_bits = 0;
        if (read_bits(r, 1)) {  // timing_info_present_flag
            read_bits(r, 32);
            read_bits(r, 32);
            if (read_bits(r, 1)) {  // equal_picture_interval: num_ticks_per_picture_minus_1
                // uvlc(): the zeros before a one, then as many bits; from 32 zeros on the
                // value is 2^32 - 1, with no bits of its own.
                int zeros = 0;
                while (read_bits(r, 1) == 0 && !r.over)
                    zeros++;
                if (zeros < 32)
                    read_bits(r, zeros);
            }
            decoder_model = read_bits(r, 1);
            if (decoder_model) {
                delay_bits = read_bits(r, 5) + 1;
                read_bits(r, 32);
                read_bits(r, 10);  // two lengths of 5 bits
            }
        }
        const bool display_delay = read_bits(r, 1);
        const uint32_t points = read_bits(r, 5) + 1;
        for (uint32_t i = 0; i < points && !r.over; i++) {
            read_bits(r, 12);  // operating_point_idc
            const uint32_t level = read_bits(r, 5);
            if (!level_ok(level))
                return false;
            if (level > 7)
                read_bits(r, 1);
            if (decoder_model && read_bits(r, 1)) {
                read_bits(r, int(delay_bits));
                read_bits(r, int(delay_bits));
                read_bits(r, 1);
            }
            if (display_delay && read_bits(r, 1))
                read_bits(r, 4);
        }
    }
    const int width_bits = int(read_bits(r, 4)) + 1, height_bits = int(read_bits(r, 4)) + 1;
    read_bits(r, width_bits);
    read_bits(r, height_bits);
    if (!reduced && read_bits(r, 1))  // frame_id_numbers_present_flag
        read_bits(r, 7);
    read_bits(r, 3);  // superblock size, filter intra, intra edge filter
    if (!reduced) {
        read_bits(r, 4);  // interintra, masked compound, warped motion, dual filter
        const bool order_hint = read_bits(r, 1);
        if (order_hint)
            read_bits(r, 2);
        uint32_t screen_content = 2;
        if (!read_bits(r, 1))  // seq_choose_screen_content_tools
            screen_content = read_bits(r, 1);
        if (screen_content > 0 && !read_bits(r, 1))  // seq_choose_integer_mv
            read_bits(r, 1);
        if (order_hint)
            read_bits(r, 3);
    }
    read_bits(r, 3);  // superres, CDEF, loop restoration
    // color_config
    const bool high_depth = read_bits(r, 1);
    const bool twelve = profile == 2 && high_depth && read_bits(r, 1);
    const bool mono = profile != 1 && read_bits(r, 1);
    uint32_t primaries = 2, transfer = 2, matrix = 2;
    if (read_bits(r, 1)) {
        primaries = read_bits(r, 8);
        transfer = read_bits(r, 8);
        matrix = read_bits(r, 8);
    }
    if (mono) {
        read_bits(r, 1);
    } else {
        if (!(primaries == 1 && transfer == 13 && matrix == 0)) {
            read_bits(r, 1);  // color_range
            bool x = profile == 0, y = profile == 0;
            if (profile == 2) {
                x = !twelve || read_bits(r, 1);
                y = twelve && x && read_bits(r, 1);
            }
            if (x && y)
                read_bits(r, 2);
        }
        read_bits(r, 1);  // separate_uv_delta_q
    }
    read_bits(r, 1);  // film_grain_params_present
    return !r.over;
}

// AV1 OBUs in the low overhead format (ffmpeg -f obu, aomenc --obu): a temporal delimiter with
// its size field, 12 00 (16 fixed bits); a sequence header OBU header with its size field, 0A
// (8); the sequence header read to its last field, each in its range, and its trailing bits, a
// one and zeros up to the size (about 8 bits, with the size they must meet); then, at the end
// that its size gives, the header of a frame, frame header, metadata or padding OBU with its
// size field (6 bits), and the first frame's type: shown anew and a key frame (3). Not all of
// these are set bits, but a frame matching them by chance has to match about 50 bits, among
// them 17 in its first three bytes and the fields of a sequence header ending exactly where a
// one-byte size says.
bool av1_stream(const uint8_t* data, size_t size)
{
    if (size < 4 || data[0] != 0x12 || data[1] != 0x00 || data[2] != 0x0a)
        return false;
    size_t at = 3;
    uint64_t length = 0;
    if (!read_leb128(data, size, at, length) || length == 0 || length > size - at)
        return false;
    BitReader r{data + at, size_t(length), 0, false};
    bool reduced = false;
    if (!av1_sequence_header(r, reduced) || read_bits(r, 1) != 1)
        return false;
    while (r.at < r.size * 8)
        if (read_bits(r, 1) != 0)
            return false;
    at += size_t(length);
    if (at + 2 > size)
        return false;
    const uint8_t header = data[at];
    const unsigned type = (header >> 3) & 15;
    if ((header & 0x83) != 0x02 || !(type == 3 || type == 5 || type == 6 || type == 15))
        return false;
    at += (header & 0x04) ? 2 : 1;
    if ((type != 3 && type != 6) || reduced)
        return true;
    if (!read_leb128(data, size, at, length) || at >= size)
        return false;
    return (data[at] & 0xe0) == 0;  // show_existing_frame 0, frame_type KEY_FRAME
}

}  // namespace

bool may_be_long_stream(const uint8_t* data, size_t size)
{
    return (size > 0 && data[0] == 0x47) || (size > 4 && data[4] == 0x47) ||
           start_code(data, size, 0) != 0;
}

InputKind coded_stream(const uint8_t* data, size_t size)
{
    if (size > SIGNATURE_MAX_BYTES)
        size = SIGNATURE_MAX_BYTES;
    if (transport_stream(data, size, 0, 188) || transport_stream(data, size, 4, 192))
        return InputKind::mpeg_ts;
    if (program_stream(data, size))
        return InputKind::mpeg_ps;
    if (mpeg_video(data, size))
        return InputKind::mpeg_video;
    if (h264_stream(data, size))
        return InputKind::h264;
    if (hevc_stream(data, size))
        return InputKind::hevc;
    if (av1_stream(data, size < SIGNATURE_BYTES ? size : SIGNATURE_BYTES))
        return InputKind::av1;
    return InputKind::raw;
}
