// Escaping of the names that come from the inputs, for each output.
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i] (2 to 4), or 0. Overlong forms, surrogates
// and code points past U+10FFFF are not valid; for XML neither are U+FFFE and U+FFFF.
size_t utf8_length(std::string_view s, size_t i, bool xml)
{
    // A position past the end reads as 0, and 0 passes neither the lead-byte test nor the
    // continuation-byte test.
    const auto byte = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
    const uint8_t b = byte(i);
    size_t length = 0;
    uint32_t cp = 0;
    // Lead bytes 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms,
    // and 0xF5 and above would give code points past U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07u;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; k++) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i + k) & 0x3Fu);
    }
    // SMALLEST[length] is the least code point that needs that many bytes. For example, E0 80 80
    // decodes to 0, which is below 0x800, so it is rejected as overlong.
    static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < SMALLEST[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
        (xml && (cp == 0xFFFE || cp == 0xFFFF)))
        return 0;
    return length;
}

std::string hex_escape(const char* form, uint8_t b)
{
    char text[16];
    std::snprintf(text, sizeof text, form, unsigned(b));
    return text;
}

}  // namespace

std::string xml_escaped(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b < 0x80) {
            switch (b) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Control bytes and DEL become four visible characters. For example, a tab (0x09) is
            // written as \x09.
            default: out += b < 0x20 || b == 0x7F ? hex_escape("\\x%02X", b) : std::string(1, char(b));
            }
            i++;
            continue;
        }
        // A byte from 0x80 up is copied only as part of a whole valid sequence. Otherwise that one
        // byte is escaped and the scan resumes at the next byte, so a bad lead byte cannot swallow
        // the bytes after it.
        const size_t n = utf8_length(bytes, i, true);
        if (n == 0) {
            out += hex_escape("\\x%02X", b);
            i++;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string json_string(std::string_view bytes)
{
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        if (b < 0x80) {
            if (b == '"' || b == '\\') {
                out += '\\';
                out += char(b);
            } else if (b < 0x20) {
                out += hex_escape("\\u%04x", b);
            } else {
                out += char(b);
            }
            i++;
            continue;
        }
        const size_t n = utf8_length(bytes, i, false);
        if (n == 0) {
            out += hex_escape("\\udc%02x", b);
            i++;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out + "\"";
}

std::string csv_field(std::string_view bytes)
{
    // A field with none of these four characters is returned as it stands.
    if (bytes.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(bytes);
    std::string out = "\"";
    for (const char c : bytes) {
        // Each quote is doubled inside the surrounding quotes. For example, a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string tsv_cell(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const uint8_t b = uint8_t(c);
        // Tab, CR and LF are escaped along with the other controls, so a cell cannot split a
        // column or a row. Bytes from 0x80 up pass through unchecked.
        if (b < 0x20 || b == 0x7F)
            out += hex_escape("\\x%02X", b);
        else
            out += c;
    }
    return out;
}
