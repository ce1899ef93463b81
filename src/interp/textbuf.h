// Text built into a fixed buffer with the formatter, for listings that are printed whole: what
// does not fit is dropped, and nothing is allocated.
#pragma once
#include <cstddef>

#include "runtime/format.h"

// Appends the formatted text at buf + *len, never past cap - 1 characters; keeps a NUL after it.
void text_vappend(char* buf, size_t cap, size_t* len, const char* format, const FmtArg* args, size_t nargs);

template <size_t N>
class TextBuf {
public:
  template <typename... A>
  void printf(const char* format, const A&... args) {
    const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
    text_vappend(buf_, N, &len_, format, a, sizeof...(A));
  }
  void vprintf(const char* format, const FmtArg* args, size_t nargs) { text_vappend(buf_, N, &len_, format, args, nargs); }
  // Blanks up to `width` characters from `from`.
  void pad_from(size_t from, size_t width) {
    while (len_ - from < width && len_ + 1 < N) buf_[len_++] = ' ';
    buf_[len_] = '\0';
  }
  void clear() {
    len_ = 0;
    buf_[0] = '\0';
  }
  const char* c_str() const { return buf_; }
  size_t size() const { return len_; }

private:
  char buf_[N] = {};
  size_t len_ = 0;
};
