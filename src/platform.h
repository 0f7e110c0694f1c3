// Everything that differs between operating systems, behind a few plain functions: the
// standard streams and the command line at start-up, opening and reading files, what the
// system says of a file, mapping a file and surviving its faults, the frame buffer. No other
// file of the tool tests for an operating system.
#pragma once

#include <cstdint>
#include <cstdio>

// Prepares the process before anything is opened or written:
// - descriptors 0, 1 and 2 are made to exist (POSIX), so that no input file the tool opens
//   takes one of those numbers: a closed standard input then reads as empty and a closed
//   standard output or error still fails every write;
// - standard output and standard error pass bytes unchanged (no CRLF on Windows);
// - on Windows, argv is replaced by the wide command line converted to UTF-8, so that any
//   Unicode path reaches the tool, is opened and is printed as UTF-8.
// False when the process cannot be made safe to run; the caller then ends with status 1.
bool start_process(int& argc, char**& argv);

// Flushes and closes standard output, so that a write error that the system reports only
// when the file is closed (NFS, quotas, FUSE) is seen. False when anything written to
// standard output was lost.
bool close_stdout();

// Allocates the buffer that frames are read into, without touching its pages: a frame size
// near the 3 GiB limit with small files costs only the pages the reads fill. Buffers of 2 MiB
// and more are aligned for transparent huge pages and asked to use them where the system has
// them, which makes both the read() copies and the measuring pass cheaper (fewer TLB misses).
// Null when the buffer does not fit the address space or the memory. Release with
// free_frame_buffer.
uint8_t* alloc_frame_buffer(uint64_t bytes);
void free_frame_buffer(uint8_t* buffer);

// The bytes that alloc_frame_buffer asks for to hold bytes: as many below 2 MiB; from there on
// rounded up to a whole number of 2 MiB huge pages, so that the last one is the buffer's own
// (bytes up to half the address space, all that alloc_frame_buffer allows).
uint64_t frame_buffer_bytes(uint64_t bytes);

// Opens a UTF-8 path read-only, in binary mode, with a sequential-access hint; returns the
// descriptor or -1.
int open_input(const char* path);
void close_input(int fd);

// Reads n bytes into dst, in as few read requests as the system allows, repeated only for
// what a short read (a pipe, a signal) left out. Returns the bytes obtained, fewer than n
// only at the end of the input, or -1 on a read error.
int64_t read_frame(int fd, uint8_t* dst, uint64_t n);

// One read request of at most n bytes (n > 0), repeated only when a signal interrupted it
// before any byte came: what the input holds now, up to n (a pipe gives what its writer has
// written so far). Returns the bytes obtained, 0 at the end of the input, or -1 on a read error.
int64_t read_some(int fd, uint8_t* dst, uint64_t n);

// What the system says of an open file: whether it is a regular file, its size, and which
// file it is (volume and file index on Windows, device and inode elsewhere).
struct FileFacts {
    bool regular;
    uint64_t size;
    uint64_t device;
    uint64_t inode;
};

// False when the system cannot say (on Windows, for anything but a file on a disk).
bool file_facts(int fd, FileFacts& facts);

// The size of the open file now, or false when the system cannot say.
bool file_size(int fd, uint64_t& size);

// Moves the descriptor's offset to offset, or says where it is; false when it cannot.
bool seek_input(int fd, uint64_t offset);
bool input_offset(int fd, uint64_t& offset);

// The file that the report goes to, so that an input that is that very file can be refused:
// reading the report while appending to it would never end.
struct OutputFile {
    bool regular;  // false for a terminal, a pipe, a device: nothing to refuse
    uint64_t device;
    uint64_t inode;
};

// The file behind out, as the system identifies it.
OutputFile output_file(FILE* out);

// An unnamed temporary file open for reading and writing in binary mode, removed by the
// system when it is closed or the process ends (tmpfile(), or its like where tmpfile() cannot
// be relied on); null when none can be made.
FILE* open_scratch_file();

// Mapping files. A file that shrinks under a mapping (another process truncates it) or whose
// pages cannot be read (an I/O error, a network file system gone) faults at the access; such
// a fault is survived only inside run_guarded, for an address in one of its windows.

// Whether files may be mapped: the fault handler is in place (installed by the first call).
// False on Windows, where every input is read.
bool mapping_ready();

uint64_t page_bytes();

// Maps bytes of the open file from start (a multiple of the page size) read-only, with
// sequential read-ahead; null when it cannot be mapped (too large for the address space, a
// file system without mmap). Release with unmap_file.
uint8_t* map_file(int fd, uint64_t start, uint64_t bytes);
void unmap_file(uint8_t* window, uint64_t bytes);

// A mapped window whose faults run_guarded survives; start null for none.
struct GuardedWindow {
    const uint8_t* start;
    uint64_t bytes;
};

// What a guarded run came to.
struct Guarded {
    bool measured;    // run returned: no page of a window faulted
    bool probed[2];   // probe i was read: the file still reached that far
    int faulted;      // the window that faulted while run ran, or -1
};

// Runs run(context) with the two windows guarded, then reads each probe that is not null (a
// byte inside its window). A fault in a window while run runs ends run there (measured false,
// faulted its index); a fault on a probe leaves that probe and the other unread. Faults
// elsewhere, and a SIGBUS that another process sends, are not caught.
Guarded run_guarded(const GuardedWindow windows[2], const uint8_t* const probes[2],
                    void (*run)(void*), void* context);
