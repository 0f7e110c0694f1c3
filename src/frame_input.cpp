// Frames of one input: the read path, and the mapped path's windows, probes and sizes.
#include "frame_input.h"

#include <algorithm>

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

uint64_t round_up(uint64_t n, uint64_t step)
{
    return (n + step - 1) / step * step;
}

// A regular file of size bytes is mapped from the descriptor's current offset when at least
// MAP_MIN_BYTES lie beyond it; anything else is read.
bool start_mapping(FrameInput& in, uint64_t size)
{
    uint64_t at = 0;
    if (size < MAP_MIN_BYTES || !input_offset(in.fd, at) || at > size ||
        size - at < MAP_MIN_BYTES || !mapping_ready())
        return false;
    in.offset = at;
    in.known_size = size;
    return true;
}

void unmap_window(FrameInput& in)
{
    unmap_file(in.window, in.window_bytes);
    in.window = nullptr;
    in.window_bytes = 0;
}

// Points frame at the next frame of a mapped input, in the window or in a new one. False
// when the bytes that the file held when last looked at are used up, or when no window can be
// mapped (no address space left, a file system without mmap).
bool window_frame(FrameInput& in, const uint8_t*& frame)
{
    const uint64_t n = in.frame_bytes;
    if (in.known_size < in.offset || in.known_size - in.offset < n)
        return false;
    if (!in.window || in.offset < in.window_start ||
        in.offset + n > in.window_start + in.window_bytes) {
        unmap_window(in);
        const uint64_t page = page_bytes();
        const uint64_t align = in.window_size >= HUGE_PAGE ? std::max(HUGE_PAGE, page) : page;
        const uint64_t start = in.offset / align * align;
        const uint64_t frame_end = round_up(in.offset + n, page);
        const uint64_t file_end = round_up(in.known_size, page);  // frame_end or beyond
        const uint64_t end =
            std::min(round_up(std::max(start + in.window_size, frame_end), align), file_end);
        in.window = map_file(in.fd, start, end - start);
        if (!in.window)
            return false;
        in.window_start = start;
        in.window_bytes = end - start;
    }
    frame = in.window + (in.offset - in.window_start);
    in.offset += n;
    return true;
}

// Whether the frame that ends at in.offset is still all in the file: a file cut inside the
// frame's last page reads as zeros past the cut, not as a fault, so only its size can tell.
FrameStatus still_whole(FrameInput& in)
{
    if (!in.mapped)
        return FrameStatus::whole;
    if (!file_size(in.fd, in.known_size))
        return FrameStatus::failed;
    return in.known_size >= in.offset ? FrameStatus::whole : FrameStatus::end;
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

GuardedWindow guarded_window(const FrameInput& in)
{
    return in.mapped ? GuardedWindow{in.window, in.window_bytes} : GuardedWindow{nullptr, 0};
}

}  // namespace

OpenStatus open_frame_input(FrameInput& in, const char* path, uint8_t* buffer, uint64_t frame_bytes,
                            const OutputFile& output)
{
    in = FrameInput{};
    in.fd = open_input(path);
    if (in.fd < 0)
        return OpenStatus::failed;
    in.buffer = buffer;
    in.frame_bytes = frame_bytes;
    in.window_size = WINDOW_BYTES;
    FileFacts facts;
    const bool known = file_facts(in.fd, facts);
    if (known && facts.regular && output.regular && facts.device == output.device &&
        facts.inode == output.inode) {
        close_input(in.fd);
        in.fd = -1;
        return OpenStatus::is_output;
    }
    in.mapped = known && facts.regular && start_mapping(in, facts.size);
    return OpenStatus::opened;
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
    const int64_t got = read_frame(in.fd, in.buffer, in.frame_bytes);
    if (got < 0)
        return FrameStatus::failed;
    if (uint64_t(got) != in.frame_bytes)
        return FrameStatus::end;
    frame = in.buffer;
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
