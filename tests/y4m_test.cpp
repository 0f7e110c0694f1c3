// Y4M stream headers and FRAME lines: tables of lines as writers make them and as they go wrong.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "y4m.h"

using namespace std::string_literals;

namespace {

// Parses text from a buffer of exactly its size, so that AddressSanitizer sees any read past it.
Y4mHeaderResult header(const std::string& text, size_t size)
{
    const std::vector<uint8_t> bytes(text.begin(), text.begin() + ptrdiff_t(size));
    return parse_y4m_header(bytes.data(), bytes.size());
}

Y4mHeaderResult header(const std::string& text)
{
    return header(text, text.size());
}

// The first size bytes of text, the rest still behind them in memory, as the bytes read ahead
// lie in the tool's buffer: only the first size may be looked at.
Y4mFrameLineResult frame_line(const std::string& text, size_t size)
{
    return parse_y4m_frame_line(reinterpret_cast<const uint8_t*>(text.data()), size);
}

Y4mFrameLineResult frame_line(const std::string& text)
{
    return frame_line(text, text.size());
}

const char* status_name(Y4mStatus s)
{
    return s == Y4mStatus::complete ? "complete" : s == Y4mStatus::incomplete ? "incomplete"
                                                                              : "invalid";
}

bool same(const Y4mHeaderResult& a, const Y4mHeaderResult& b)
{
    return a.status == b.status && a.length == b.length && a.layout.width == b.layout.width &&
           a.layout.height == b.layout.height && a.layout.chroma == b.layout.chroma &&
           a.layout.depth == b.layout.depth && std::string(a.reason) == b.reason;
}

// Every reason is one line of printable ASCII, so that it can be printed as it is.
bool printable_line(const char* reason)
{
    for (const char* c = reason; *c; c++)
        if (*c < 0x20 || *c > 0x7e)
            return false;
    return true;
}

constexpr Chroma C420 = Chroma::yuv420, C422 = Chroma::yuv422, C444 = Chroma::yuv444;

struct Valid {
    std::string text;  // a whole header, its line feed included
    int32_t width, height;
    Chroma chroma;
    int32_t depth;
};

const Valid VALID[] = {
    // As ffmpeg writes them (-f yuv4mpegpipe, -pix_fmt yuv420p, yuv422p, yuv420p10le,
    // yuv444p16le), odd sizes included.
    {"YUV4MPEG2 W33 H17 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG XCOLORRANGE=LIMITED\n", 33, 17,
     C420, 8},
    {"YUV4MPEG2 W33 H17 F25:1 Ip A1:1 C422 XYSCSS=422 XCOLORRANGE=LIMITED\n", 33, 17, C422, 8},
    {"YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1 C420p10 XYSCSS=420P10 XCOLORRANGE=LIMITED\n",
     1920, 1080, C420, 10},
    {"YUV4MPEG2 W33 H17 F25:1 Ip A1:1 C444p16 XYSCSS=444P16 XCOLORRANGE=FULL\n", 33, 17, C444, 16},
    // Every 8-bit name; without C, 4:2:0 at 8 bits.
    {"YUV4MPEG2 W4 H2 C420mpeg2\n", 4, 2, C420, 8},
    {"YUV4MPEG2 W4 H2 C420paldv\n", 4, 2, C420, 8},
    {"YUV4MPEG2 W4 H2 C420\n", 4, 2, C420, 8},
    {"YUV4MPEG2 W4 H2 C444\n", 4, 2, C444, 8},
    {"YUV4MPEG2 W352 H288\n", 352, 288, C420, 8},
    // Tokens in any order; the extremes of the sizes.
    {"YUV4MPEG2 C422p12 H1 W1\n", 1, 1, C422, 12},
    {"YUV4MPEG2 W32768 H32768 C444p14\n", 32768, 32768, C444, 14},
    // An X token never changes the layout, whatever it says.
    {"YUV4MPEG2 W8 H6 XYSCSS=420P10 XC444p16\n", 8, 6, C420, 8},
    // F, I, A and X are not read, so they may repeat and hold anything that is not a control
    // byte, UTF-8 included.
    {"YUV4MPEG2 W8 H6 F0:0 F F30:1 Im Ip A0:0 A X X\xc3\xa9t\xc3\xa9 XCmono\n", 8, 6, C420, 8},
    // Empty tokens (two spaces in a row, a space before the line feed) change nothing.
    {"YUV4MPEG2  W8   H6 \n", 8, 6, C420, 8},
};

struct Invalid {
    std::string text;
    const char* reason;
};

const Invalid INVALID[] = {
    {"YUV4MPEG2 H8\n", "invalid Y4M header: no width"},
    {"YUV4MPEG2 W8 F25:1\n", "invalid Y4M header: no height"},
    {"YUV4MPEG2 \n", "invalid Y4M header: no width"},
    // Sizes: 1 to 32768 in plain digits. 20 digits would overflow 64 bits.
    {"YUV4MPEG2 W0 H8\n", "invalid Y4M header: width '0' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W8 H32769\n",
     "invalid Y4M header: height '32769' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W99999 H8\n",
     "invalid Y4M header: width '99999' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W+8 H8\n", "invalid Y4M header: width '+8' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W8 H-8\n", "invalid Y4M header: height '-8' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W08 H8\n", "invalid Y4M header: width '08' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W18446744073709551624 H8\n",
     "invalid Y4M header: width '18446744073709551624' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W8x H8\n", "invalid Y4M header: width '8x' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W 8 H8\n", "invalid Y4M header: width '' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W0x10 H8\n",
     "invalid Y4M header: width '0x10' is not 1 to 32768 in plain digits"},
    // A value is shown escaped and cut after 24 bytes; one of 24 bytes is shown whole.
    {"YUV4MPEG2 W1234567890123456789012345678901234567890 H8\n",
     "invalid Y4M header: width '123456789012345678901234...' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W123456789012345678901234 H8\n",
     "invalid Y4M header: width '123456789012345678901234' is not 1 to 32768 in plain digits"},
    {"YUV4MPEG2 W8 H\xff'\\\n",
     "invalid Y4M header: height '\\xff\\x27\\x5c' is not 1 to 32768 in plain digits"},
    // Colour spaces the tool does not measure, and names that are not colour spaces.
    {"YUV4MPEG2 W8 H8 Cmono\n", "unsupported Y4M colour space 'mono'"},
    {"YUV4MPEG2 W8 H8 Cmono16\n", "unsupported Y4M colour space 'mono16'"},
    {"YUV4MPEG2 W8 H8 C411\n", "unsupported Y4M colour space '411'"},
    {"YUV4MPEG2 W8 H8 C444alpha\n", "unsupported Y4M colour space '444alpha'"},
    {"YUV4MPEG2 W8 H8 C420p8\n", "unsupported Y4M colour space '420p8'"},
    {"YUV4MPEG2 W8 H8 C420p11\n", "unsupported Y4M colour space '420p11'"},
    {"YUV4MPEG2 W8 H8 C420jpegp10\n", "unsupported Y4M colour space '420jpegp10'"},
    {"YUV4MPEG2 W8 H8 C420P10\n", "unsupported Y4M colour space '420P10'"},
    {"YUV4MPEG2 W8 H8 C\n", "unsupported Y4M colour space ''"},
    // Twice, even the same value.
    {"YUV4MPEG2 W8 H8 W16\n", "invalid Y4M header: width given twice ('8' and '16')"},
    {"YUV4MPEG2 W8 H8 H8\n", "invalid Y4M header: height given twice ('8' and '8')"},
    {"YUV4MPEG2 W8 H8 C444 C420\n",
     "invalid Y4M header: colour space given twice ('444' and '420')"},
    // Unknown letters, lower case included.
    {"YUV4MPEG2 W8 H8 Z1\n", "invalid Y4M header: unknown token 'Z1'"},
    {"YUV4MPEG2 w8 H8\n", "invalid Y4M header: unknown token 'w8'"},
    {"YUV4MPEG2 W8 H8 420\n", "invalid Y4M header: unknown token '420'"},
    // Control bytes: a header written in text mode, bytes that are not text.
    {"YUV4MPEG2 W8 H8\r\n", "invalid Y4M header: carriage return at offset 15"},
    {"YUV4MPEG2 W8\0 H8\n"s, "invalid Y4M header: byte 0x00 at offset 12"},
    {"YUV4MPEG2 W8 H8 X\t1\n", "invalid Y4M header: byte 0x09 at offset 17"},
    {"YUV4MPEG2 W8 H8 X\x7f\n", "invalid Y4M header: byte 0x7f at offset 17"},
    // The first fault in byte order wins.
    {"YUV4MPEG2 Cmono W0\n", "unsupported Y4M colour space 'mono'"},
    {"YUV4MPEG2 W0 Z1 \0\n"s, "invalid Y4M header: width '0' is not 1 to 32768 in plain digits"},
    // Not the signature: the space is part of it.
    {"YUV4MPEG2\n", "not a Y4M stream: it does not begin with 'YUV4MPEG2 '"},
    {"YUV4MPEG W8 H8\n", "not a Y4M stream: it does not begin with 'YUV4MPEG2 '"},
    // Told from the first byte on: an input of one byte that cannot begin it.
    {"X", "not a Y4M stream: it does not begin with 'YUV4MPEG2 '"},
    {"YUV4MPEG3", "not a Y4M stream: it does not begin with 'YUV4MPEG2 '"},
};

}  // namespace

// Every accepted layout name, at every depth.
TEST(Y4mHeader, EveryColourSpaceAndDepth)
{
    const struct {
        const char* name;
        Chroma chroma;
    } bases[] = {{"420", C420}, {"422", C422}, {"444", C444}};
    for (const auto& base : bases) {
        for (int32_t depth : {9, 10, 12, 14, 16}) {
            const std::string text = "YUV4MPEG2 W7 H5 C" + std::string(base.name) + "p" +
                                     std::to_string(depth) + "\n";
            const Y4mHeaderResult r = header(text);
            ASSERT_EQ(r.status, Y4mStatus::complete) << text << r.reason;
            EXPECT_EQ(r.layout.chroma, base.chroma) << text;
            EXPECT_EQ(r.layout.depth, depth) << text;
            EXPECT_EQ(r.layout.width, 7);
            EXPECT_EQ(r.layout.height, 5);
        }
    }
}

// Real and edge headers, each followed by the first frame's bytes, which are not looked at.
TEST(Y4mHeader, ValidHeaders)
{
    for (const Valid& v : VALID) {
        const Y4mHeaderResult r = header(v.text + "FRAME\n\x10\x51\x91\0"s);
        ASSERT_EQ(r.status, Y4mStatus::complete) << v.text << r.reason;
        EXPECT_EQ(r.length, v.text.size()) << v.text;
        EXPECT_EQ(r.layout.width, v.width) << v.text;
        EXPECT_EQ(r.layout.height, v.height) << v.text;
        EXPECT_EQ(r.layout.chroma, v.chroma) << v.text;
        EXPECT_EQ(r.layout.depth, v.depth) << v.text;
        EXPECT_STREQ(r.reason, "") << v.text;
    }
}

// An odd size gives chroma planes rounded up: 7 x 5 in 4:2:0 is 35 + 2 x (4 x 3) samples.
TEST(Y4mHeader, OddSizeMakesRoundedUpChromaPlanes)
{
    const Y4mLayout l = header("YUV4MPEG2 W7 H5 C420p10\n").layout;
    const FrameFormat f = make_format(l.width, l.height, l.chroma, l.depth, PeakKind::full);
    EXPECT_EQ(f.planes[1].width, 4);
    EXPECT_EQ(f.planes[1].height, 3);
    EXPECT_EQ(f.frame_bytes, 2u * (35 + 2 * 12));
}

TEST(Y4mHeader, InvalidHeaders)
{
    for (const Invalid& c : INVALID) {
        const Y4mHeaderResult r = header(c.text);
        EXPECT_EQ(r.status, Y4mStatus::invalid) << c.text;
        EXPECT_STREQ(r.reason, c.reason) << c.text;
        EXPECT_TRUE(printable_line(r.reason)) << r.reason;
    }
}

// A token's first letter says what it is: frame rate F, interlacing I, aspect A and an
// extension X are taken and not looked at; W, H and C are the size and colour space (here
// given twice); any other byte, a lower-case letter among them, is an unknown token.
TEST(Y4mHeader, EveryTokenLetter)
{
    for (int b = 0x21; b <= 0xff; b++) {
        const std::string text = "YUV4MPEG2 W8 H8 C420jpeg "s + char(b) + "1\n";
        const Y4mHeaderResult r = header(text);
        const bool taken = strchr("FIAX", b) != nullptr;
        EXPECT_EQ(r.status, taken ? Y4mStatus::complete : Y4mStatus::invalid) << b;
        if (!taken && !strchr("WHC", b) && b < 0x7f) {  // (0x7f is refused as a byte)
            char shown[8];
            snprintf(shown, sizeof shown, b == '\'' || b == '\\' ? "\\x%02x" : "%c", b);
            EXPECT_EQ(std::string(r.reason),
                      "invalid Y4M header: unknown token '" + std::string(shown) + "1'")
                << b;
        }
    }
}

// Until the line feed comes, a header is incomplete, and the reason says what the end of the
// input there means; a fault already seen is reported without waiting for the line feed.
TEST(Y4mHeader, IncompleteUntilTheLineFeed)
{
    const char* const CUT = "invalid Y4M header: the input ends before its line feed";
    for (const char* text : {"", "Y", "YUV4MPEG2", "YUV4MPEG2 ", "YUV4MPEG2 W8 H8",
                             "YUV4MPEG2 W8 H8 ", "YUV4MPEG2 W8 Cmono", "YUV4MPEG2 W0"}) {
        const Y4mHeaderResult r = header(text);
        EXPECT_EQ(r.status, Y4mStatus::incomplete) << text;
        EXPECT_STREQ(r.reason, CUT) << text;
    }
    EXPECT_STREQ(header("YUV4MPEG2 W8 Cmono ").reason, "unsupported Y4M colour space 'mono'");
    EXPECT_EQ(header("YUV4MPEG2 W8 H8\r").status, Y4mStatus::invalid);
    EXPECT_EQ(header("YUV5").status, Y4mStatus::invalid);
}

// Given one byte more at a time, as from a pipe, every header of the tables is incomplete up to
// the byte that decides it, then gets the answer of the whole header and keeps it.
TEST(Y4mHeader, OneByteAtATime)
{
    std::vector<std::string> texts;
    for (const Valid& v : VALID)
        texts.push_back(v.text);
    for (const Invalid& c : INVALID)
        texts.push_back(c.text);
    for (const std::string& text : texts) {
        const Y4mHeaderResult whole = header(text);
        bool decided = false;
        for (size_t n = 0; n <= text.size(); n++) {
            const Y4mHeaderResult r = header(text, n);
            if (r.status == Y4mStatus::incomplete) {
                EXPECT_FALSE(decided) << "incomplete again at " << n << ": " << text;
                continue;
            }
            decided = true;
            EXPECT_TRUE(same(r, whole)) << "at " << n << " of " << text << ": "
                                        << status_name(r.status) << " " << r.reason;
        }
        // A valid header is decided only by its line feed.
        if (whole.status == Y4mStatus::complete) {
            EXPECT_EQ(header(text, text.size() - 1).status, Y4mStatus::incomplete) << text;
        }
    }
}

// The header, line feed included, is Y4M_LINE_MAX bytes at most; no more is looked at.
TEST(Y4mHeader, LengthBound)
{
    const std::string start = "YUV4MPEG2 W8 H8 X";
    const std::string longest = start + std::string(Y4M_LINE_MAX - start.size() - 1, 'x') + "\n";
    ASSERT_EQ(longest.size(), Y4M_LINE_MAX);
    EXPECT_EQ(header(longest).status, Y4mStatus::complete);
    EXPECT_EQ(header(longest).length, Y4M_LINE_MAX);

    const std::string too_long = start + std::string(Y4M_LINE_MAX - start.size(), 'x') + "\n";
    const char* const NO_LF = "invalid Y4M header: no line feed in its first 4096 bytes";
    EXPECT_STREQ(header(too_long).reason, NO_LF);
    EXPECT_EQ(header(too_long).status, Y4mStatus::invalid);
    // Decided at the bound, whatever follows; one byte short of it, still incomplete.
    EXPECT_STREQ(header(too_long, Y4M_LINE_MAX).reason, NO_LF);
    EXPECT_EQ(header(too_long, Y4M_LINE_MAX - 1).status, Y4mStatus::incomplete);
    EXPECT_STREQ(header(too_long + std::string(1 << 20, 'y')).reason, NO_LF);
}

TEST(Y4mFrameLine, Lines)
{
    const char* const CUT = "invalid Y4M frame header: the input ends before its line feed";
    const std::string params = "FRAME " + std::string(Y4M_LINE_MAX - 7, 'x') + "\n";
    const struct {
        std::string text;
        Y4mStatus status;
        size_t length;
        const char* reason;
    } cases[] = {
        {"FRAME\n", Y4mStatus::complete, 6, ""},
        // The planes that follow are not looked at.
        {"FRAME\nFRAMES\0\xff"s, Y4mStatus::complete, 6, ""},
        {"FRAME Ip XFOO=1\n\x80\x80", Y4mStatus::complete, 16, ""},
        {"FRAME \n", Y4mStatus::complete, 7, ""},
        {params, Y4mStatus::complete, Y4M_LINE_MAX, ""},
        {params.substr(0, Y4M_LINE_MAX - 1) + "x\n", Y4mStatus::invalid, 0,
         "invalid Y4M frame header: no line feed in its first 4096 bytes"},
        // Decided at the bound itself, without a byte more.
        {params.substr(0, Y4M_LINE_MAX - 1) + "x", Y4mStatus::invalid, 0,
         "invalid Y4M frame header: no line feed in its first 4096 bytes"},
        // Shown up to the first wrong byte.
        {"FRAMES\n", Y4mStatus::invalid, 0, "invalid Y4M frame header: it begins 'FRAMES'"},
        {"FRAM\n", Y4mStatus::invalid, 0, "invalid Y4M frame header: it begins 'FRAM\\x0a'"},
        {"frame\n", Y4mStatus::invalid, 0, "invalid Y4M frame header: it begins 'f'"},
        {"\x80\x80\x80\x80\x80\x80", Y4mStatus::invalid, 0,
         "invalid Y4M frame header: it begins '\\x80'"},
        {"FRAME\r\n", Y4mStatus::invalid, 0, "invalid Y4M frame header: carriage return at offset 5"},
        {"FRAME I\0\n"s, Y4mStatus::invalid, 0, "invalid Y4M frame header: byte 0x00 at offset 7"},
        // Cut off: the reason is for an input that ends there.
        {"", Y4mStatus::incomplete, 0, CUT},
        {"FRAM", Y4mStatus::incomplete, 0, CUT},
        {"FRAME", Y4mStatus::incomplete, 0, CUT},
        {"FRAME Ip", Y4mStatus::incomplete, 0, CUT},
        {params.substr(0, Y4M_LINE_MAX - 1), Y4mStatus::incomplete, 0, CUT},
    };
    for (const auto& c : cases) {
        const Y4mFrameLineResult whole = frame_line(c.text);
        EXPECT_EQ(whole.status, c.status) << c.text;
        EXPECT_EQ(whole.length, c.length) << c.text;
        EXPECT_STREQ(whole.reason, c.reason) << c.text;
        // One byte more at a time: incomplete until decided, then the same answer, and never
        // a line longer than the bytes given.
        for (size_t n = 0; n < c.text.size(); n++) {
            const Y4mFrameLineResult r = frame_line(c.text, n);
            EXPECT_LE(r.length, n) << "at " << n << " of " << c.text;
            if (r.status != Y4mStatus::incomplete) {
                EXPECT_EQ(r.status, whole.status) << "at " << n << " of " << c.text;
                EXPECT_EQ(r.length, whole.length) << "at " << n << " of " << c.text;
                EXPECT_STREQ(r.reason, whole.reason) << "at " << n << " of " << c.text;
            }
        }
    }
}

// A reason shows a byte as it is only inside 0x20..0x7e, and not the quote or the backslash,
// which delimit it: each edge of that range and of the escapes, in a FRAME line's first wrong
// byte (after "FR", so the bytes before it are shown too) and in a header's width value.
TEST(Y4mReason, EscapesAtTheirEdges)
{
    const struct {
        uint8_t byte;
        const char* shown;
    } cases[] = {
        {0x00, "\\x00"}, {0x1f, "\\x1f"}, {0x20, " "},     {0x21, "!"},     {0x26, "&"},
        {0x27, "\\x27"}, {0x28, "("},     {0x5b, "["},     {0x5c, "\\x5c"}, {0x5d, "]"},
        {0x7e, "~"},     {0x7f, "\\x7f"}, {0x80, "\\x80"}, {0xff, "\\xff"},
    };
    for (const auto& c : cases) {
        const std::string line = "FR" + std::string(1, char(c.byte)) + "ME\n";
        const Y4mFrameLineResult r = frame_line(line);
        EXPECT_EQ(r.status, Y4mStatus::invalid) << int(c.byte);
        EXPECT_EQ(std::string(r.reason),
                  "invalid Y4M frame header: it begins 'FR" + std::string(c.shown) + "'")
            << int(c.byte);
        EXPECT_TRUE(printable_line(r.reason)) << int(c.byte);
        // A width holds no space or control byte: those end the token or the header first.
        if (c.byte <= 0x20 || c.byte == 0x7f)
            continue;
        const Y4mHeaderResult h = header("YUV4MPEG2 W1" + std::string(1, char(c.byte)) + " H8\n");
        EXPECT_EQ(std::string(h.reason), "invalid Y4M header: width '1" + std::string(c.shown) +
                                             "' is not 1 to 32768 in plain digits")
            << int(c.byte);
    }
}

// Control bytes are 0x00..0x1f and 0x7f: the bytes on either side of each edge, in an X token
// of a header and in a FRAME line's parameters, where any other byte is allowed.
TEST(Y4mReason, ControlBytesAtTheirEdges)
{
    const struct {
        uint8_t byte;
        bool control;
    } cases[] = {{0x00, true},  {0x01, true},  {0x1f, true}, {0x21, false},
                 {0x7e, false}, {0x7f, true},  {0x80, false}, {0xff, false}};
    for (const auto& c : cases) {
        const std::string b(1, char(c.byte));
        char expected[64];
        snprintf(expected, sizeof expected, "byte 0x%02x at offset ", c.byte);
        const Y4mHeaderResult h = header("YUV4MPEG2 W8 H8 X" + b + "\n");
        EXPECT_EQ(h.status, c.control ? Y4mStatus::invalid : Y4mStatus::complete) << int(c.byte);
        const Y4mFrameLineResult f = frame_line("FRAME X" + b + "\n");
        EXPECT_EQ(f.status, c.control ? Y4mStatus::invalid : Y4mStatus::complete) << int(c.byte);
        if (c.control) {
            EXPECT_EQ(std::string(h.reason), "invalid Y4M header: " + std::string(expected) + "17");
            EXPECT_EQ(std::string(f.reason),
                      "invalid Y4M frame header: " + std::string(expected) + "7");
        }
    }
}
