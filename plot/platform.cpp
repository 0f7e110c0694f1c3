// Standard streams, opening files by UTF-8 name, and the wide command line on Windows.
#include "platform.h"

#include <cstdint>

#include "utf8.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Builds one UTF-8 string per argument; with a 16-bit wchar_t a high and low surrogate join into
// one code point, e.g. 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
[[maybe_unused]] std::vector<std::string> utf8_from_wide(int argc, const wchar_t* const* wargv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) {
        std::string arg;
        for (const wchar_t* w = wargv[i]; *w != 0; w++) {
            uint32_t cp = uint32_t(*w);
            if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 &&
                w[1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(w[1]) - 0xDC00);
                // Steps past the low half, which the pair has already used.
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

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int wide_argc = 0;
    // Re-reads the process's own command line instead of the given arguments; the array it returns
    // has to be released with LocalFree.
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    // If the command line cannot be split, the result is an empty vector.
    if (!wide_argv)
        return {};
    std::vector<std::string> args = utf8_from_wide(wide_argc, wide_argv);
    LocalFree(wide_argv);
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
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
        // The lead byte sets how many continuation bytes follow, e.g. C3 A9 gives more = 1, cp =
        // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        cp = more == 3 ? cp & 0x07 : more == 2 ? cp & 0x0F : more == 1 ? cp & 0x1F : cp;
        s++;
        for (; more > 0; more--) {
            // A zero terminator also fails this test, so a cut-off sequence returns null before
            // reading past the end.
            if ((*s & 0xC0) != 0x80)
                return nullptr;
            cp = cp << 6 | (*s++ & 0x3F);
        }
        // Code points above the BMP are split into a UTF-16 surrogate pair.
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
