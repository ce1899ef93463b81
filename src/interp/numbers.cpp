/*
 * Parses the shared number syntax into an unsigned value of the target width, then reinterprets
 * its bits as signed. Digits are accumulated with wraparound. Overflow only prints a warning, and
 * the wrapped value is still stored.
 */
#include "interp/numbers.h"

#include <cctype>

#include "runtime/print.h"

namespace {

template <typename U>
const char* parse_num(const char* text, U* out) {
  if (!text) return nullptr;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  // Each minus flips the sign, so "--5" gives 5 and "---5" gives -5.
  while (*p == '-') {
    negative = !negative;
    ++p;
  }
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    base = 2;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
    ++p;
  }
  U value = 0;
  bool overflow = false;
  for (;; ++p) {
    unsigned c = static_cast<unsigned char>(*p), d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // A digit outside the base ends the number, so octal "019" stops at the 9 with value 1.
    if (d >= base) break;
    U next = static_cast<U>(value * base + d);
    // Undoing the multiply and add shows whether the value wrapped; for instance, with 32 bits,
    // 0xFFFFFFFF0 fails the check when its ninth digit is added.
    if ((next - d) / base != value) overflow = true;
    value = next;
  }
  constexpr U sign_bit = U{1} << (sizeof(U) * 8 - 1);
  if (overflow || (negative && value == sign_bit)) con_puts("WARNING: conversion overflow\n");
  *out = negative ? static_cast<U>(0 - value) : value;
  return p;
}

}  // namespace

const char* parse_num32(const char* text, int32_t* out) {
  uint32_t v = 0;
  const char* end = parse_num(text, &v);
  if (end) *out = static_cast<int32_t>(v);
  return end;
}

const char* parse_num64(const char* text, int64_t* out) {
  uint64_t v = 0;
  const char* end = parse_num(text, &v);
  if (end) *out = static_cast<int64_t>(v);
  return end;
}
