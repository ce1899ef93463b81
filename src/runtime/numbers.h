// The number syntax every command shares, and the address ranges of the memory commands.
//
// Numbers: blanks, any number of minus signs (each toggles the sign), then "0x"/"0X"
// hexadecimal, "0b"/"0B" binary, a leading "0" octal, else decimal. The parsers return the
// position of the first character not used (none for an absent text); callers that need the
// whole word compare it with the word's end.
#pragma once
#include <cstdint>

const char* parse_num32(const char* text, int32_t* out);
const char* parse_num64(const char* text, int64_t* out);

// The value of one digit in `base`, or -1 when `c` is not a digit of that base (hexadecimal
// digits in either case).
int num_digit(int c, unsigned base);
// The base a number's prefix gives ("0x", "0b", a leading "0", else 10); advances past it.
unsigned num_base(const char*& p);

// Appends one digit to an unsigned accumulation, which wraps; true when it overflowed.
template <typename U>
bool num_push_digit(U& value, unsigned base, int digit) {
  const bool overflow = value > (static_cast<U>(~U{0}) - static_cast<unsigned>(digit)) / base;
  value = static_cast<U>(value * base + static_cast<unsigned>(digit));
  return overflow;
}
// The console warning for a number that did not fit (its wrapped value is kept).
void num_overflow_warning();

// ADDR1:ADDR2 (end exclusive) or ADDR#COUNT, in elements of `size` bytes.
struct addr_range {
  uint64_t start;
  uint64_t count;
  uint32_t size;  // 1, 2, 4 or 8
};

// 1 on success, 0 on a malformed text. The start is rounded down to the element size; an end
// or a count may carry the suffix K (x 1024), M (x 1048576) or P (x 4096, a page); a count of 0
// becomes 1.
int parse_addr_range(const char* text, uint32_t size, addr_range* range);
