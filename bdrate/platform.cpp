// Files by UTF-8 name, standard output in binary mode, and the wide command line on Windows.
#include "platform.h"

#include <cstdint>
#include <cstdio>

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

// Encodes a code point as 1 to 4 UTF-8 bytes: the lead byte marks the length, and each
// continuation byte carries 6 bits. Example: U+00E9 gives 0xC3 0xA9. Only the Windows code calls
// it, hence maybe_unused.
[[maybe_unused]] void put_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
        return;
    }
    if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
    } else {
        if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
        }
        out += char(0x80 | (cp >> 6 & 0x3F));
    }
    out += char(0x80 | (cp & 0x3F));
}

#ifdef _WIN32
// UTF-8 to UTF-16; false for bytes that are not UTF-8, which cannot name a Windows file.
bool wide_path(const char* path, std::wstring& wide)
{
    const auto* s = reinterpret_cast<const unsigned char*>(path);
    while (*s != 0) {
        uint32_t cp = *s++;
        // The lead byte gives how many continuation bytes follow and which of its bits carry the
        // value. Each continuation must match 10xxxxxx, so a string ending in mid-character fails
        // too, since the terminating zero does not match.
        const int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        cp &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
        for (int k = 0; k < more; k++) {
            if ((*s & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (*s++ & 0x3Fu);
        }
        // Code points above U+FFFF become a surrogate pair. Example: U+1F600 gives 0xD83D then
        // 0xDE00.
        if (cp >= 0x10000) {
            wide += wchar_t(0xD800 + ((cp - 0x10000) >> 10));
            wide += wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += wchar_t(cp);
        }
    }
    return true;
}
#endif

// Binary modes on both branches, so bytes pass unchanged; on Windows a name that is not UTF-8
// fails the same way as a file that cannot be opened.
std::FILE* open_file(const char* path, bool write)
{
#ifdef _WIN32
    std::wstring wide;
    if (!wide_path(path, wide))
        return nullptr;
    return _wfopen(wide.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path, write ? "wb" : "rb");
#endif
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int wide_argc = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    if (!wide_argv)
        return {};
    std::vector<std::string> args;
    for (int i = 0; i < wide_argc; i++) {
        std::string arg;
        for (const wchar_t* w = wide_argv[i]; *w != 0; w++) {
            uint32_t cp = uint32_t(*w);
            // A high surrogate followed by a low one forms one code point; w[1] is at worst the
            // terminating zero, so the look-ahead stays inside the string.
            if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(w[1]) - 0xDC00);
                w++;
            } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            put_utf8(arg, cp);
        }
        args.push_back(arg);
    }
    // The array from CommandLineToArgvW is freed with LocalFree once its strings have been copied.
    LocalFree(wide_argv);
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

void prepare_streams()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool read_whole_file(const char* path, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = open_file(path, false);
    if (file == nullptr)
        return false;
    char buffer[1 << 16];
    size_t n;
    // Reads 64 KiB blocks until fread returns 0, then uses ferror to tell a read error from the
    // end of the file.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool write_whole_file(const char* path, const std::string& bytes)
{
    std::FILE* file = open_file(path, true);
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is called even after a short write, and its result counts as well, since buffered
    // data can fail to reach the file only at close.
    return (std::fclose(file) == 0) && written;
}
