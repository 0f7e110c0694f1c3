// Standard streams, opening files by UTF-8 name, and the wide command line on Windows.
#include "platform.h"

#include <cstdint>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, const wchar_t* const* wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        std::string arg;
        for (const wchar_t* w = wargv[i]; *w != 0; w++) {
            uint32_t cp = uint32_t(*w);
            if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 &&
                w[1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(w[1]) - 0xDC00);
                w++;
            } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
                cp = 0xFFFD;
            }
            append_utf8(arg, cp);
        }
        args.push_back(arg);
    }
    return args;
}

#ifdef _WIN32

void prepare_streams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::FILE* open_report(const char* path)
{
    // UTF-8 to UTF-16; bytes that are not UTF-8 cannot name a Windows file.
    std::wstring wide;
    const auto* s = reinterpret_cast<const unsigned char*>(path);
    while (*s != 0) {
        uint32_t cp = *s;
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        cp = more == 3 ? cp & 0x07 : more == 2 ? cp & 0x0F : more == 1 ? cp & 0x1F : cp;
        s++;
        for (; more > 0; more--) {
            if ((*s & 0xC0) != 0x80)
                return nullptr;
            cp = cp << 6 | (*s++ & 0x3F);
        }
        if (cp >= 0x10000) {
            wide += wchar_t(0xD800 + ((cp - 0x10000) >> 10));
            wide += wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += wchar_t(cp);
        }
    }
    return _wfopen(wide.c_str(), L"rb");
}

#else

void prepare_streams() {}

std::FILE* open_report(const char* path)
{
    return std::fopen(path, "rb");
}

#endif
