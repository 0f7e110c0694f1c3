// Random bytes through the Y4M header and FRAME line parsers and the container signatures: no
// crash, no hang, no sanitizer finding, and each contract holds:
// - a complete line ends at its first line feed, within the bytes given and Y4M_LINE_MAX;
// - a complete header's layout is within bounds, so make_format accepts it;
// - an answer other than incomplete stays the same when more bytes follow: the input cut at
//   three places must answer incomplete or as the whole input does;
// - every reason is one line of printable ASCII, empty exactly when the line is complete;
// - identify_input looks no further than the bytes that signature_bytes asks for (given the
//   first SIGNATURE_BYTES) and says y4m exactly for the signature.
// Every cut piece is parsed from a heap copy of exactly its size, so AddressSanitizer sees a
// read past the bytes given. When the input begins with a valid header, the frames after it
// are walked as the input layer walks them: FRAME line, planes, FRAME line, ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format.h"
#include "signature.h"
#include "y4m.h"

namespace {

void fail(const char* what)
{
    fprintf(stderr, "fuzz_y4m: %s\n", what);
    abort();
}

void check_reason(const char* reason, Y4mStatus status)
{
    const size_t n = strnlen(reason, Y4M_REASON_SIZE);
    if (n == Y4M_REASON_SIZE)
        fail("reason not terminated");
    if ((n == 0) != (status == Y4mStatus::complete))
        fail("reason empty for a fault, or given for a complete line");
    for (size_t i = 0; i < n; i++)
        if (reason[i] < 0x20 || reason[i] > 0x7e)
            fail("reason not printable ASCII");
}

// A complete line: its length within the bytes and the bound, its only line feed the last byte.
void check_line(const uint8_t* data, size_t size, size_t length)
{
    if (length == 0 || length > size || length > Y4M_LINE_MAX)
        fail("complete line length out of range");
    if (data[length - 1] != '\n' || memchr(data, '\n', length - 1))
        fail("complete line does not end at its first line feed");
}

Y4mHeaderResult check_header(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> copy(data, data + size);
    const Y4mHeaderResult r = parse_y4m_header(copy.data(), copy.size());
    check_reason(r.reason, r.status);
    if (r.status != Y4mStatus::complete) {
        if (r.length != 0)
            fail("length given for a header that is not complete");
        return r;
    }
    check_line(data, size, r.length);
    if (memcmp(data, Y4M_SIGNATURE, Y4M_SIGNATURE_BYTES) != 0)
        fail("header accepted without the signature");
    const Y4mLayout& l = r.layout;
    if (l.width < 1 || l.width > MAX_DIMENSION || l.height < 1 || l.height > MAX_DIMENSION)
        fail("size out of range");
    if (l.chroma != Chroma::yuv420 && l.chroma != Chroma::yuv422 && l.chroma != Chroma::yuv444)
        fail("chroma out of range");
    if (l.depth != 8 && l.depth != 9 && l.depth != 10 && l.depth != 12 && l.depth != 14 &&
        l.depth != 16)
        fail("depth out of range");
    return r;
}

Y4mFrameLineResult check_frame_line(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> copy(data, data + size);
    const Y4mFrameLineResult r = parse_y4m_frame_line(copy.data(), copy.size());
    check_reason(r.reason, r.status);
    if (r.status == Y4mStatus::complete) {
        check_line(data, size, r.length);
        if (memcmp(data, "FRAME", 5) != 0 || (data[5] != '\n' && data[5] != ' '))
            fail("frame line accepted that is not FRAME");
    } else if (r.length != 0) {
        fail("length given for a frame line that is not complete");
    }
    return r;
}

bool same(const Y4mHeaderResult& a, const Y4mHeaderResult& b)
{
    return a.status == b.status && a.length == b.length && a.layout.width == b.layout.width &&
           a.layout.height == b.layout.height && a.layout.chroma == b.layout.chroma &&
           a.layout.depth == b.layout.depth && strcmp(a.reason, b.reason) == 0;
}

bool same(const Y4mFrameLineResult& a, const Y4mFrameLineResult& b)
{
    return a.status == b.status && a.length == b.length && strcmp(a.reason, b.reason) == 0;
}

void check_signature(const uint8_t* data, size_t size)
{
    const size_t first = size < SIGNATURE_BYTES ? size : SIGNATURE_BYTES;
    const size_t wanted = signature_bytes(data, first);
    if (wanted != SIGNATURE_BYTES && wanted != SIGNATURE_MAX_BYTES)
        fail("signature_bytes asked for another number of bytes");
    const size_t n = size < wanted ? size : wanted;
    const std::vector<uint8_t> copy(data, data + n);
    const InputKind kind = identify_input(copy.data(), copy.size());
    if (kind != identify_input(data, size))
        fail("identify_input looked past the bytes signature_bytes asked for");
    const bool y4m = n >= Y4M_SIGNATURE_BYTES &&
                     memcmp(data, Y4M_SIGNATURE, Y4M_SIGNATURE_BYTES) == 0;
    if ((kind == InputKind::y4m) != y4m)
        fail("y4m told without its signature, or missed");
    const char* reason = container_reason(kind);
    if ((reason == nullptr) != (kind == InputKind::raw || kind == InputKind::y4m))
        fail("reason missing for a container, or given for raw or y4m");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_signature(data, size);

    const Y4mHeaderResult header = check_header(data, size);
    const Y4mFrameLineResult line = check_frame_line(data, size);
    const size_t cuts[3] = {size / 2, size > 0 ? size - 1 : 0,
                            size > 0 ? (size_t(data[0]) * 31 + size) % size : 0};
    for (size_t cut : cuts) {
        const Y4mHeaderResult h = check_header(data, cut);
        if (h.status != Y4mStatus::incomplete && !same(h, header))
            fail("header answer changed when more bytes came");
        if (header.status == Y4mStatus::incomplete && h.status != Y4mStatus::incomplete)
            fail("header decided on fewer bytes but incomplete on more");
        const Y4mFrameLineResult f = check_frame_line(data, cut);
        if (f.status != Y4mStatus::incomplete && !same(f, line))
            fail("frame line answer changed when more bytes came");
    }

    if (header.status != Y4mStatus::complete)
        return 0;
    const Y4mLayout& l = header.layout;
    const FrameFormat format = make_format(l.width, l.height, l.chroma, l.depth, PeakKind::full);
    if (format.frame_bytes == 0 || format.frame_bytes > uint64_t(6) << 30)
        fail("frame size out of range");
    size_t at = header.length;
    while (at < size) {
        const Y4mFrameLineResult f = check_frame_line(data + at, size - at);
        if (f.status != Y4mStatus::complete || format.frame_bytes > size - at - f.length)
            break;
        at += f.length + size_t(format.frame_bytes);
    }
    return 0;
}
