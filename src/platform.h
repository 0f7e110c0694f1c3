// Everything that differs between operating systems, behind a few plain functions: the
// standard streams and the command line at start-up, reading the input files, the frame
// buffer. No other file of the tool tests for an operating system.
#pragma once

#include <cstdint>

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

// Opens a UTF-8 path read-only, in binary mode, with a sequential-access hint; returns the
// descriptor or -1.
int open_input(const char* path);
void close_input(int fd);

// Reads n bytes into dst, in as few read requests as the system allows, repeated only for
// what a short read (a pipe, a signal) left out. Returns the bytes obtained, fewer than n
// only at the end of the input, or -1 on a read error.
int64_t read_frame(int fd, uint8_t* dst, uint64_t n);
