// Files by path, as the firmware's device services give them: handles 0 to 19, handle 0 being
// the console's. On the host these are the host's files.
#pragma once
#include <cstddef>

constexpr int FILE_HANDLES = 20;

// A handle from 1 to 19, or -1 when the path cannot be opened for reading (missing, a
// directory, no handle free).
int file_open(const char* path);
// Bytes read into buf (at most n), 0 at end of file, -1 on an error or a handle not open.
long file_read(int handle, void* buf, size_t n);
// 0, or -1 for a handle not open.
int file_close(int handle);
bool file_is_open(int handle);
