/*
 * Every entry is kept in memory. Once a file is open, each is also appended as one line and
 * synced, under the same mutex.
 */
#include "runtime/flashlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
int g_fd = -1;
std::vector<std::string> g_entries;

}  // namespace

// Opening again replaces the file, and entries already kept stay in memory.
bool flash_log_open(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (g_fd >= 0) close(g_fd);
  g_fd = fd;
  return true;
}

// Cuts entries to 127 characters, turns line breaks into spaces and drops trailing spaces. The
// entry is kept in memory even when the write or sync fails; that failure prints a message and
// returns -1.
int flash_pds_log(const char* text) {
  std::string entry(text ? text : "");
  if (entry.size() > 127) entry.resize(127);
  // One line per entry: a newline inside a message would split it.
  for (char& c : entry)
    if (c == '\n' || c == '\r') c = ' ';
  while (!entry.empty() && entry.back() == ' ') entry.pop_back();
  std::lock_guard<std::mutex> hold(g_lock);
  g_entries.push_back(entry);
  if (g_fd < 0) return 0;
  std::string line = entry + "\n";
  ssize_t n = write(g_fd, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size()) || fdatasync(g_fd) != 0) {
    std::fprintf(stdout, "flash_pds_log: cannot write the persistent log: %s\n", std::strerror(errno));
    return -1;
  }
  return 0;
}

std::vector<std::string> flash_log_entries() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_entries;
}
