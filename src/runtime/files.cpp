/*
 * Maps handles to host descriptors through a fixed table. Slot 0 holds descriptor 0 and is never
 * handed out, read or closed here, because valid_file accepts only handles 1 to 19 that hold a
 * descriptor.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_host_fd[FILE_HANDLES] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

bool valid_file(int handle) { return handle >= 1 && handle < FILE_HANDLES && g_host_fd[handle] >= 0; }

}  // namespace

// Takes the lowest free slot; a directory is opened, then closed again and refused.
int file_open(const char* path) {
  int slot = 1;
  while (slot < FILE_HANDLES && g_host_fd[slot] >= 0) ++slot;
  if (slot == FILE_HANDLES || !path) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return -1;
  }
  g_host_fd[slot] = fd;
  return slot;
}

long file_read(int handle, void* buf, size_t n) {
  if (!valid_file(handle)) return -1;
  for (;;) {
    // A read interrupted by a signal is retried.
    ssize_t r = read(g_host_fd[handle], buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno != EINTR) return -1;
  }
}

int file_close(int handle) {
  if (!valid_file(handle)) return -1;
  close(g_host_fd[handle]);
  g_host_fd[handle] = -1;
  return 0;
}

bool file_is_open(int handle) { return valid_file(handle); }
