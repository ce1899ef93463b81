// The number syntax every command shares: blanks, any number of minus signs, then "0x"/"0X"
// hexadecimal, "0b"/"0B" binary, a leading "0" octal, else decimal. Returns the position of the
// first character not used (none for an absent text); callers that need the whole word compare
// it with the word's end.
#pragma once
#include <cstdint>

const char* parse_num32(const char* text, int32_t* out);
const char* parse_num64(const char* text, int64_t* out);
