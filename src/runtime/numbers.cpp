#include "runtime/numbers.h"

#include <cctype>

#include "runtime/print.h"

namespace {

template <typename U>
const char* parse_num(const char* text, U* out) {
  if (!text) return nullptr;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  for (; *p == '-'; ++p) negative = !negative;
  const unsigned base = num_base(p);
  U value = 0;
  bool overflow = false;
  for (int d; (d = num_digit(static_cast<unsigned char>(*p), base)) >= 0; ++p) overflow |= num_push_digit(value, base, d);
  // The wrapped value stays; the sign bit alone is a valid magnitude only without a minus.
  constexpr U sign_bit = U{1} << (sizeof(U) * 8 - 1);
  if (overflow || (negative && value == sign_bit)) num_overflow_warning();
  *out = negative ? static_cast<U>(0 - value) : value;
  return p;
}

// The multiplier of a range end's or count's suffix; 1 (and p unmoved) without one.
uint64_t suffix_multiplier(const char*& p) {
  switch (*p) {
    case 'K': case 'k': ++p; return 1024;
    case 'M': case 'm': ++p; return 1048576;
    case 'P': case 'p': ++p; return 4096;
    default: return 1;
  }
}

}  // namespace

void num_overflow_warning() { con_puts("WARNING: conversion overflow\n"); }

int num_digit(int c, unsigned base) {
  int d;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  else return -1;
  return static_cast<unsigned>(d) < base ? d : -1;
}

unsigned num_base(const char*& p) {
  if (p[0] != '0') return 10;
  if (p[1] == 'x' || p[1] == 'X') {
    p += 2;
    return 16;
  }
  if (p[1] == 'b' || p[1] == 'B') {
    p += 2;
    return 2;
  }
  ++p;
  return 8;
}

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

int parse_addr_range(const char* text, uint32_t size, addr_range* range) {
  if (!text || !range || (size != 1 && size != 2 && size != 4 && size != 8)) return 0;
  const uint64_t align = ~static_cast<uint64_t>(size - 1);
  int64_t value;
  const char* p = parse_num64(text, &value);
  const uint64_t start = static_cast<uint64_t>(value) & align;
  uint64_t count = 1;
  if (*p == ':' || *p == '#') {
    const bool to_end = *p == ':';
    p = parse_num64(p + 1, &value);
    const uint64_t n = static_cast<uint64_t>(value) * suffix_multiplier(p);
    if (*p) return 0;
    if (to_end) {
      // An end below the start would make a count of nearly 2^64 elements.
      if ((n & align) < start) return 0;
      count = ((n & align) - start) / size;
    } else {
      // A count that runs past the top of the address space (a negative one) would make the
      // range wrap round to addresses below its start.
      if (n > ~start / size) return 0;
      count = n;
    }
  } else if (*p) {
    return 0;
  }
  range->start = start;
  range->count = count ? count : 1;
  range->size = size;
  return 1;
}
