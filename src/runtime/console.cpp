#include "runtime/console.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

size_t console_write(const char* text, size_t len) {
  size_t n = std::fwrite(text, 1, len, stdout);
  std::fflush(stdout);
  return n;
}

int console_read_line(char* buf, size_t size) {
  if (size == 0) return -1;
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return -1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t n = std::min(line.size(), size - 1);
  std::memcpy(buf, line.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}
