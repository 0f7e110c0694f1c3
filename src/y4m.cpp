// Y4M stream headers and FRAME lines: the token rules, the layout table and the reason texts.
#include "y4m.h"

#include <cstdio>
#include <cstring>

namespace {

// A value quoted in a reason: 24 bytes at most, 4 characters each once escaped, then "...".
constexpr size_t QUOTE_BYTES = 24;
constexpr size_t QUOTE_SIZE = QUOTE_BYTES * 4 + 3 + 1;

// The bytes as printable ASCII: the quote, the backslash and every byte outside 0x20..0x7e
// written \xHH, so that a reason is one plain line whatever the input holds.
void quote(const uint8_t* p, size_t n, char (&out)[QUOTE_SIZE])
{
    static const char HEX[] = "0123456789abcdef";
    size_t o = 0;
    for (size_t i = 0; i < n && i < QUOTE_BYTES; i++) {
        const uint8_t b = p[i];
        if (b >= 0x20 && b < 0x7f && b != '\'' && b != '\\') {
            out[o++] = char(b);
        } else {
            out[o++] = '\\';
            out[o++] = 'x';
            out[o++] = HEX[b >> 4];
            out[o++] = HEX[b & 15];
        }
    }
    if (n > QUOTE_BYTES) {
        memcpy(out + o, "...", 3);
        o += 3;
    }
    out[o] = '\0';
}

bool is_control(uint8_t b)
{
    return b < 0x20 || b == 0x7f;
}

// "carriage return at offset 43" or "byte 0x00 at offset 14" (offsets from the start of the
// line, below Y4M_LINE_MAX), after the given prefix.
void control_reason(char (&reason)[Y4M_REASON_SIZE], const char* prefix, uint8_t b, size_t at)
{
    if (b == '\r')
        snprintf(reason, sizeof reason, "%s: carriage return at offset %u", prefix,
                 unsigned(at));
    else
        snprintf(reason, sizeof reason, "%s: byte 0x%02x at offset %u", prefix,
                 unsigned(b), unsigned(at));
}

const char* const HEADER = "invalid Y4M header";
const char* const FRAME_HEADER = "invalid Y4M frame header";

struct ChromaName {
    const char* name;
    Chroma chroma;
    int32_t depth;
};

// Every accepted C value. The 4:2:0 names at 8 bits differ only in where the chroma samples
// sit, which no measure here depends on.
constexpr ChromaName CHROMA_NAMES[] = {
    {"420jpeg", Chroma::yuv420, 8},  {"420mpeg2", Chroma::yuv420, 8},
    {"420paldv", Chroma::yuv420, 8}, {"420", Chroma::yuv420, 8},
    {"420p9", Chroma::yuv420, 9},    {"420p10", Chroma::yuv420, 10},
    {"420p12", Chroma::yuv420, 12},  {"420p14", Chroma::yuv420, 14},
    {"420p16", Chroma::yuv420, 16},  {"422", Chroma::yuv422, 8},
    {"422p9", Chroma::yuv422, 9},    {"422p10", Chroma::yuv422, 10},
    {"422p12", Chroma::yuv422, 12},  {"422p14", Chroma::yuv422, 14},
    {"422p16", Chroma::yuv422, 16},  {"444", Chroma::yuv444, 8},
    {"444p9", Chroma::yuv444, 9},    {"444p10", Chroma::yuv444, 10},
    {"444p12", Chroma::yuv444, 12},  {"444p14", Chroma::yuv444, 14},
    {"444p16", Chroma::yuv444, 16},
};

// A W, H or C token's value, once seen.
struct Value {
    const uint8_t* text;  // null until the token is seen
    size_t length;
};

// A width or height: 1 to MAX_DIMENSION in plain digits. At most 5 digits are looked at, so a
// value of any length is refused without overflow.
bool dimension(const Value& v, int32_t& out)
{
    if (v.length == 0 || v.length > 5 || v.text[0] == '0')
        return false;
    int32_t n = 0;
    for (size_t i = 0; i < v.length; i++) {
        if (v.text[i] < '0' || v.text[i] > '9')
            return false;
        n = n * 10 + (v.text[i] - '0');
    }
    out = n;
    return n <= MAX_DIMENSION;
}

// Judges one complete token; false with the reason written when it is refused.
bool read_token(const uint8_t* token, size_t length, Value& width, Value& height, Value& chroma,
                Y4mLayout& layout, char (&reason)[Y4M_REASON_SIZE])
{
    char shown[QUOTE_SIZE];
    const Value value{token + 1, length - 1};
    Value* slot = nullptr;
    const char* what = nullptr;
    switch (token[0]) {
    case 'W':
        slot = &width;
        what = "width";
        break;
    case 'H':
        slot = &height;
        what = "height";
        break;
    case 'C':
        slot = &chroma;
        what = "colour space";
        break;
    case 'F':
    case 'I':
    case 'A':
    case 'X':
        return true;
    default:
        quote(token, length, shown);
        snprintf(reason, sizeof reason, "%s: unknown token '%s'", HEADER, shown);
        return false;
    }
    if (slot->text) {
        char first[QUOTE_SIZE];
        quote(slot->text, slot->length, first);
        quote(value.text, value.length, shown);
        snprintf(reason, sizeof reason, "%s: %s given twice ('%s' and '%s')", HEADER, what,
                 first, shown);
        return false;
    }
    *slot = value;
    if (slot == &chroma) {
        for (const ChromaName& c : CHROMA_NAMES) {
            if (strlen(c.name) == value.length && memcmp(c.name, value.text, value.length) == 0) {
                layout.chroma = c.chroma;
                layout.depth = c.depth;
                return true;
            }
        }
        quote(value.text, value.length, shown);
        snprintf(reason, sizeof reason, "unsupported Y4M colour space '%s'", shown);
        return false;
    }
    if (dimension(value, slot == &width ? layout.width : layout.height))
        return true;
    quote(value.text, value.length, shown);
    snprintf(reason, sizeof reason, "%s: %s '%s' is not 1 to %d in plain digits", HEADER, what,
             shown, int(MAX_DIMENSION));
    return false;
}

template <typename Result>
Result invalid(Result& r)
{
    r.status = Y4mStatus::invalid;
    return r;
}

}  // namespace

Y4mHeaderResult parse_y4m_header(const uint8_t* data, size_t size)
{
    Y4mHeaderResult r{};
    const size_t limit = size < Y4M_LINE_MAX ? size : Y4M_LINE_MAX;
    const size_t signature = limit < Y4M_SIGNATURE_BYTES ? limit : Y4M_SIGNATURE_BYTES;
    if (signature > 0 && memcmp(data, Y4M_SIGNATURE, signature) != 0) {
        snprintf(r.reason, sizeof r.reason, "not a Y4M stream: it does not begin with '%s'",
                 Y4M_SIGNATURE);
        return invalid(r);
    }
    Value width{}, height{}, chroma{};
    Y4mLayout layout{0, 0, Chroma::yuv420, 8};
    size_t start = Y4M_SIGNATURE_BYTES;  // of the token being read
    for (size_t i = start; i < limit; i++) {
        const uint8_t b = data[i];
        if (b != ' ' && b != '\n') {
            if (is_control(b)) {
                control_reason(r.reason, HEADER, b, i);
                return invalid(r);
            }
            continue;
        }
        if (i > start && !read_token(data + start, i - start, width, height, chroma, layout,
                                     r.reason))
            return invalid(r);
        start = i + 1;
        if (b == '\n') {
            if (!width.text || !height.text) {
                snprintf(r.reason, sizeof r.reason, "%s: no %s", HEADER,
                         !width.text ? "width" : "height");
                return invalid(r);
            }
            r.status = Y4mStatus::complete;
            r.length = i + 1;
            r.layout = layout;
            return r;
        }
    }
    if (limit == Y4M_LINE_MAX) {
        snprintf(r.reason, sizeof r.reason, "%s: no line feed in its first %u bytes", HEADER,
                 unsigned(Y4M_LINE_MAX));
        return invalid(r);
    }
    snprintf(r.reason, sizeof r.reason, "%s: the input ends before its line feed", HEADER);
    r.status = Y4mStatus::incomplete;
    return r;
}

Y4mFrameLineResult parse_y4m_frame_line(const uint8_t* data, size_t size)
{
    Y4mFrameLineResult r{};
    // The line of nearly every frame, checked first.
    if (size >= 6 && memcmp(data, "FRAME\n", 6) == 0) {
        r.status = Y4mStatus::complete;
        r.length = 6;
        return r;
    }
    const size_t limit = size < Y4M_LINE_MAX ? size : Y4M_LINE_MAX;
    for (size_t i = 0; i < limit; i++) {
        const uint8_t b = data[i];
        if (b == '\n' && i >= 5) {
            r.status = Y4mStatus::complete;
            r.length = i + 1;
            return r;
        }
        // "FRAME", a space, then parameters of any byte but a control byte.
        if (i < 5 ? b == uint8_t("FRAME"[i]) : i == 5 ? b == ' ' : !is_control(b))
            continue;
        if (i >= 5 && is_control(b)) {
            control_reason(r.reason, FRAME_HEADER, b, i);
        } else {
            // The bytes up to the first wrong one: what follows may not be there yet, and the
            // answer must not change when it comes.
            char shown[QUOTE_SIZE];
            quote(data, i + 1, shown);
            snprintf(r.reason, sizeof r.reason, "%s: it begins '%s'", FRAME_HEADER, shown);
        }
        return invalid(r);
    }
    if (limit == Y4M_LINE_MAX) {
        snprintf(r.reason, sizeof r.reason, "%s: no line feed in its first %u bytes",
                 FRAME_HEADER, unsigned(Y4M_LINE_MAX));
        return invalid(r);
    }
    snprintf(r.reason, sizeof r.reason, "%s: the input ends before its line feed",
             FRAME_HEADER);
    r.status = Y4mStatus::incomplete;
    return r;
}
