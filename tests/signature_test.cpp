// Input kinds from first bytes: real containers are recognised, raw frames of any kind are not.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "signature.h"

namespace {

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// As many bytes as an input's reader holds at once (PENDING_BYTES).
constexpr size_t PENDING = 4096;

// Identifies the first n bytes from a buffer of exactly that size, which ends where a page
// that cannot be read begins: a read past them crashes the test, with or without
// AddressSanitizer (which sees it too, on systems without that page).
InputKind identify(const std::vector<uint8_t>& bytes, size_t n)
{
#ifndef _WIN32
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t room = (n + page - 1) / page * page;
    void* map = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (map != MAP_FAILED) {
        uint8_t* const base = static_cast<uint8_t*>(map);
        InputKind kind = InputKind::raw;
        if (mprotect(base + room, page, PROT_NONE) == 0) {
            uint8_t* const at = base + room - n;
            if (n > 0)
                memcpy(at, bytes.data(), n);
            kind = identify_input(at, n);
        } else {
            ADD_FAILURE() << "no guard page";
        }
        munmap(map, room + page);
        return kind;
    }
#endif
    const std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + ptrdiff_t(n));
    return identify_input(copy.data(), copy.size());
}

struct Sample {
    const char* made_by;
    const char* hex;  // the file's first 64 bytes
    InputKind kind;
    const char* named;  // in the reason
};

// The first 64 bytes of files made by ffmpeg 5.1 from `-f lavfi -i testsrc=d=0.1:s=64x48`, with
// the command's output options given here.
const Sample SAMPLES[] = {
    {"-pix_fmt yuv420p out.mp4 (libx264)",
     "000000206674797069736f6d0000020069736f6d69736f32617663316d703431"
     "0000000866726565000004cb6d646174000002ae0605ffffaadc45e9bde6d948",
     InputKind::mp4, "MP4"},
    {"-c:v libx265 out.mp4",
     "0000001c6674797069736f6d0000020069736f6d69736f326d70343100000008"
     "667265650000020f6d646174000001d22801af1d80fb77f7bfb1d9e999cd667e",
     InputKind::mp4, "MP4"},
    {"-pix_fmt yuv420p out.mov",
     "00000014667479707174202000000200717420200000000877696465000004cb"
     "6d646174000002ae0605ffffaadc45e9bde6d948b7962cd820d923eeef783236",
     InputKind::quicktime, "QuickTime"},
    // QuickTime's layout from before 'ftyp': the same .mov without its first 20 bytes (the
    // 'ftyp' box), so that it begins with 'wide', then 'mdat'.
    {"out.mov, from byte 20",
     "0000000877696465000004cb6d646174000002ae0605ffffaadc45e9bde6d948"
     "b7962cd820d923eeef78323634202d20636f7265203136342072333039352062",
     InputKind::quicktime, "QuickTime"},
    // And with -movflags +faststart, from byte 20: 'moov' first, its header 'mvhd' inside.
    {"-movflags +faststart out.mov, from byte 20",
     "000003356d6f6f760000006c6d766864000000000000000000000000000003e8"
     "0000007800010000010000000000000000000000000100000000000000000000",
     InputKind::quicktime, "QuickTime"},
    {"-pix_fmt yuv420p out.mkv",
     "1a45dfa3a34286810142f7810142f2810442f381084282886d6174726f736b61"
     "428781044285810218538067010000000000070a114d9b74c0bf84b0908b8f4d",
     InputKind::matroska, "Matroska"},
    {"out.webm (libvpx-vp9)",
     "1a45dfa39f4286810142f7810142f2810442f381084282847765626d42878102"
     "42858102185380670100000000000735114d9b74ba4dbb8b53ab841549a96653",
     InputKind::webm, "WebM"},
    // The same WebM header by hand with its DocType padded by a zero byte, as the format
    // allows.
    {"hand, WebM with a padded DocType",
     "1a45dfa3a04286810142f7810142f2810442f381084282857765626d00428781"
     "0242858102185380670100000000000735114d9b74ba4dbb8b53ab841549a966",
     InputKind::webm, "WebM"},
    {"-c:v libvpx out.ivf",
     "444b494600002000565038304000300019000000010000000300000000000000"
     "430400000000000000000000501a009d012a4000300000470885858885848802",
     InputKind::ivf, "IVF"},
    {"-c:v libvpx-vp9 out.ivf",
     "444b494600002000565039304000300019000000010000000300000000000000"
     "c10400000000000000000000a2498342e003f002f60838241c184a0004207cb1",
     InputKind::ivf, "IVF"},
    {"-c:v libaom-av1 -cpu-used 8 out.ivf",
     "444b494600002000415630314000300019000000010000000300000000000000"
     "19020000000000000000000012000a0d20000002aff79b5f2404340080328504",
     InputKind::ivf, "IVF"},
    {"out.avi (mpeg4)",
     "52494646601e0000415649204c495354381200006864726c6176696838000000"
     "409c0000a8610000000000001009000003000000000000000100000000001000",
     InputKind::avi, "AVI"},
    // Written by hand: the 'ftyp' box of a HEIF image as cameras write it (brand heic, then
    // mif1 and heic compatible), followed by the 'meta' box's header.
    {"hand, HEIF",
     "00000018667479706865696300000000"
     "6d69663168656963000001006d657461",
     InputKind::heif, "HEIF"},
    {"-frames:v 1 -c:v libaom-av1 out.avif",
     "00000020667479706176696600000000617669666d6966316d6961664d413141"
     "000000f96d65746100000000000000",
     InputKind::heif, "AVIF"},
    // From here ffmpeg 5.1 with `-f lavfi -i testsrc=d=0.2:s=64x48:r=25`.
    {"-f dash (libx264), a media segment",
     "00000018737479706d736468000000006d7364686d7369780000003473696478"
     "0100000000000001000032000000000000000000000000000000000000000001",
     InputKind::segment, "DASH or CMAF segment"},
    {"-movflags frag_keyframe+empty_moov out.mp4, from its first 'moof'",
     "000000986d6f6f66000000106d6668640000000000000001000000807472616600"
     "000024746668640000003900000001000000000000031200000200000004fa",
     InputKind::segment, "DASH or CMAF segment"},
    {"-c:v flv out.flv",
     "464c5601010000000900000000120000b80000000000000002000a6f6e4d6574"
     "6144617461080000000800086475726174696f6e003fc999999999999a000577",
     InputKind::flv, "FLV"},
    {"-c:v libtheora out.ogv",
     "4f6767530002000000000000000092fa32b90000000025af7cc9012a80746865"
     "6f72610302010004000300004000003000000000001900000001000001000001",
     InputKind::ogg, "Ogg"},
    {"-c:v ffv1 out.nut",
     "6e75742f6d756c74696d6564696120636f6e7461696e6572004e4d7a561f5f04"
     "ad4a030181ff7f0101839000c00006000000000001a000020101280100290021",
     InputKind::nut, "NUT"},
    {"-c:v mpeg1video -f mpeg out.mpg",
     "000001ba2100010001c33367000001bb0009c333670021ffe0e0e6000001e007"
     "df3100037bb11100035f91000001b304003013ffffe018000001b80008004000",
     InputKind::mpeg_ps, "MPEG program stream"},
    {"-c:v mpeg2video -f vob out.vob",
     "000001ba4400040004018666cff8000001bb0009c333670021ffe0e0e6000001"
     "e007dd80c10e3100037bb11100035f911060e6ff000001b304003023ffffe018",
     InputKind::mpeg_ps, "MPEG program stream"},
    {"-c:v mpeg1video out.m1v",
     "000001b304003013ffffe018000001b80008004000000100000ffff800000101"
     "1bf87df5e00420085000f11c0a014f920314e13885b81f4e3b97c0f2380ad2a6",
     InputKind::mpeg_video, "MPEG-1 or MPEG-2 video"},
    {"-c:v mpeg2video out.m2v",
     "000001b304003023ffffe018000001b5148a00010000000001b8000800400000"
     "0100000ffff8000001b58ffff34180000001011bf87df5e00420085000f11c0a",
     InputKind::mpeg_video, "MPEG-1 or MPEG-2 video"},
    {"-c:v libx264 out.h264",
     "000000016764000aacd9447b011000000300100000030320f122596000000001"
     "68ebe3cb22c00000010605ffffaadc45e9bde6d948b7962cd820d923eeef7832",
     InputKind::h264, "H.264"},
    {"-c:v libx264 -x264-params aud=1 out.h264",
     "000000010910000000016764000aacd9447b011000000300100000030320f122"
     "59600000000168ebe3cb22c00000010605ffffaadc45e9bde6d948b7962cd820",
     InputKind::h264, "H.264"},
    {"-c:v libx265 out.hevc",
     "0000000140010c01ffff01600000030090000003000003001e95980900000001"
     "42010101600000030090000003000003001ea02083165959ae4caf0168080000",
     InputKind::hevc, "HEVC"},
    {"-c:v libx265 -x265-params aud=1 out.hevc",
     "000000014601100000000140010c01ffff01600000030090000003000003001e"
     "9598090000000142010101600000030090000003000003001ea02083165959ae",
     InputKind::hevc, "HEVC"},
    {"-c:v libaom-av1 -cpu-used 8 -f obu out.obu",
     "12000a0d20000002aff79b5f2404340080328a04140022c008208208020adc85"
     "2668f439e4f35f7db9b094819608be0303b8affd5bf2a6cafffae9a3c7a50e7e",
     InputKind::av1, "AV1"},
    {"-c:v librav1e -f obu out.obu",
     "12000a0d200000f957fbc4215a040404a032fb0810029f23a7998fff600010a8"
     "0fac000000000001ef945c10411520d83dfd75d7fb47a651431218d59d227d3f",
     InputKind::av1, "AV1"},
    {"-frames:v 1 out.png",
     "89504e470d0a1a0a0000000d49484452000000400000003008020000002e29eb"
     "4800000009704859730000000100000001004f25c4d60000018749444154789c",
     InputKind::png, "PNG"},
    {"-frames:v 1 out.jpg",
     "ffd8ffe000104a46494600010200000100010000fffe00104c61766335392e33"
     "372e31303000ffdb0043000806060706070808080808080909090a0a0a090909",
     InputKind::jpeg, "JPEG"},
    {"-frames:v 1 out.bmp",
     "424d362400000000000036000000280000004000000030000000010018000000"
     "0000002400000000000000000000000000000000000000000000000000000000",
     InputKind::bmp, "BMP"},
    {"-frames:v 1 -c:v libwebp out.webp",
     "52494646b00200005745425056503820a4020000f012009d012a400030003e91"
     "409747a5a422212d5ccb68b012096c00c81d4157fe1e7ccff237f1cba31b483b",
     InputKind::webp, "WebP"},
    // Compressed files, as the tools of Debian 12 write them.
    {"gzip out.bmp",
     "1f8b080820a91e6b0003782e626d7000edd52134045114c6f14fa2d16c2338c7"
     "369b96668f427168",
     InputKind::gzip, "gzip"},
    {"Python's gzip.compress",
     "1f8b08003dab1e6b02ff45547d541455145ffc20830a3aa52447e4b96819c2ee",
     InputKind::gzip, "gzip"},
    {"xz out.png",
     "fd377a585a000004e6d6b4460200210116000000742fe5a3e0053404775d0000",
     InputKind::xz, "xz"},
    {"zstd out.bmp",
     "28b52ffd643623f50c00d28d242970cddd146f03ac630fb08e3dc03af600ebd8",
     InputKind::zstd, "Zstandard"},
};

}  // namespace

TEST(Signature, RealContainers)
{
    for (const Sample& s : SAMPLES) {
        const std::vector<uint8_t> bytes = from_hex(s.hex);
        ASSERT_GE(bytes.size(), 32u);
        EXPECT_EQ(identify(bytes, bytes.size()), s.kind) << s.made_by;
        const char* reason = container_reason(s.kind);
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(strstr(reason, s.named), nullptr) << reason;
        const bool compressor = s.kind == InputKind::gzip || s.kind == InputKind::xz ||
                                s.kind == InputKind::zstd;
        EXPECT_NE(strstr(reason, compressor ? ": decompress it first" : ": decode it first"),
                  nullptr)
            << reason;
        EXPECT_EQ(strncmp(reason, "not raw video but a", 19), 0) << reason;
        // Cut short, a signature is not recognised as anything else, nor read past its end.
        for (size_t n = 0; n < bytes.size(); n++) {
            const InputKind k = identify(bytes, n);
            EXPECT_TRUE(k == s.kind || k == InputKind::raw) << s.made_by << ", " << n << " bytes";
        }
        // More bytes than are looked at change nothing.
        std::vector<uint8_t> longer = bytes;
        longer.resize(PENDING, 0x55);
        EXPECT_EQ(identify(longer, longer.size()), s.kind) << s.made_by << ", padded";
    }
}

TEST(Signature, Y4mBySignatureAlone)
{
    const std::string y4m = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg\n";
    const std::vector<uint8_t> bytes(y4m.begin(), y4m.end());
    EXPECT_EQ(identify(bytes, bytes.size()), InputKind::y4m);
    EXPECT_EQ(identify(bytes, 10), InputKind::y4m);
    EXPECT_EQ(identify(bytes, 9), InputKind::raw);
    EXPECT_EQ(container_reason(InputKind::y4m), nullptr);
    const std::string no_space = "YUV4MPEG2\n";
    EXPECT_EQ(identify(std::vector<uint8_t>(no_space.begin(), no_space.end()), 10),
              InputKind::raw);
}

// Near misses: each takes a real sample and breaks one thing the check relies on.
TEST(Signature, NearMissesAreRaw)
{
    const struct {
        const char* what;
        const char* hex;
    } cases[] = {
        {"'ftyp' of 8 bytes: no room for a brand", "000000086674797069736f6d0000020069736f6d"},
        {"'ftyp' of 2 GiB", "800000206674797069736f6d0000020069736f6d"},
        {"'ftyp' size not a whole number of brands", "000000226674797069736f6d0000020069736f6d"},
        {"'ftyp' major brand not text", "000000206674797069736f000000020069736f6d"},
        {"'ftyp' compatible brand half text", "000000186674797069736f6d0000020069730000"},
        {"'wide' of 16 bytes", "0000001077696465000004cb6d646174000002ae"},
        {"'wide' then an unknown box", "0000000877696465000004cb6d64617800000000"},
        {"'moov' smaller than its 'mvhd'", "000000106d6f6f760000006c6d76686400000000"},
        {"EBML DocType 'matroskb'",
         "1a45dfa3a34286810142f7810142f2810442f381084282886d6174726f736b62"},
        {"EBML header of unknown size",
         "1a45dfa3ff4286810142f7810142f2810442f381084282886d6174726f736b61"},
        {"EBML child longer than the header",
         "1a45dfa38a4286900142f7810142f2810442f381084282847765626d42878102"},
        {"EBML child ID of five bytes", "1a45dfa3a308000000014282847765626d"},
        {"IVF version 1", "444b4946010020005650383040003000"},
        {"IVF header of 64 bytes", "444b4946000040005650383040003000"},
        {"IVF codec not text", "444b4946000020005650380040003000"},
        {"RIFF WAVE", "52494646601e0000574156456c495354"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = from_hex(c.hex);
        EXPECT_EQ(identify(bytes, bytes.size()), InputKind::raw) << c.what;
    }
}

// No raw frame is taken for a container: flat frames of every byte value, and many frames of
// random 8-bit, 10-bit and near-black samples (the 10-bit and dark ones are full of the zero
// bytes that begin a box size or an IVF version).
TEST(Signature, RawFramesAreRaw)
{
    for (int v = 0; v < 256; v++) {
        const std::vector<uint8_t> flat(SIGNATURE_MAX_BYTES, uint8_t(v));
        EXPECT_EQ(identify(flat, flat.size()), InputKind::raw) << "flat " << v;
        EXPECT_EQ(identify(flat, SIGNATURE_BYTES), InputKind::raw) << "flat " << v;
    }
    std::mt19937 random(20240521);
    std::vector<uint8_t> frame(SIGNATURE_BYTES);
    for (int i = 0; i < 300000; i++) {
        const int kind = i % 3;
        for (size_t j = 0; j < frame.size(); j += 2) {
            const uint32_t r = uint32_t(random());
            const uint32_t sample = kind == 0 ? r & 0xffff : kind == 1 ? r & 0x3ff : r & 0x0f0f;
            frame[j] = uint8_t(sample);
            frame[j + 1] = uint8_t(sample >> 8);
        }
        const InputKind k = identify_input(frame.data(), frame.size());
        if (k != InputKind::raw)
            FAIL() << "random frame " << i << " taken for kind " << int(k);
    }
}

// Raw frames that begin as the rules which read further begin, random or flat after that: a
// start code, a JPEG's start of image, 0x47 at the start of 188-byte rows (a column of luma 71
// in a frame as wide as a packet) with the rest of each row random or flat. Reading on must
// not make them a stream.
TEST(Signature, RawFramesThatReadFurtherAreRaw)
{
    std::mt19937 random(20240522);
    std::vector<uint8_t> frame(SIGNATURE_MAX_BYTES);
    const std::vector<std::vector<uint8_t>> starts = {
        {0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 0xb3}, {0, 0, 1, 0xba}, {0xff, 0xd8, 0xff}, {0x47}};
    for (int i = 0; i < 12000; i++) {
        const std::vector<uint8_t>& start = starts[size_t(i) % starts.size()];
        for (uint8_t& b : frame)
            b = uint8_t(random());
        std::copy(start.begin(), start.end(), frame.begin());
        if (start[0] == 0x47)
            for (size_t at = 0; at < frame.size(); at += 188)
                frame[at] = 0x47;
        const InputKind k = identify_input(frame.data(), frame.size());
        if (k != InputKind::raw)
            FAIL() << "random frame " << i << " taken for kind " << int(k);
    }
    // Rows of 188 bytes that begin with 0x47 and are otherwise flat repeat one header.
    for (int v = 0; v < 256; v++) {
        std::fill(frame.begin(), frame.end(), uint8_t(v));
        for (size_t at = 0; at < frame.size(); at += 188)
            frame[at] = 0x47;
        EXPECT_EQ(identify_input(frame.data(), frame.size()), InputKind::raw) << "rows of " << v;
    }
}

namespace {

// The first four bytes of the first eight packets of ffmpeg 5.1's `-c:v libx264 -f mpegts`
// (SDT, PAT, PMT, then video with an adaptation field of 7 bytes, then video with its counter
// counting), as an MPEG transport stream of 188-byte packets; with prefix set, as an M2TS's
// 192-byte packets behind a 4-byte timestamp. The rest of each packet is 0xff stuffing.
std::vector<uint8_t> transport_stream(bool m2ts)
{
    static const uint32_t HEADERS[8] = {0x47401110, 0x47400010, 0x47500010, 0x47410030,
                                        0x47010011, 0x47010012, 0x47010013, 0x47010014};
    const size_t stride = m2ts ? 192 : 188;
    std::vector<uint8_t> bytes(8 * stride, 0xff);
    for (size_t k = 0; k < 8; k++) {
        uint8_t* p = bytes.data() + k * stride;
        if (m2ts) {
            const uint32_t stamp = 0x0ebf4622 + uint32_t(k) * 0x1234;
            for (int i = 0; i < 4; i++)
                *p++ = uint8_t(stamp >> (24 - 8 * i));
        }
        for (int i = 0; i < 4; i++)
            p[i] = uint8_t(HEADERS[k] >> (24 - 8 * i));
        p[4] = k == 3 ? 0x07 : 0x00;  // the adaptation field's length, or a pointer field
    }
    return bytes;
}

// The bytes of the header of packet k of a stream from transport_stream.
uint8_t* packet(std::vector<uint8_t>& ts, bool m2ts, size_t k)
{
    return ts.data() + k * (m2ts ? 192 : 188) + (m2ts ? 4 : 0);
}

}  // namespace

// A transport stream needs eight packets' headers: the eighth one's adaptation field length
// byte is the last byte looked at, and one byte fewer is raw. Each packet's header is checked:
// its sync byte, the transport error bit, the adaptation field control and the field's length
// at its bounds; and the headers may not all be the same.
TEST(Signature, TransportStreams)
{
    for (const bool m2ts : {false, true}) {
        const char* what = m2ts ? "M2TS" : "TS";
        const std::vector<uint8_t> ts = transport_stream(m2ts);
        const size_t needed = (m2ts ? 4 + 7 * 192 : 7 * 188) + 5;
        EXPECT_EQ(identify(ts, ts.size()), InputKind::mpeg_ts) << what;
        EXPECT_EQ(identify(ts, needed), InputKind::mpeg_ts) << what;
        EXPECT_EQ(identify(ts, needed - 1), InputKind::raw) << what;
        // Its first bytes ask for more than SIGNATURE_BYTES, enough for eight packets.
        EXPECT_EQ(signature_bytes(ts.data(), SIGNATURE_BYTES), SIGNATURE_MAX_BYTES) << what;
        EXPECT_GE(SIGNATURE_MAX_BYTES, needed);
        // A stream of the other packet size is not taken for one.
        std::vector<uint8_t> other = ts;
        other.insert(other.begin(), 4, 0x00);
        if (!m2ts) {
            EXPECT_EQ(identify(other, other.size()), InputKind::raw) << "TS behind 4 bytes";
        }

        const struct {
            const char* change;
            size_t k;       // the packet changed
            size_t at;      // the byte of its header
            uint8_t value;
            InputKind kind;
        } cases[] = {
            {"sync byte 0x46 in the first packet", 0, 0, 0x46, InputKind::raw},
            {"sync byte 0x48 in the last packet", 7, 0, 0x48, InputKind::raw},
            {"transport error bit in the fifth packet", 4, 1, 0x81, InputKind::raw},
            {"adaptation field control 00", 4, 3, 0x01, InputKind::raw},
            {"adaptation field only, of 183 bytes", 5, 3, 0x20, InputKind::mpeg_ts},
            {"adaptation field and payload, a field of 182 bytes", 3, 4, 182, InputKind::mpeg_ts},
            {"adaptation field and payload, a field of 183 bytes", 3, 4, 183, InputKind::raw},
        };
        for (const auto& c : cases) {
            std::vector<uint8_t> changed = ts;
            uint8_t* p = packet(changed, m2ts, c.k);
            p[c.at] = c.value;
            if (c.at == 3 && c.value == 0x20)
                p[4] = 183;
            EXPECT_EQ(identify(changed, changed.size()), c.kind) << what << ": " << c.change;
        }
        // Only an adaptation field, of 182 and of 184 bytes.
        for (const uint8_t length : {uint8_t(182), uint8_t(184)}) {
            std::vector<uint8_t> changed = ts;
            uint8_t* p = packet(changed, m2ts, 5);
            p[3] = 0x20;
            p[4] = length;
            EXPECT_EQ(identify(changed, changed.size()), InputKind::raw)
                << what << ": adaptation field only, of " << int(length) << " bytes";
        }
        // Eight copies of one header (null packets, or a frame's rows that begin alike).
        std::vector<uint8_t> same = ts;
        for (size_t k = 0; k < 8; k++)
            memcpy(packet(same, m2ts, k), packet(same, m2ts, 0), 5);
        EXPECT_EQ(identify(same, same.size()), InputKind::raw) << what << ": headers all alike";
        // The eighth header unlike the others is enough.
        packet(same, m2ts, 7)[3] = 0x11;
        EXPECT_EQ(identify(same, same.size()), InputKind::mpeg_ts) << what << ": one differs";
    }
}

// How many bytes a reader must give: SIGNATURE_BYTES unless the first of them may begin a
// transport stream (0x47 at byte 0, or at byte 4 behind an M2TS timestamp), an Annex B start
// code (3 or 4 bytes) or a JPEG; fewer than SIGNATURE_BYTES ask for SIGNATURE_BYTES.
TEST(Signature, BytesToRead)
{
    const struct {
        const char* hex;
        size_t wanted;
    } cases[] = {
        {"47401110", SIGNATURE_MAX_BYTES},
        {"0ebf462247401110", SIGNATURE_MAX_BYTES},
        {"0ebf462347401110", SIGNATURE_MAX_BYTES},
        {"0ebf4622464011104747", SIGNATURE_BYTES},
        {"00000001674d", SIGNATURE_MAX_BYTES},
        {"000001b3", SIGNATURE_MAX_BYTES},
        {"000002b3", SIGNATURE_BYTES},
        {"00000002674d", SIGNATURE_BYTES},
        {"ffd8ff", SIGNATURE_MAX_BYTES},
        {"ffd8fe", SIGNATURE_BYTES},
        {"1a45dfa3", SIGNATURE_BYTES},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = from_hex(c.hex);
        bytes.resize(SIGNATURE_BYTES, 0x80);
        EXPECT_EQ(signature_bytes(bytes.data(), bytes.size()), c.wanted) << c.hex;
        EXPECT_EQ(signature_bytes(bytes.data(), SIGNATURE_BYTES - 1), SIGNATURE_BYTES) << c.hex;
        EXPECT_EQ(signature_bytes(bytes.data(), 0), SIGNATURE_BYTES) << c.hex;
    }
}

// Each signature at the edges of its own rule: sizes at their bounds and one past, the last
// byte that a rule looks at, fields one value outside their range. Built from the real samples
// above (by their hex) or by hand.
TEST(Signature, EdgesOfEachRule)
{
    const struct {
        const char* what;
        std::string hex;
        InputKind kind;
    } cases[] = {
        // 'ftyp': the last brand of a box of 20 bytes is looked at; a zero brand pads.
        {"'ftyp' of 20 bytes, last brand 01 02 03 04",
         "000000146674797069736f6d0000020001020304", InputKind::raw},
        {"'ftyp' of 20 bytes, last brand zero", "000000146674797069736f6d0000020000000000",
         InputKind::mp4},
        {"'ftyp' of 16 bytes, no compatible brand", "000000106674797069736f6d00000200",
         InputKind::mp4},
        {"'ftyp' of 16 bytes cut to 15", "000000106674797069736f6d000002", InputKind::raw},
        // A brand is printable ASCII, space to tilde.
        {"'ftyp', major brand with a space and a tilde",
         "000000146674797069207e6d0000020069736f6d", InputKind::mp4},
        {"'ftyp', major brand with 0x1f", "0000001466747970691f6f6d0000020069736f6d",
         InputKind::raw},
        {"'ftyp', major brand with 0x7f", "00000014667479706973 7f6d0000020069736f6d",
         InputKind::raw},
        {"'ftyp' of 12 bytes", "0000000c6674797069736f6d00000200", InputKind::raw},
        {"'ftyp' of 1024 bytes", "000004006674797069736f6d0000020069736f6d", InputKind::mp4},
        {"'ftyp' of 1028 bytes", "000004046674797069736f6d0000020069736f6d", InputKind::raw},
        // 'wide' of 8 bytes, then the header of each box it may make room for, or another.
        {"'wide' then 'mdat'", "0000000877696465000004cb6d646174", InputKind::quicktime},
        {"'wide' then 'moov'", "0000000877696465000004cb6d6f6f76", InputKind::quicktime},
        {"'wide' then 'free'", "000000087769646500000008 66726565", InputKind::quicktime},
        {"'wide' then 'skip'", "000000087769646500000008 736b6970", InputKind::quicktime},
        {"'wide' then 'uuid'", "0000000877696465000004cb 75756964", InputKind::raw},
        {"'wide' then 'wide'", "0000000877696465000004cb 77696465", InputKind::raw},
        // 'moov': its 'mvhd' must fit inside it with the box's own header.
        {"'moov' as long as its 'mvhd'", "0000006c6d6f6f760000006c6d76686400000000",
         InputKind::raw},
        {"'moov' 8 bytes longer than its 'mvhd'", "000000746d6f6f760000006c6d76686400000000",
         InputKind::quicktime},
        {"'moov' 7 bytes longer than its 'mvhd'", "000000736d6f6f760000006c6d76686400000000",
         InputKind::raw},
        {"'moov' with an 'mvhd' of 7 bytes", "000000746d6f6f76000000076d76686400000000",
         InputKind::raw},
        {"'moov' with an 'mvhd' of 8 bytes", "000000746d6f6f76000000086d76686400000000",
         InputKind::quicktime},
        {"'moov' whose first child is a compressed 'cmov'",
         "000000746d6f6f7600000018636d6f7600000000", InputKind::quicktime},
        // EBML: a header of 8 to 1024 bytes, its size written in 1 to 8 bytes.
        {"EBML header of 7 bytes, DocType webm", "1a45dfa3874282847765626d", InputKind::raw},
        {"EBML header of 8 bytes, DocType webm", "1a45dfa3884282847765626d00", InputKind::webm},
        {"EBML header, a child of a 4-byte ID before the DocType",
         "1a45dfa38c 1f43b67580 4282847765626d", InputKind::webm},
        {"EBML header size in 8 bytes, DocType matroska",
         "1a45dfa301000000000000134282886d6174726f736b61", InputKind::matroska},
        // The DocType is the whole name, its zero padding aside.
        {"EBML DocType matroska", "1a45dfa38b 4282 88 6d6174726f736b61", InputKind::matroska},
        {"EBML DocType matroskaX", "1a45dfa38c 4282 89 6d6174726f736b6158", InputKind::raw},
        {"EBML DocType matroska and a zero", "1a45dfa38c 4282 89 6d6174726f736b6100",
         InputKind::matroska},
        {"EBML DocType matrosk", "1a45dfa38a 4282 87 6d6174726f736b", InputKind::raw},
        {"EBML DocType webmX", "1a45dfa388 4282 85 7765626d58", InputKind::raw},
        {"EBML DocType web", "1a45dfa388 4282 83 776562 00", InputKind::raw},
        {"EBML header of 1024 bytes", "1a45dfa34400 4282 84 7765626d", InputKind::webm},
        {"EBML header of 1025 bytes", "1a45dfa34401 4282 84 7765626d", InputKind::raw},
        // A DocType ending at byte 64 is read; one at byte 79 is past the bytes looked at.
        {"EBML DocType ending at byte 64",
         "1a45dfa3bc ec b1" + std::string(98, '0') + "4282847765626d", InputKind::webm},
        {"EBML DocType at byte 79",
         "1a45dfa3d4 ec c8" + std::string(144, '0') + "4282847765626d", InputKind::raw},
        // The media segment's 'moof' holds a whole 'mfhd'.
        {"'moof' of 24 bytes", "000000186d6f6f66000000106d66686400000000", InputKind::segment},
        {"'moof' of 23 bytes", "000000176d6f6f66000000106d66686400000000", InputKind::raw},
        {"'moof' with an 'mfhd' of 17 bytes", "000000986d6f6f66000000116d66686400000000",
         InputKind::raw},
        {"'moof' with an 'mfhd' of version 1", "000000986d6f6f66000000106d66686401000000",
         InputKind::raw},
        {"'styp' with a major brand not text", "00000018737479706d736400000000006d736468",
         InputKind::raw},
        // FLV: only the audio and video flags, a header of 9 bytes, an empty first tag size.
        {"FLV, audio and video", "464c5601050000000900000000", InputKind::flv},
        {"FLV, audio only", "464c5601040000000900000000", InputKind::flv},
        {"FLV, flag 0x02", "464c5601020000000900000000", InputKind::raw},
        {"FLV, flag 0x08", "464c5601080000000900000000", InputKind::raw},
        {"FLV version 2", "464c5602010000000900000000", InputKind::raw},
        {"FLV header of 10 bytes", "464c5601010000000a00000000", InputKind::raw},
        {"FLV, first tag size 1", "464c5601010000000900000001", InputKind::raw},
        // Ogg: the first page of a stream, and of the last one too.
        {"Ogg first and last page", "4f6767530006000000000000000000000000000000000000000001",
         InputKind::ogg},
        {"Ogg page not the first", "4f6767530000000000000000000000000000000000000000000001",
         InputKind::raw},
        {"Ogg page continued", "4f6767530003000000000000000000000000000000000000000001",
         InputKind::raw},
        {"Ogg reserved flag", "4f676753000a000000000000000000000000000000000000000001",
         InputKind::raw},
        {"Ogg version 1", "4f6767530102000000000000000000000000000000000000000001",
         InputKind::raw},
        {"Ogg page number 1", "4f6767530002000000000000000000000000010000000000000001",
         InputKind::raw},
        {"Ogg page without segments", "4f6767530002000000000000000000000000000000000000000000",
         InputKind::raw},
        // NUT's ID string with its NUL.
        {"NUT without the NUL", "6e75742f6d756c74696d6564696120636f6e7461696e657201",
         InputKind::raw},
        // WebP's first chunk.
        {"WebP, VP8L chunk", "52494646b0020000574542505650384c", InputKind::webp},
        {"WebP, VP8X chunk", "52494646b00200005745425056503858", InputKind::webp},
        {"WebP, VP9 chunk", "52494646b00200005745425056503920", InputKind::raw},
        // PNG's IHDR of 13 bytes.
        {"PNG, IHDR of 14 bytes", "89504e470d0a1a0a0000000e49484452", InputKind::raw},
        {"PNG, no IHDR first", "89504e470d0a1a0a0000000d49484441", InputKind::raw},
        // BMP: a known header size, one plane, a known depth, pixels after the headers.
        {"BMP, header of 52 bytes",
         "424d362400000000000042000000340000004000000030000000010018000000000000240000",
         InputKind::bmp},
        {"BMP, header of 56 bytes",
         "424d362400000000000046000000380000004000000030000000010018000000000000240000",
         InputKind::bmp},
        {"BMP, header of 64 bytes",
         "424d36240000000000004e000000400000004000000030000000010018000000000000240000",
         InputKind::bmp},
        {"BMP, V4 header",
         "424d36240000000000007a0000006c0000004000000030000000010018000000000000240000",
         InputKind::bmp},
        {"BMP, V4 header, pixels inside it",
         "424d3624000000000000790000006c0000004000000030000000010018000000000000240000",
         InputKind::raw},
        {"BMP, V5 header",
         "424d36240000000000008a0000007c0000004000000030000000010018000000000000240000",
         InputKind::bmp},
        {"BMP, header of 41 bytes",
         "424d36240000000000003600000029000000400000003000000001001800000000000024",
         InputKind::raw},
        {"BMP, reserved bytes set",
         "424d36240000000000013600000028000000400000003000000001001800000000000024",
         InputKind::raw},
        {"BMP, two planes",
         "424d36240000000000003600000028000000400000003000000002001800000000000024",
         InputKind::raw},
        {"BMP, depth 3",
         "424d36240000000000003600000028000000400000003000000001000300000000000024",
         InputKind::raw},
        {"BMP, width 0",
         "424d36240000000000003600000028000000000000003000000001001800000000000024",
         InputKind::raw},
        {"BMP, pixels at byte 53",
         "424d36240000000000003500000028000000400000003000000001001800000000000024",
         InputKind::raw},
        {"BMP, compression 6",
         "424d36240000000000003600000028000000400000003000000001001800060000000024",
         InputKind::bmp},
        {"BMP, compression 7",
         "424d36240000000000003600000028000000400000003000000001001800070000000024",
         InputKind::raw},
        {"BMP, compression 13",
         "424d360400000000000036000000280000004000000030000000010018000d0000000024",
         InputKind::bmp},
        {"BMP, compression 14",
         "424d360400000000000036000000280000004000000030000000010018000e0000000024",
         InputKind::raw},
        {"BMP, OS/2 header", "424d36240000000000001a0000000c0000004000300001001800",
         InputKind::bmp},
        {"BMP, OS/2 header, pixels at byte 25",
         "424d3624000000000000190000000c0000004000300001001800", InputKind::raw},
        {"BMP, OS/2 header, depth 16", "424d36240000000000001a0000000c0000004000300001001000",
         InputKind::raw},
        // gzip: deflate, no reserved flag, extra flags 0, 2 or 4, systems 0 to 13 and 255.
        {"gzip, system 13", "1f8b080000000000000dd0", InputKind::gzip},
        {"gzip, system 14", "1f8b080000000000000ed0", InputKind::raw},
        {"gzip, system 255", "1f8b08000000000004ffd0", InputKind::gzip},
        {"gzip, system 254", "1f8b08000000000004fed0", InputKind::raw},
        {"gzip, extra flags 1", "1f8b0800000000000103d0", InputKind::raw},
        {"gzip, flag 0x10 (comment)", "1f8b0810000000000003d0", InputKind::gzip},
        {"gzip, flag 0x20 (reserved)", "1f8b0820000000000003d0", InputKind::raw},
        {"gzip, method 7", "1f8b0700000000000003d0", InputKind::raw},
        {"gzip, the 10-byte header alone", "1f8b0800000000000003", InputKind::gzip},
        {"gzip, a header of 9 bytes", "1f8b08000000000000", InputKind::raw},
        // xz: a known check type and the CRC-32 of the flags.
        {"xz, no check", "fd377a585a000000ff12d941", InputKind::xz},
        {"xz, SHA-256", "fd377a585a00000ae1fb0ca1", InputKind::xz},
        {"xz, check type 2", "fd377a585a000002", InputKind::raw},
        {"xz, CRC-32 of the flags off by one", "fd377a585a000004e6d6b447", InputKind::raw},
        // Zstandard: the reserved bit, the block type and size.
        {"zstd, block of 128 KiB", "28b52ffd2000010010", InputKind::zstd},
        {"zstd, block of 128 KiB and 1", "28b52ffd2000090010", InputKind::raw},
        {"zstd, reserved block type", "28b52ffd2000060000", InputKind::raw},
        {"zstd, reserved bit", "28b52ffd2800010000", InputKind::raw},
        {"zstd, dictionary ID of 4 bytes", "28b52ffd 03 50 112233ff 010000 ffffff",
         InputKind::zstd},
        {"zstd, window, dictionary ID and content size",
         "28b52ffd41 50 04 ffff 010000 ffffff", InputKind::zstd},
        // JPEG: a first segment that names itself, or three segments in a row.
        {"JPEG, JFIF without its NUL", "ffd8ffe000104a46494601010200000100010000", InputKind::raw},
        {"JPEG, Exif", "ffd8ffe100104578696600004d4d002a00000008", InputKind::jpeg},
        {"JPEG, Exif with one NUL", "ffd8ffe10010457869660041", InputKind::raw},
        {"JPEG, ICC profile", "ffd8ffe2 0100 4943435f50524f46494c4500 0101", InputKind::jpeg},
        {"JPEG, ICC profile's name without its NUL", "ffd8ffe2 0100 4943435f50524f46494c45 58 0101",
         InputKind::raw},
        {"JPEG, XMP", "ffd8ffe1 0020 687474703a2f2f6e732e61646f62652e636f6d2f 78617000",
         InputKind::jpeg},
        {"JPEG, XMP's name a byte short", "ffd8ffe1 0020 687474703a2f2f6e732e61646f62652e636f6d "
         "78617000", InputKind::raw},
        {"JPEG, JFIF with a length of 1", "ffd8ffe000014a46494600", InputKind::raw},
        {"JPEG, Photoshop's APP13", "ffd8ffed0010 50686f746f73686f7020332e3000", InputKind::jpeg},
        {"JPEG, Photoshop's name in APP12", "ffd8ffec0010 50686f746f73686f7020332e3000",
         InputKind::raw},
        {"JPEG, Photoshop's name without its NUL", "ffd8ffed0010 50686f746f73686f7020332e3020",
         InputKind::raw},
        {"JPEG, Adobe's APP14", "ffd8ffee000e41646f626500640000000001", InputKind::jpeg},
        {"JPEG, Adobe's name in APP15", "ffd8ffef000e41646f626500640000000001", InputKind::raw},
        {"JPEG, Exif without its two NULs", "ffd8ffe1001045786966 4d4d002a000000080000",
         InputKind::raw},
        {"JPEG, comment then tables then a frame",
         "ffd8fffe0004abcdffdb0004abcdffc00004", InputKind::jpeg},
        {"JPEG, comment then a scan", "ffd8fffe0004abcdffda0004abcdffc00004", InputKind::raw},
        // The walk goes past the first 64 bytes (up to SIGNATURE_MAX_BYTES).
        {"JPEG, a comment of 100 bytes, then tables and a frame",
         "ffd8fffe0064" + std::string(196, 'a') + "ffdb0004abcdffc00004", InputKind::jpeg},
        {"JPEG, a comment of 100 bytes, then tables, the input's end",
         "ffd8fffe0064" + std::string(196, 'a') + "ffdb0004abcd", InputKind::raw},
        // Only the first segment names itself: Exif after a comment is a segment like any.
        {"JPEG, comment then Exif, no third segment",
         "ffd8fffe0004abcd ffe100104578696600004d4d002a00000008", InputKind::raw},
        {"JPEG, two segments then a scan", "ffd8fffe0004abcdffdb0004abcdffda0004",
         InputKind::jpeg},
        {"JPEG, two segments and no third", "ffd8fffe0004abcdffdb0004abcd00000000",
         InputKind::raw},
        {"JPEG, a reserved marker C8", "ffd8fffe0004abcdffc80004abcdffc00004", InputKind::raw},
        {"JPEG, a length of 1", "ffd8fffe0001ffdb0004abcdffc00004", InputKind::raw},
        {"JPEG, empty segments (a length of 2)", "ffd8fffe0002ffdb0002ffc00002",
         InputKind::jpeg},
        // MPEG video: the codes at their bounds, the marker bit, the matrices' lengths.
        {"MPEG video, aspect 14 and rate 8", "000001b3040030e8ffffe018000001b8",
         InputKind::mpeg_video},
        {"MPEG video, aspect 15", "000001b3040030f3ffffe018000001b8", InputKind::raw},
        {"MPEG video, rate 9", "000001b304003019ffffe018000001b8", InputKind::raw},
        {"MPEG video, rate 0", "000001b304003010ffffe018000001b8", InputKind::raw},
        {"MPEG video, aspect 0", "000001b304003003ffffe018000001b8", InputKind::raw},
        {"MPEG video, height 0", "000001b304000013ffffe018000001b8", InputKind::raw},
        {"MPEG video, width 0", "000001b300003013ffffe018000001b8", InputKind::raw},
        // 12 bits each: the width's last 4 in the middle byte, the height's first 4.
        {"MPEG video, width 1", "000001b300103013ffffe018000001b8", InputKind::mpeg_video},
        {"MPEG video, height 256", "000001b304010013ffffe018000001b8", InputKind::mpeg_video},
        {"MPEG video, no marker bit", "000001b304003013ffffc018000001b8", InputKind::raw},
        {"MPEG video, then a slice", "000001b304003013ffffe018000001011b", InputKind::raw},
        {"MPEG video, then a picture", "000001b304003013ffffe01800000100", InputKind::mpeg_video},
        {"MPEG video, then user data", "000001b304003013ffffe018000001b2", InputKind::mpeg_video},
        {"MPEG video, non-intra matrix",
         "000001b304003013ffffe019" + std::string(128, '1') + "000001b8", InputKind::mpeg_video},
        {"MPEG video, non-intra matrix one byte short",
         "000001b304003013ffffe019" + std::string(126, '1') + "000001b8", InputKind::raw},
        {"MPEG video, intra matrix, the input ending right before its last byte",
         "000001b304003013ffffe01a" + std::string(126, '1'), InputKind::raw},
        {"MPEG video, intra matrix, its last byte's low bit clear",
         "000001b304003013ffffe01a" + std::string(126, '1') + "12000001b5",
         InputKind::mpeg_video},
        {"MPEG video, intra matrix, then a non-intra one named by the low bit",
         "000001b304003013ffffe01a" + std::string(126, '1') + "11" + std::string(128, '1') +
             "000001b5",
         InputKind::mpeg_video},
        {"MPEG video, both matrices, the second's first byte even",
         "000001b304003013ffffe01a" + std::string(126, '1') + "13" + "10" +
             std::string(126, '1') + "000001b5",
         InputKind::mpeg_video},
        {"MPEG video, both matrices",
         "000001b304003013ffffe01a" + std::string(126, '1') + "13" + std::string(128, '1') +
             "000001b5",
         InputKind::mpeg_video},
        // Program streams: the stream ID after the pack, marker bits, the rate and stuffing.
        {"MPEG-2 pack, then stream ID 0xb9", "000001ba4400040004018666cff8000001b9",
         InputKind::mpeg_ps},
        {"MPEG-2 pack, then stream ID 0xb8", "000001ba4400040004018666cff8000001b8",
         InputKind::raw},
        {"MPEG-2 pack, a marker bit clear", "000001ba4400000004018666cff8000001bb",
         InputKind::raw},
        // Each of its marker bits: the SCR's three, the multiplex rate's two.
        {"MPEG-2 pack, first marker bit clear", "000001ba4000040004018666cff8000001bb",
         InputKind::raw},
        {"MPEG-2 pack, third marker bit clear", "000001ba4400040000018666cff8000001bb",
         InputKind::raw},
        {"MPEG-2 pack, extension's marker bit clear", "000001ba4400040004008666cff8000001bb",
         InputKind::raw},
        {"MPEG-2 pack, rate's markers 01", "000001ba4400040004018666cdf8000001bb", InputKind::raw},
        {"MPEG-2 pack, rate's markers 10", "000001ba4400040004018666cef8000001bb", InputKind::raw},
        {"MPEG-2 pack, rate 0", "000001ba44000400040100000318000001bb", InputKind::raw},
        {"MPEG-2 pack, rate 1 (its low 6 bits)", "000001ba440004000401 0000 07 f8 000001bb",
         InputKind::mpeg_ps},
        {"MPEG-2 pack, rate in its high byte", "000001ba440004000401 0100 03 f8 000001bb",
         InputKind::mpeg_ps},
        {"MPEG-2 pack, rate in its middle byte", "000001ba440004000401 0001 03 f8 000001bb",
         InputKind::mpeg_ps},
        {"MPEG-2 pack, 7 stuffing bytes", "000001ba4400040004018666cfffffffffffffffff000001bb",
         InputKind::mpeg_ps},
        {"MPEG-2 pack, a stuffing byte 0xfe", "000001ba4400040004018666cff9fe000001bb",
         InputKind::raw},
        {"MPEG-2 pack, a stuffing byte 0x00", "000001ba4400040004018666cff900000001bb",
         InputKind::raw},
        {"MPEG-1 pack, a marker bit clear", "000001ba2100010001c33366000001bb", InputKind::raw},
        {"MPEG-1 pack, SCR's first marker bit clear", "000001ba2000010001c33367000001bb",
         InputKind::raw},
        {"MPEG-1 pack, SCR's second marker bit clear", "000001ba2100000001c33367000001bb",
         InputKind::raw},
        {"MPEG-1 pack, SCR's third marker bit clear", "000001ba2100010000c33367000001bb",
         InputKind::raw},
        {"MPEG-1 pack, rate's first marker bit clear", "000001ba2100010001433367000001bb",
         InputKind::raw},
        {"MPEG-1 pack, then a system header: 16 bytes in all", "000001ba2100010001c33367000001bb",
         InputKind::mpeg_ps},
        {"MPEG-1 pack, rate 0", "000001ba2100010001800001000001bb", InputKind::raw},
        // The 22-bit rate is 7 bits, 8 bits and 7 bits between markers: any of them counts.
        {"MPEG-1 pack, rate in its high 7 bits", "000001ba2100010001 810001 000001bb",
         InputKind::mpeg_ps},
        {"MPEG-1 pack, rate in its middle 8 bits", "000001ba2100010001 800101 000001bb",
         InputKind::mpeg_ps},
        {"MPEG-1 pack, rate in its low 7 bits", "000001ba2100010001 800003 000001bb",
         InputKind::mpeg_ps},
        // H.264: a delimiter's stop bit and the unit after it; a sequence parameter set's
        // fields and the unit after it.
        {"H.264 delimiter, picture type 7", "00000109f000000167 abcd", InputKind::h264},
        {"H.264 delimiter without its stop bit", "000001090000000167 abcd", InputKind::raw},
        // The unit after another comes right after it: zero bytes may lead its start code, any
        // other byte may not.
        {"H.264 delimiter, then a byte and a unit", "00000109f0 ab 00000167 abcd", InputKind::raw},
        {"H.264 delimiter, then a unit with its forbidden bit", "00000109f0 000001e7 abcd",
         InputKind::raw},
        {"HEVC delimiter, then a byte and a unit", "0000014601 10 ab 0000014001", InputKind::raw},
        {"H.264 parameters, then zeros and a unit", "000001674d001e80 0000000000000168 abcd",
         InputKind::h264},
        {"H.264 parameters, then zeros, a byte and a unit",
         "000001674d001e80 00000005ab 00000168 abcd", InputKind::raw},
        {"H.264 delimiter marked referenced", "00000129100000000167 abcd", InputKind::raw},
        {"H.264 delimiter, then type 12", "00000109100000010c abcd", InputKind::h264},
        {"H.264 delimiter, then type 13", "00000109100000010d abcd", InputKind::raw},
        {"H.264 delimiter, then type 0", "0000010910000001000000", InputKind::raw},
        {"H.264 delimiter, then type 1", "000001091000000101 abcd", InputKind::h264},
        {"H.264 delimiter, no start code before it", "0910 00000101 abcdef", InputKind::raw},
        {"H.264 delimiter, then no start code", "00000109106764000aac", InputKind::raw},
        {"H.264 parameters, level 62", "000001674d003e8000000168 abcd", InputKind::h264},
        // A unit ends at 00 00 00 or 00 00 01; 00 00 02 is in no stream, 00 00 03 is an
        // escape inside a unit.
        // An ID whose code runs to the last byte of the input: not one bit is read past it.
        {"H.264 parameters cut inside the ID", "000001674d003e00", InputKind::raw},
        {"H.264 parameters holding 00 00 02", "000001674d003e80000002 00000168 abcd",
         InputKind::raw},
        {"H.264 parameters holding 00 00 03", "000001674d003e80000003 00000168 abcd",
         InputKind::h264},
        {"H.264 parameters, level 63", "000001674d003f8000000168 abcd", InputKind::raw},
        {"H.264 parameters, profile 67", "0000016743001e8000000168 abcd", InputKind::raw},
        {"H.264 parameters, a reserved bit", "000001674d011e8000000168 abcd", InputKind::raw},
        {"H.264 parameters, not referenced", "000001074d001e8000000168 abcd", InputKind::raw},
        {"H.264 parameters, ID 31", "000001674d001e0400000168 abcd", InputKind::h264},
        {"H.264 parameters, ID 32", "000001674d001e042000000168 abcd", InputKind::raw},
        {"H.264 parameters, then a supplement", "000001674d001e8000000146 abcd", InputKind::raw},
        {"H.264 parameters, then a slice", "000001674d001e8000000165 abcd", InputKind::raw},
        {"H.264 parameters, then one not referenced", "000001674d001e8000000108 abcd",
         InputKind::raw},
        {"H.264 parameters, then 00 00 02", "000001674d001e80000002", InputKind::raw},
        {"H.264 parameters, then an extension", "000001674d001e800000016d abcd", InputKind::h264},
        {"H.264 parameters, then another set", "000001674d001e8000000167 abcd", InputKind::h264},
        {"H.264 parameters, zeros before the next start code",
         "000001674d001e80 0000 00000001 68 abcd", InputKind::h264},
        // HEVC: the video parameter set's fields, the delimiter and the unit after it.
        {"HEVC parameters, 7 sub-layers", "0000014001 0c0d ffff0160", InputKind::hevc},
        // The rule reads 8 bytes after the start code (7 of the parameter set).
        {"HEVC parameters, 8 bytes after the start code", "00000001 4001 0c01 ffff01 60",
         InputKind::hevc},
        {"HEVC parameters, 7 bytes after the start code", "00000001 4001 0c01 ffff01",
         InputKind::raw},
        {"HEVC parameters, 8 sub-layers", "0000014001 0c0f ffff0160", InputKind::raw},
        {"HEVC parameters, 2 sub-layers without nesting", "0000014001 0c02 ffff0160",
         InputKind::hevc},
        {"HEVC parameters, 1 sub-layer without nesting", "0000014001 0c00 ffff0160",
         InputKind::raw},
        {"HEVC parameters, reserved bits fffe", "0000014001 0c01 fffe0160", InputKind::raw},
        {"HEVC parameters, profile space 1", "0000014001 0c01 ffff4160", InputKind::raw},
        {"HEVC delimiter, picture type 2", "0000014601 50 0000014001", InputKind::hevc},
        {"HEVC delimiter, no start code before it", "4601 50 0000014001 abcd", InputKind::raw},
        {"HEVC delimiter, picture type 3", "0000014601 70 0000014001", InputKind::raw},
        {"HEVC delimiter, temporal ID 0", "0000014600 10 0000014001", InputKind::raw},
        {"HEVC delimiter of layer 1", "0000014609 10 0000014001", InputKind::raw},
        {"HEVC delimiter, then type 40", "0000014601 10 0000015001", InputKind::hevc},
        {"HEVC delimiter, then type 41", "0000014601 10 0000015201", InputKind::raw},
        {"HEVC delimiter, then type 21", "0000014601 10 0000012a01", InputKind::hevc},
        {"HEVC delimiter, then type 22", "0000014601 10 0000012c01", InputKind::raw},
        {"HEVC delimiter, then type 31", "0000014601 10 0000013e01", InputKind::raw},
        {"HEVC delimiter, then type 32", "0000014601 10 0000014001 abcd", InputKind::hevc},
        {"HEVC delimiter, then layer 1", "0000014601 10 0000014009", InputKind::raw},
        {"HEVC delimiter, then temporal ID 0", "0000014601 10 0000014000", InputKind::raw},
        {"HEVC delimiter, then temporal ID 7", "0000014601 10 0000014007", InputKind::hevc},
        // AV1, from libaom's stream above: the sequence header's profile, its size against its
        // trailing bits, the OBU after it, the first frame's type.
        {"AV1 as written", "12000a0d 20000002aff79b5f24043400 80 328a04 14", InputKind::av1},
        // OBU sizes are LEB128 of up to 8 bytes, with as many continuation bytes as the
        // writer likes.
        {"AV1 sizes in 8-byte LEB128",
         "12000a 8d80808080808000 20000002aff79b5f24043400 80 32 8a84808080808000 14",
         InputKind::av1},
        {"AV1 sequence header's size in 9-byte LEB128",
         "12000a 8d8080808080808000 20000002aff79b5f24043400 80 328a04 14", InputKind::raw},
        // The same with timing info and a decoder model (delays of 10 bits) for its one
        // operating point.
        {"AV1 with a decoder model",
         "12000a1d 240000000400000065480000000908000002aad5455fef36be48086801 328a04 14",
         InputKind::av1},
        {"AV1 then a frame with an extension byte",
         "12000a0d 20000002aff79b5f24043400 80 3600 8a04 14", InputKind::av1},
        {"AV1 then an inter frame with an extension byte",
         "12000a0d 20000002aff79b5f24043400 80 3600 8a04 34", InputKind::raw},
        {"AV1 profile 3", "12000a0d 60000002aff79b5f24043400 80 328a04 14", InputKind::raw},
        // The level's tier bit comes only above level 7: at 7 the fields after it stay put.
        {"AV1 level 7", "12000a0d 2000003aaff79b5f24043400 80 328a04 14", InputKind::av1},
        // Written field by field (profile 0, 1920 x 1080 in 16-bit sizes, order hints): level
        // 8 with its tier bit; frame IDs with their two lengths of 4 and 3 bits, and with one
        // bit fewer or more.
        {"AV1 level 8, tier 1", "12000a0d 00000047fc1dfc10dc02780040 328a04 14", InputKind::av1},
        {"AV1 level 8, tier 0", "12000a0d 00000043fc1dfc10dc02780040 328a04 14", InputKind::av1},
        {"AV1 frame IDs", "12000a0d 00000007f83bf821bea809e001 328a04 14", InputKind::av1},
        {"AV1 frame ID lengths in 6 bits", "12000a0d 00000007f83bf821bd5013c002 328a04 14",
         InputKind::raw},
        {"AV1 frame ID lengths in 8 bits", "12000a0e 00000007f83bf821bea804f00080 328a04 14",
         InputKind::raw},
        // Written field by field with timing info: the ticks per picture as a uvlc of 0, 31,
        // 32 and 40 leading zeros (from 32 on, no bits follow the one).
        {"AV1 ticks per picture, 0 zeros",
         "12000a14 0400000004000000670000087f83bf821b800001 328a0414", InputKind::av1},
        {"AV1 ticks per picture, 31 zeros",
         "12000a1c 0400000004000000660000000200000014000021fe0efe086e000004 328a0414",
         InputKind::av1},
        {"AV1 ticks per picture, 32 zeros",
         "12000a18 040000000400000066000000010000087f83bf821b800001 328a0414", InputKind::av1},
        {"AV1 ticks per picture, 40 zeros",
         "12000a19 04000000040000006600000000010000087f83bf821b800001 328a0414", InputKind::av1},
        // Levels are 0 to 23 and 31 (with the tier bit after them).
        {"AV1 level 23", "12000a0d 200000b957fbcdaf92021a0040 328a04 14", InputKind::av1},
        {"AV1 level 24", "12000a0d 200000c157fbcdaf92021a0040 328a04 14", InputKind::raw},
        {"AV1 level 31", "12000a0d 200000f957fbcdaf92021a0040 328a04 14", InputKind::av1},
        // libaom's sequence headers down each branch of the colour configuration: 10-bit
        // 4:2:0 (the chroma sample position), BT.709 described, monochrome, 12-bit 4:2:2.
        {"AV1 10-bit 4:2:0", "12000a0a 00000002aff79b5f2808 328205 14", InputKind::av1},
        {"AV1 BT.709", "12000a0d 00000002aff79b5f22020202083 2c504 14", InputKind::av1},
        {"AV1 monochrome", "12000a0a 00000002aff79b5f2540 32e101 14", InputKind::av1},
        {"AV1 12-bit 4:2:2", "12000a0a 40000002aff79b5f2c44 32ee04 14", InputKind::av1},
        // A still picture's reduced sequence header (libaom's -still-picture 1): a level of
        // 5 bits and no timing, operating points or frame IDs; levels at their bounds.
        {"AV1 reduced header", "12000a06 18157ffdb008 32b40446", InputKind::av1},
        {"AV1 reduced header, level 23", "12000a06 1dd57ffdb008 32b40446", InputKind::av1},
        {"AV1 reduced header, level 24", "12000a06 1e157ffdb008 32b40446", InputKind::raw},
        {"AV1 reduced header, level 31", "12000a06 1fd57ffdb008 32b40446", InputKind::av1},
        {"AV1 reduced header of a picture that is not still", "12000a06 08157ffdb008 32b40446",
         InputKind::raw},
        // libaom's 4:2:2 stream, profile 2, whose fields read as a profile 3 would.
        {"AV1 profile 2", "12000a0a 4000 0002aff79b5f2020 329904 14", InputKind::av1},
        {"AV1 profile 2 made 3", "12000a0a 6000 0002aff79b5f2020 329904 14", InputKind::raw},
        {"AV1 trailing bit missing", "12000a0d 20000002aff79b5f24043400 00 328a04 14",
         InputKind::raw},
        {"AV1 sequence header padded with a zero byte",
         "12000a0e 20000002aff79b5f24043400 80 00 328a04 14", InputKind::av1},
        {"AV1 sequence header padded with a byte 01",
         "12000a0e 20000002aff79b5f24043400 80 01 328a04 14", InputKind::raw},
        {"AV1 sequence header a byte shorter", "12000a0c 20000002aff79b5f24043400 328a04 14",
         InputKind::raw},
        {"AV1 then metadata", "12000a0d 20000002aff79b5f24043400 80 2a0100", InputKind::av1},
        {"AV1 then padding", "12000a0d 20000002aff79b5f24043400 80 7a0100", InputKind::av1},
        {"AV1 then a frame header", "12000a0d 20000002aff79b5f24043400 80 1a0114", InputKind::av1},
        {"AV1 then an inter frame header", "12000a0d 20000002aff79b5f24043400 80 1a0134",
         InputKind::raw},
        {"AV1 then a temporal delimiter", "12000a0d 20000002aff79b5f24043400 80 1200",
         InputKind::raw},
        {"AV1 then metadata's header and size, the input's last bytes",
         "12000a0d 20000002aff79b5f24043400 80 2a01", InputKind::av1},
        {"AV1 then metadata's header, the input's last byte",
         "12000a0d 20000002aff79b5f24043400 80 2a", InputKind::raw},
        {"AV1 then a sequence header", "12000a0d 20000002aff79b5f24043400 80 0a0100",
         InputKind::raw},
        {"AV1 then a frame without a size", "12000a0d 20000002aff79b5f24043400 80 30 14",
         InputKind::raw},
        {"AV1 then an inter frame", "12000a0d 20000002aff79b5f24043400 80 328a04 34",
         InputKind::raw},
        {"AV1 then a frame shown again", "12000a0d 20000002aff79b5f24043400 80 328a04 94",
         InputKind::raw},
        // The first frame's type is read only within the first 64 bytes: a sequence header
        // padded with zeros to 56 bytes puts it at byte 63, to 57 bytes at byte 64.
        {"AV1 first frame's type at byte 63",
         "12000a38 40000002aff79b5f2020" + std::string(92, '0') + "329904 14", InputKind::av1},
        {"AV1 first frame's type at byte 64",
         "12000a39 40000002aff79b5f2020" + std::string(94, '0') + "329904 14", InputKind::raw},
        {"AV1 delimiter with a size of 1", "12010a0d 20000002aff79b5f24043400 80 328a04 14",
         InputKind::raw},
        // IVF and AVI are told by their first 12 bytes, which is all an input may hold.
        {"IVF header cut after its codec", "444b4946 0000 2000 56503930", InputKind::ivf},
        {"IVF header cut inside its codec", "444b4946 0000 2000 565039", InputKind::raw},
        {"AVI cut after its form type", "52494646 00000000 41564920", InputKind::avi},
        {"AVI cut inside its form type", "52494646 00000000 415649", InputKind::raw},
    };
    for (const auto& c : cases) {
        std::string hex;
        for (const char ch : c.hex)
            if (ch != ' ')
                hex += ch;
        ASSERT_EQ(hex.size() % 2, 0u) << c.what;
        const std::vector<uint8_t> bytes = from_hex(hex);
        EXPECT_EQ(identify(bytes, bytes.size()), c.kind) << c.what;
        // What is recognised is refused with its reason.
        EXPECT_EQ(container_reason(c.kind) != nullptr, c.kind != InputKind::raw) << c.what;
        // Cut short at every length, no rule reads past the bytes it is given (identify puts
        // a page that cannot be read right after them), and a kind is never taken for another.
        for (size_t n = 0; n < bytes.size(); n++) {
            const InputKind k = identify(bytes, n);
            if (c.kind != InputKind::raw) {
                EXPECT_TRUE(k == c.kind || k == InputKind::raw) << c.what << ", " << n << " bytes";
            }
        }
    }
}

// A JPEG's segments begin with the markers of a header: start of frame C0 to CF but for the
// reserved C8, tables DB, restart interval DD, APP0 to APP15, comment FE, and start of scan DA,
// which may only come third. Each marker byte in the second and third segment.
TEST(Signature, JpegSegmentMarkers)
{
    std::set<int> header;
    for (int m = 0xc0; m <= 0xcf; m++)
        if (m != 0xc8)
            header.insert(m);
    for (int m = 0xe0; m <= 0xef; m++)
        header.insert(m);
    header.insert({0xdb, 0xdd, 0xfe});
    for (int m = 0; m < 256; m++) {
        const uint8_t b = uint8_t(m);
        const std::vector<uint8_t> second = {0xff, 0xd8, 0xff, 0xdb, 0, 4, 1, 2, 0xff, b,
                                             0,    4,    3,    4,    0xff, 0xc0, 0, 4};
        EXPECT_EQ(identify(second, second.size()),
                  header.count(m) ? InputKind::jpeg : InputKind::raw) << "second " << m;
        const std::vector<uint8_t> third = {0xff, 0xd8, 0xff, 0xdb, 0, 4, 1, 2, 0xff, 0xc4,
                                            0,    4,    3,    4,    0xff, b, 0, 4};
        EXPECT_EQ(identify(third, third.size()),
                  header.count(m) || m == 0xda ? InputKind::jpeg : InputKind::raw)
            << "third " << m;
    }
}

// A first segment is enough when it names itself, and only in its own application marker:
// each name in each of APP0 to APP15, alone after the start of image.
TEST(Signature, JpegNamedSegments)
{
    const struct {
        int marker;
        std::string name;
    } names[] = {
        {0xe0, std::string("JFIF\0", 5)},         {0xe0, std::string("JFXX\0", 5)},
        {0xe1, std::string("Exif\0\0", 6)},       {0xe1, "http://ns.adobe.com/"},
        {0xe2, std::string("ICC_PROFILE\0", 12)}, {0xed, std::string("Photoshop 3.0\0", 14)},
        {0xee, "Adobe"},
    };
    for (const auto& n : names) {
        for (int m = 0xe0; m <= 0xef; m++) {
            std::vector<uint8_t> bytes = {0xff, 0xd8, 0xff, uint8_t(m), 0, 32};
            bytes.insert(bytes.end(), n.name.begin(), n.name.end());
            bytes.resize(4 + 32, 0x20);
            EXPECT_EQ(identify(bytes, bytes.size()),
                      m == n.marker ? InputKind::jpeg : InputKind::raw)
                << n.name.c_str() << " in APP" << m - 0xe0;
        }
    }
}

// xz's check types: none, CRC-32, CRC-64 and SHA-256 (0, 1, 4, 10), each with the CRC-32 of
// the stream flags that a writer puts after them; every other type refused with its own CRC.
TEST(Signature, XzCheckTypes)
{
    const auto crc32 = [](const uint8_t* p, size_t n) {
        uint32_t table[256];
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        uint32_t crc = 0xffffffffu;
        for (size_t i = 0; i < n; i++)
            crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
        return ~crc;
    };
    for (int check = 0; check < 256; check++) {
        std::vector<uint8_t> header = {0xfd, '7', 'z', 'X', 'Z', 0, 0, uint8_t(check)};
        const uint32_t crc = crc32(header.data() + 6, 2);
        for (int i = 0; i < 4; i++)
            header.push_back(uint8_t(crc >> (8 * i)));
        const bool known = check == 0 || check == 1 || check == 4 || check == 10;
        EXPECT_EQ(identify(header, header.size()), known ? InputKind::xz : InputKind::raw)
            << "check type " << check;
    }
}

namespace {

// A BMP's first bytes with an OS/2 header (info 12: 16-bit width, height, planes, depth) or a
// Windows one (info 40 and up: 32-bit width and height, then planes, depth, compression).
std::vector<uint8_t> bmp_header(uint32_t info, uint32_t width, uint32_t height, uint32_t depth,
                                uint32_t compression = 0)
{
    std::vector<uint8_t> b(info == 12 ? 26 : 34, 0);
    const auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 0x2436, 4);      // the file's size: any
    put(10, 14 + info, 4);  // the pixels right after the headers
    put(14, info, 4);
    if (info == 12) {
        put(18, width, 2);
        put(20, height, 2);
        put(22, 1, 2);
        put(24, depth, 2);
    } else {
        put(18, width, 4);
        put(22, height, 4);
        put(26, 1, 2);
        put(28, depth, 2);
        put(30, compression, 4);
    }
    return b;
}

}  // namespace

// A BMP's header, field by field over every value near the known ones: the info header's size,
// each depth, each compression, a width or height of 0 and 1, the pixels' offset at the end of
// the headers and one short, and the bytes that each header needs, cut by one.
TEST(Signature, BmpFields)
{
    const std::set<uint32_t> windows_depths = {0, 1, 2, 4, 8, 16, 24, 32, 64};
    const std::set<uint32_t> os2_depths = {1, 4, 8, 24};
    const std::set<uint32_t> infos = {12, 40, 52, 56, 64, 108, 124};
    const auto kind = [](const std::vector<uint8_t>& b) { return identify(b, b.size()); };
    for (uint32_t v = 0; v <= 130; v++) {
        const bool depth_known = windows_depths.count(v) != 0;
        EXPECT_EQ(kind(bmp_header(40, 64, 48, v)), depth_known ? InputKind::bmp : InputKind::raw)
            << "Windows depth " << v;
        EXPECT_EQ(kind(bmp_header(12, 64, 48, v)),
                  os2_depths.count(v) ? InputKind::bmp : InputKind::raw)
            << "OS/2 depth " << v;
        const bool compression_known = v <= 6 || (v >= 11 && v <= 13);
        EXPECT_EQ(kind(bmp_header(40, 64, 48, 24, v)),
                  compression_known ? InputKind::bmp : InputKind::raw)
            << "compression " << v;
        std::vector<uint8_t> info = bmp_header(v == 12 ? 12 : 40, 64, 48, 24);
        info[14] = uint8_t(v);
        info[10] = uint8_t(14 + v);
        EXPECT_EQ(kind(info), infos.count(v) ? InputKind::bmp : InputKind::raw)
            << "info header of " << v << " bytes";
    }
    for (const uint32_t info : {12u, 40u}) {
        const std::string what = info == 12 ? "OS/2" : "Windows";
        for (const uint32_t w : {0u, 1u})
            for (const uint32_t h : {0u, 1u})
                EXPECT_EQ(kind(bmp_header(info, w, h, 24)),
                          w && h ? InputKind::bmp : InputKind::raw)
                    << what << " " << w << " x " << h;
        std::vector<uint8_t> b = bmp_header(info, 64, 48, 24);
        b[10] = uint8_t(13 + info);
        EXPECT_EQ(kind(b), InputKind::raw) << what << ", pixels inside the headers";
        b = bmp_header(info, 64, 48, 24);
        b.pop_back();
        EXPECT_EQ(kind(b), InputKind::raw) << what << ", a byte short";
        // One plane, and only one.
        for (const int planes : {0, 2}) {
            b = bmp_header(info, 64, 48, 24);
            b[info == 12 ? 22 : 26] = uint8_t(planes);
            EXPECT_EQ(kind(b), InputKind::raw) << what << ", " << planes << " planes";
        }
    }
}

// H.264's sequence parameter set names a profile and a level from the standard's lists: each
// of them is recognised, every other byte value is not.
// An 'ftyp' whose major brand is one of HEIF's (images, image sequences, AVIF among them) is
// a HEIF file; any other brand of the family is MP4.
TEST(Signature, HeifBrands)
{
    for (const char* brand : {"mif1", "mif2", "msf1", "heic", "heix", "heim", "heis", "hevc",
                              "hevx", "hevm", "hevs", "avif", "avis", "isom", "avc1", "avic"}) {
        std::vector<uint8_t> box = from_hex("0000001866747970000000000000000069736f6d");
        std::memcpy(box.data() + 8, brand, 4);
        box.resize(24);
        const bool heif = std::string_view(brand) != "isom" && std::string_view(brand) != "avc1" &&
                          std::string_view(brand) != "avic";
        EXPECT_EQ(identify(box, box.size()), heif ? InputKind::heif : InputKind::mp4) << brand;
    }
}

TEST(Signature, H264ProfilesAndLevels)
{
    const std::set<int> profiles = {44, 66, 77, 83, 86, 88, 100, 110, 118, 122, 128, 134,
                                    135, 138, 139, 244};
    const std::set<int> levels = {9,  10, 11, 12, 13, 20, 21, 22, 30, 31,
                                  32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    const auto sps = [](int profile, int level) {
        std::vector<uint8_t> b = from_hex("000001674d001e8000000168abcd");
        b[4] = uint8_t(profile);
        b[6] = uint8_t(level);
        return b;
    };
    for (int v = 0; v < 256; v++) {
        const std::vector<uint8_t> p = sps(v, 30), l = sps(77, v);
        EXPECT_EQ(identify(p, p.size()), profiles.count(v) ? InputKind::h264 : InputKind::raw)
            << "profile " << v;
        EXPECT_EQ(identify(l, l.size()), levels.count(v) ? InputKind::h264 : InputKind::raw)
            << "level " << v;
    }
}
