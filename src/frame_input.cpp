// Frames of one input: what its first bytes say, its Y4M header and FRAME lines, the read
// path with the bytes read ahead, and the mapped path's windows, probes and sizes.
#include "frame_input.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of a mapped window, unless a frame needs more. From 2 to 64 MiB the wall time on
// page-cached inputs is the same within noise (README, performance); 8 MiB keeps the two
// inputs' mapped pages at 16 MiB, well inside the 40 MiB the tool allows itself beyond two
// frames.
constexpr uint64_t WINDOW_BYTES = uint64_t(8) << 20;

// Windows of HUGE_PAGE or more start and end on multiples of it in the file, where the file
// allows. Linux places such a mapping at an address of the same alignment, and a file read
// back from disk sits in the page cache in folios of up to 2 MiB, which it then maps with one
// page-table entry each: a fault per 2 MiB instead of one per 64 KiB, and far fewer TLB
// misses. With windows that start at any page, the tool took 1.2 to 1.3 times the limit's
// time on such page cache (README, performance).
constexpr uint64_t HUGE_PAGE = uint64_t(2) << 20;

// The FRAME line that writers put before nearly every frame: what a Y4M file's rest is counted
// in.
constexpr uint64_t BARE_FRAME_LINE = 6;  // "FRAME\n"

uint64_t round_up(uint64_t n, uint64_t step)
{
    return (n + step - 1) / step * step;
}

size_t pending_bytes(const FrameInput& in)
{
    return in.pending_end - in.pending_start;
}

// Reads once more after the pending bytes, moving them to the front first. Returns the bytes
// read: 0 at the end of the input, -1 on a read error (also one met earlier, read ahead).
// Called only while a line is incomplete, which its parser says of fewer than PENDING_BYTES
// bytes: there is always room.
int64_t read_more(FrameInput& in)
{
    if (in.read_failed)
        return -1;
    if (in.eof_seen)
        return 0;
    const size_t have = pending_bytes(in);
    if (in.pending_start > 0) {
        memmove(in.pending, in.pending + in.pending_start, have);
        in.pending_start = 0;
        in.pending_end = have;
    }
    const int64_t got =
        read_some(in.fd, in.pending + in.pending_end, PENDING_BYTES - in.pending_end);
    if (got > 0)
        in.pending_end += size_t(got);
    return got;
}

// n bytes into dst: the pending bytes first, then read(). Returns the bytes obtained, fewer
// than n only at the end of the input, or -1 on a read error.
int64_t fill(FrameInput& in, uint8_t* dst, uint64_t n)
{
    const uint64_t taken = std::min<uint64_t>(pending_bytes(in), n);
    memcpy(dst, in.pending + in.pending_start, size_t(taken));
    in.pending_start += size_t(taken);
    if (taken == n)
        return int64_t(n);
    if (in.read_failed)
        return -1;
    if (in.eof_seen)
        return int64_t(taken);
    const int64_t got = read_frame(in.fd, dst + taken, n - taken);
    return got < 0 ? got : int64_t(taken) + got;
}

// The first bytes of an input, read ahead until there are as many as identify_input needs to
// tell what it is (signature_bytes) or the input ends.
// Each read asks for as much as the pending bytes hold: a pipe gives what it has, and a small
// file comes whole, its frames then taken from here without a read each. A read that fails is
// kept for the first frame: an input whose frames are never asked for (its partner ended
// first) reports nothing, as when nothing was looked at.
void read_first_bytes(FrameInput& in)
{
    while (pending_bytes(in) < signature_bytes(in.pending, pending_bytes(in))) {
        const int64_t got =
            read_some(in.fd, in.pending + in.pending_end, PENDING_BYTES - in.pending_end);
        if (got > 0) {
            in.pending_end += size_t(got);
            continue;
        }
        if (got < 0)
            in.read_failed = true;
        // A terminal or a pipe says its end once: asked again, a terminal would wait for more.
        else if (!in.regular)
            in.eof_seen = true;
        return;
    }
}

// Reads a Y4M stream header from the pending bytes, reading more while it is incomplete.
OpenStatus read_header(FrameInput& in)
{
    for (;;) {
        const Y4mHeaderResult header =
            parse_y4m_header(in.pending + in.pending_start, pending_bytes(in));
        if (header.status == Y4mStatus::complete) {
            in.pending_start += header.length;
            in.layout = header.layout;
            return OpenStatus::opened;
        }
        memcpy(in.reason, header.reason, sizeof in.reason);
        if (header.status == Y4mStatus::invalid)
            return OpenStatus::bad_header;
        const int64_t got = read_more(in);
        if (got < 0)
            return OpenStatus::read_failed;
        if (got == 0)
            return OpenStatus::bad_header;
    }
}

// A regular file of size bytes is mapped from where its frames start when at least
// MAP_MIN_BYTES lie beyond it, and its descriptor put back there; anything else is read. The
// bytes read ahead from there on are let go, and a read ahead that failed with them: the
// mapping holds those bytes, and its pages, or read() after them, say whether they can be read.
bool start_mapping(FrameInput& in, uint64_t size)
{
    uint64_t at = 0;
    if (size < MAP_MIN_BYTES || !input_offset(in.fd, at) || at < pending_bytes(in))
        return false;
    at -= pending_bytes(in);
    if (at > size || size - at < MAP_MIN_BYTES || !mapping_ready() || !seek_input(in.fd, at))
        return false;
    in.offset = at;
    in.known_size = size;
    in.pending_start = in.pending_end = 0;
    in.read_failed = false;
    return true;
}

void unmap_window(FrameInput& in)
{
    unmap_file(in.window, in.window_bytes);
    in.window = nullptr;
    in.window_bytes = 0;
}

// Maps the window so that it holds the need bytes from in.offset (need at most what the file
// held when last looked at beyond it). False when no window can be mapped (no address space
// left, a file system without mmap).
bool window_holds(FrameInput& in, uint64_t need)
{
    if (in.window && in.offset >= in.window_start &&
        in.offset + need <= in.window_start + in.window_bytes)
        return true;
    unmap_window(in);
    const uint64_t page = page_bytes();
    const uint64_t align = in.window_size >= HUGE_PAGE ? std::max(HUGE_PAGE, page) : page;
    const uint64_t start = in.offset / align * align;
    const uint64_t need_end = round_up(in.offset + need, page);
    const uint64_t file_end = round_up(in.known_size, page);  // need_end or beyond
    const uint64_t end =
        std::min(round_up(std::max(start + in.window_size, need_end), align), file_end);
    in.window = map_file(in.fd, start, end - start);
    if (!in.window)
        return false;
    in.window_start = start;
    in.window_bytes = end - start;
    return true;
}

// A FRAME line read under the fault guard.
struct LineRead {
    const uint8_t* at;
    size_t size;
    Y4mFrameLineResult line;
};

void read_line(void* context)
{
    LineRead& r = *static_cast<LineRead*>(context);
    r.line = parse_y4m_frame_line(r.at, r.size);
}

// Points frame at the next frame of a mapped input, in the window or in a new one: for Y4M,
// after its FRAME line, read in the window. False when the bytes that the file held when last
// looked at are used up, or when no window can be mapped; and for a FRAME line that is not
// plainly whole and right in those bytes (cut by the file's end, wrong, or faulting): read()
// then goes on from that line and says what it is. A file cut inside a line reads as zeros
// past the cut, which must not be taken for the file's bytes.
bool window_frame(FrameInput& in, const uint8_t*& frame)
{
    const uint64_t n = in.frame_bytes;
    if (in.known_size < in.offset)
        return false;
    const uint64_t rest = in.known_size - in.offset;
    if (in.kind != InputKind::y4m) {
        if (rest < n || !window_holds(in, n))
            return false;
        frame = in.window + (in.offset - in.window_start);
        in.offset += n;
        return true;
    }
    if (rest == 0 || !window_holds(in, std::min<uint64_t>(rest, Y4M_LINE_MAX + n)))
        return false;
    LineRead r{in.window + (in.offset - in.window_start),
               size_t(std::min<uint64_t>(rest, Y4M_LINE_MAX)), {}};
    const GuardedWindow windows[2] = {{in.window, in.window_bytes}, {nullptr, 0}};
    const uint8_t* const no_probes[2] = {nullptr, nullptr};
    if (!run_guarded(windows, no_probes, read_line, &r).measured ||
        r.line.status != Y4mStatus::complete || rest - r.line.length < n)
        return false;
    frame = r.at + r.line.length;
    in.offset += r.line.length + n;
    return true;
}

// The next frame from the read path. A Y4M frame's line is read from the pending bytes,
// reading more while it is incomplete: an input that ends before the line's first byte has
// ended, one that ends inside it is cut off.
FrameStatus read_path_frame(FrameInput& in, const uint8_t*& frame)
{
    if (in.kind == InputKind::y4m) {
        for (;;) {
            const size_t have = pending_bytes(in);
            const Y4mFrameLineResult line =
                parse_y4m_frame_line(in.pending + in.pending_start, have);
            if (line.status == Y4mStatus::complete) {
                in.pending_start += line.length;
                break;
            }
            if (line.status == Y4mStatus::incomplete) {
                const int64_t got = read_more(in);
                if (got < 0)
                    return FrameStatus::failed;
                if (got > 0)
                    continue;
                if (have == 0) {
                    in.ended = true;
                    return FrameStatus::end;
                }
            }
            memcpy(in.reason, line.reason, sizeof in.reason);
            return FrameStatus::invalid;
        }
    }
    const int64_t got = fill(in, in.buffer, in.frame_bytes);
    if (got < 0)
        return FrameStatus::failed;
    if (uint64_t(got) != in.frame_bytes) {
        in.ended = true;
        in.ended_in_frame = got > 0 || in.kind == InputKind::y4m;
        return FrameStatus::end;
    }
    frame = in.buffer;
    return FrameStatus::whole;
}

// Whether the frame that ends at in.offset is still all in the file: a file cut inside the
// frame's last page reads as zeros past the cut, not as a fault, so only its size can tell.
FrameStatus still_whole(FrameInput& in)
{
    if (!in.mapped)
        return FrameStatus::whole;
    if (!file_size(in.fd, in.known_size))
        return FrameStatus::failed;
    if (in.known_size >= in.offset)
        return FrameStatus::whole;
    in.cut = true;
    return FrameStatus::end;
}

// A byte of the page after the frame that ends at in.offset, when that page is in the window
// and was in the file when last looked at; otherwise null. A cut inside the frame's last page
// leaves no page after it, so reading this byte once the frame is measured proves the frame
// whole without asking the file's size; only the last frame of a window or file needs that.
const uint8_t* probe(const FrameInput& in)
{
    if (!in.mapped || !in.window || in.offset == 0)
        return nullptr;
    const uint64_t page = page_bytes();
    const uint64_t after = (in.offset - 1) / page * page + page;
    if (after >= in.known_size || after >= in.window_start + in.window_bytes)
        return nullptr;
    return in.window + (after - in.window_start);
}

// Moves a raw regular file past up to count whole frames that its size says it holds from
// the next frame on, without reading them; returns how many. Where the system cannot say
// the size or the offset, nothing is jumped and the frames are read instead.
uint64_t jump_frames(FrameInput& in, uint64_t count)
{
    uint64_t size = 0, at = 0;
    if (!file_size(in.fd, size))
        return 0;
    if (in.mapped) {
        at = in.offset;
    } else {
        if (!input_offset(in.fd, at) || at < pending_bytes(in))
            return 0;
        at -= pending_bytes(in);
    }
    const uint64_t jump = size > at ? std::min(count, (size - at) / in.frame_bytes) : 0;
    const uint64_t bytes = jump * in.frame_bytes;  // at most size - at: no overflow
    if (in.mapped) {
        in.offset += bytes;
        in.known_size = size;
    } else if (bytes <= pending_bytes(in)) {
        in.pending_start += size_t(bytes);
    } else {
        if (!seek_input(in.fd, at + bytes))
            return 0;
        // The bytes read ahead lie before the frames now; a read ahead that failed with them
        // says nothing of what read() finds from here.
        in.pending_start = in.pending_end = 0;
        in.read_failed = false;
    }
    return jump;
}

GuardedWindow guarded_window(const FrameInput& in)
{
    return in.mapped ? GuardedWindow{in.window, in.window_bytes} : GuardedWindow{nullptr, 0};
}

}  // namespace

OpenStatus open_frame_input(FrameInput& in, const char* path, const OutputFile& output)
{
    in = FrameInput{};
    in.fd = open_input(path);
    if (in.fd < 0)
        return OpenStatus::failed;
    in.window_size = WINDOW_BYTES;
    FileFacts facts;
    const bool known = file_facts(in.fd, facts);
    in.regular = known && facts.regular;
    if (in.regular && output.regular && facts.device == output.device &&
        facts.inode == output.inode) {
        close_input(in.fd);
        in.fd = -1;
        return OpenStatus::is_output;
    }
    read_first_bytes(in);
    in.kind = identify_input(in.pending, pending_bytes(in));
    OpenStatus status = OpenStatus::opened;
    if (container_reason(in.kind))
        status = OpenStatus::container;
    else if (in.kind == InputKind::y4m)
        status = read_header(in);
    if (status != OpenStatus::opened) {
        close_input(in.fd);
        in.fd = -1;
        return status;
    }
    in.mapped = in.regular && start_mapping(in, facts.size);
    return OpenStatus::opened;
}

void start_frames(FrameInput& in, uint8_t* buffer, uint64_t frame_bytes)
{
    in.buffer = buffer;
    in.frame_bytes = frame_bytes;
}

void close_frame_input(FrameInput& in)
{
    unmap_window(in);
    // A descriptor shared with another process (/dev/fd/N on some systems) is left where the
    // read path would have left it.
    if (in.mapped)
        (void)seek_input(in.fd, in.offset);
    close_input(in.fd);
    in.fd = -1;
}

FrameStatus next_frame(FrameInput& in, const uint8_t*& frame)
{
    if (in.mapped) {
        if (window_frame(in, frame))
            return FrameStatus::whole;
        // From here the input is read, from the frame on, and read() alone says whether there is
        // more: a file that grew since, or whose size is not its content (FUSE with direct I/O,
        // network file systems), gives every frame that read() gives.
        unmap_window(in);
        in.mapped = false;
        if (!seek_input(in.fd, in.offset))
            return FrameStatus::failed;
    }
    return read_path_frame(in, frame);
}

FrameStatus skip_frames(FrameInput& in, uint64_t count)
{
    if (count > 0 && in.kind == InputKind::raw && in.regular)
        count -= jump_frames(in, count);
    for (; count > 0; count--) {
        const uint8_t* frame = nullptr;
        const FrameStatus status = next_frame(in, frame);
        if (status != FrameStatus::whole)
            return status;
    }
    return FrameStatus::whole;
}

FrameStatus measure_in_place(FrameInput& ref, FrameInput& trg, void (*measure)(void*),
                             void* context, const FrameInput** culprit)
{
    if (!ref.mapped && !trg.mapped) {
        measure(context);
        return FrameStatus::whole;
    }
    FrameInput* const inputs[2] = {&ref, &trg};
    const GuardedWindow windows[2] = {guarded_window(ref), guarded_window(trg)};
    const uint8_t* const probes[2] = {probe(ref), probe(trg)};
    const Guarded run = run_guarded(windows, probes, measure, context);
    // After a fault or not, a frame that the file no longer holds whole has ended; a fault on
    // a frame that is still all in the file is a page the system could not read. A frame whose
    // probe was read is whole.
    for (int i = 0; i < 2; i++) {
        if (run.probed[i])
            continue;
        const FrameStatus status = still_whole(*inputs[i]);
        if (status != FrameStatus::whole) {
            *culprit = inputs[i];
            return status;
        }
    }
    if (run.measured)
        return FrameStatus::whole;
    *culprit = inputs[run.faulted];
    return FrameStatus::failed;
}

InputRest rest_of_input(const FrameInput& in)
{
    const InputRest unknown{false, 0, false};
    if (in.ended)
        return InputRest{true, 0, in.ended_in_frame};
    uint64_t size = 0, at = 0;
    if (!in.regular || in.cut || in.frame_bytes == 0 || !file_size(in.fd, size))
        return unknown;
    if (in.mapped) {
        at = in.offset;
    } else {
        if (!input_offset(in.fd, at) || at < pending_bytes(in))
            return unknown;
        at -= pending_bytes(in);
    }
    // A size below what was read is not the file's content (procfs says 0): it tells nothing.
    if (size < at)
        return unknown;
    const uint64_t rest = size - at;
    if (in.kind != InputKind::y4m)
        return InputRest{true, rest / in.frame_bytes, rest % in.frame_bytes != 0};
    const uint64_t step = BARE_FRAME_LINE + in.frame_bytes;
    if (rest % step != 0)
        return unknown;
    return InputRest{true, rest / step, false};
}
