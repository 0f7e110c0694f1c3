// Input kinds from first bytes: real containers are recognised, raw frames of any kind are not.
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "signature.h"

namespace {

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Identifies the first n bytes from a buffer of exactly that size, so that AddressSanitizer
// sees any read past them.
InputKind identify(const std::vector<uint8_t>& bytes, size_t n)
{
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
        EXPECT_NE(strstr(reason, "decode it first"), nullptr) << reason;
        // Cut short, a signature is not recognised as anything else, nor read past its end.
        for (size_t n = 0; n < bytes.size(); n++) {
            const InputKind k = identify(bytes, n);
            EXPECT_TRUE(k == s.kind || k == InputKind::raw) << s.made_by << ", " << n << " bytes";
        }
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
        const std::vector<uint8_t> flat(SIGNATURE_BYTES, uint8_t(v));
        EXPECT_EQ(identify(flat, flat.size()), InputKind::raw) << "flat " << v;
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
