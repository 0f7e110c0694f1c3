// JSON tokens from a report's bytes: white space skipped and lines counted, strings decoded and
// checked, numbers checked against the grammar and kept as text.
#include "json_pull.h"

#include "values.h"
#include "utf8.h"

namespace {

constexpr size_t MAX_NUMBER_CHARS = 64;

// The next byte, or -1 at the end of the input (or when reading failed).
int peek(Input& in)
{
    if (in.pos == in.end && !refill(in))
        return -1;
    return static_cast<unsigned char>(in.buffer[in.pos]);
}

void fail(JsonLexer& l, const char* why)
{
    l.token = JsonToken::error;
    l.why = why;
}

// The end of the input where a token goes on: a read error, or a report cut short.
void fail_at_end(JsonLexer& l, const char* why)
{
    fail(l, l.in->failed ? "" : why);
}

// Four hex digits after "\u".
bool read_hex4(Input& in, uint32_t& value)
{
    value = 0;
    for (int k = 0; k < 4; k++) {
        const int c = peek(in);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
        in.pos++;
    }
    return true;
}

// Copies one UTF-8 sequence whose lead byte is at the front; false when it is not well-formed
// (Unicode's table of well-formed sequences: no overlong form, no surrogate, nothing past
// U+10FFFF).
bool copy_utf8(Input& in, std::string& out)
{
    const int lead = peek(in);
    int more;
    int low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    out += char(lead);
    in.pos++;
    for (int k = 0; k < more; k++) {
        const int c = peek(in);
        if (c < low || c > high)
            return false;
        out += char(c);
        in.pos++;
        low = 0x80;
        high = 0xBF;
    }
    return true;
}

// One escape, after its backslash.
bool read_escape(JsonLexer& l)
{
    Input& in = *l.in;
    const int c = peek(in);
    if (c < 0) {
        fail_at_end(l, "the report ends inside a string");
        return false;
    }
    in.pos++;
    switch (c) {
    case '"': l.text += '"'; return true;
    case '\\': l.text += '\\'; return true;
    case '/': l.text += '/'; return true;
    case 'b': l.text += '\b'; return true;
    case 'f': l.text += '\f'; return true;
    case 'n': l.text += '\n'; return true;
    case 'r': l.text += '\r'; return true;
    case 't': l.text += '\t'; return true;
    case 'u': break;
    default: fail(l, "an unknown escape in a string"); return false;
    }
    uint32_t u;
    if (!read_hex4(in, u)) {
        fail(l, "expected four hexadecimal digits after \\u");
        return false;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
        // Only "\u" and a low surrogate may follow; anything else is refused where it stands.
        uint32_t low = 0;
        bool paired = peek(in) == '\\';
        if (paired) {
            in.pos++;
            paired = peek(in) == 'u';
        }
        if (paired) {
            in.pos++;
            paired = read_hex4(in, low) && low >= 0xDC00 && low <= 0xDFFF;
        }
        if (!paired) {
            fail(l, "a high surrogate without its low surrogate");
            return false;
        }
        append_utf8(l.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
        l.text += char(u - 0xDC00);  // a byte of a name that is not UTF-8
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
        fail(l, "a low surrogate that stands for no byte");
        return false;
    } else {
        append_utf8(l.text, u);
    }
    return true;
}

void read_string(JsonLexer& l)
{
    Input& in = *l.in;
    in.pos++;  // the opening quote
    l.text.clear();
    for (;;) {
        // Plain ASCII, the bulk of any string, is copied a buffer at a time.
        size_t k = in.pos;
        const char* data = in.buffer.data();
        while (k < in.end && static_cast<unsigned char>(data[k]) >= 0x20 &&
               static_cast<unsigned char>(data[k]) < 0x80 && data[k] != '"' && data[k] != '\\')
            k++;
        l.text.append(data + in.pos, k - in.pos);
        in.pos = k;
        if (l.text.size() > MAX_LINE_BYTES) {
            fail(l, "a string longer than 1048576 bytes");
            return;
        }
        const int c = peek(in);
        if (c < 0) {
            fail_at_end(l, "the report ends inside a string");
            return;
        }
        if (c == '"') {
            in.pos++;
            l.token = JsonToken::string;
            return;
        }
        if (c == '\\') {
            in.pos++;
            if (!read_escape(l))
                return;
        } else if (c < 0x20) {
            fail(l, "a control character inside a string");
            return;
        } else if (c >= 0x80 && !copy_utf8(in, l.text)) {
            fail(l, "a string that is not UTF-8");
            return;
        }
        // Plain ASCII here began a new buffer: the next round copies it.
    }
}

bool is_number_char(int c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

void read_number(JsonLexer& l)
{
    Input& in = *l.in;
    l.text.clear();
    // The characters that may make a number, copied a buffer at a time; the grammar is checked
    // once they are all there.
    while (peek(in) >= 0) {
        size_t k = in.pos;
        while (k < in.end && is_number_char(in.buffer[k]) && l.text.size() + (k - in.pos) <= MAX_NUMBER_CHARS)
            k++;
        l.text.append(in.buffer.data() + in.pos, k - in.pos);
        in.pos = k;
        if (l.text.size() > MAX_NUMBER_CHARS) {
            fail(l, "a number longer than 64 characters");
            return;
        }
        if (k < in.end)
            break;
    }
    if (!is_json_number(l.text)) {
        fail(l, "a malformed number");
        return;
    }
    l.token = JsonToken::number;
}

void read_literal(JsonLexer& l)
{
    Input& in = *l.in;
    std::string word;
    for (int c = peek(in); c >= 'a' && c <= 'z' && word.size() < 5; c = peek(in)) {
        word += char(c);
        in.pos++;
    }
    if (word == "true")
        l.token = JsonToken::literal_true;
    else if (word == "false")
        l.token = JsonToken::literal_false;
    else if (word == "null")
        l.token = JsonToken::literal_null;
    else
        fail(l, "unexpected characters");
}

}  // namespace

void next_token(JsonLexer& l)
{
    Input& in = *l.in;
    int c = peek(in);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        size_t k = in.pos;
        for (; k < in.end; k++) {
            const char b = in.buffer[k];
            if (b != ' ' && b != '\t' && b != '\r' && b != '\n')
                break;
            in.line += b == '\n';
        }
        in.pos = k;
        c = peek(in);
    }
    l.line = in.line;
    switch (c) {
    case -1:
        l.token = JsonToken::end;
        if (in.failed)
            fail(l, "");
        return;
    case '{': l.token = JsonToken::begin_object; break;
    case '}': l.token = JsonToken::end_object; break;
    case '[': l.token = JsonToken::begin_array; break;
    case ']': l.token = JsonToken::end_array; break;
    case ':': l.token = JsonToken::colon; break;
    case ',': l.token = JsonToken::comma; break;
    case '"': read_string(l); return;
    default:
        if (c == '-' || (c >= '0' && c <= '9'))
            read_number(l);
        else if (c >= 'a' && c <= 'z')
            read_literal(l);
        else
            fail(l, "unexpected character");
        return;
    }
    in.pos++;
}
