// The one formatting engine: every text KAV prints goes through emit_format with a put
// function chosen by the caller (console, string, serial echo). Arguments are 64-bit slots;
// a host string or a register table travels beside its slot, and a %s of a plain number is
// resolved as a simulated address, never dereferenced on the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

struct reg_value_name {
  uint64_t value;
  const char* name;  // null ends the list
};

struct reg_desc {
  uint64_t mask;  // 0 ends the table
  int32_t shift;  // > 0: shift left; otherwise shift right by -shift
  const char* name;
  const char* format;
  const reg_value_name* values;
};

class FmtArg {
public:
  enum class Kind : uint8_t { Number, HostString, RegTable };

  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  FmtArg(T v) : bits_(static_cast<uint64_t>(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(v))) {}
  FmtArg(double v);  // the slot carries the double's bit pattern
  FmtArg(const char* s) : bits_(0), host_(s), kind_(Kind::HostString) {}
  FmtArg(char* s) : FmtArg(static_cast<const char*>(s)) {}
  FmtArg(const std::string& s) : FmtArg(s.c_str()) {}
  FmtArg(const reg_desc* t) : bits_(0), host_(t), kind_(Kind::RegTable) {}
  static FmtArg bits(uint64_t v) { return FmtArg(v); }

  uint64_t value() const { return bits_; }
  Kind kind() const { return kind_; }
  const char* host_string() const { return kind_ == Kind::HostString ? static_cast<const char*>(host_) : nullptr; }
  const reg_desc* table() const { return kind_ == Kind::RegTable ? static_cast<const reg_desc*>(host_) : nullptr; }

private:
  uint64_t bits_;
  const void* host_ = nullptr;
  Kind kind_ = Kind::Number;
};

struct FmtSink {
  void (*put)(void* ctx, char c);
  void* ctx;
};

void emit_format(FmtSink sink, const char* format, const FmtArg* args, size_t nargs);

// %s of a number: a pool string of the interpreter, else at most 255 characters of simulated
// memory, else "<BAD ADDR 0x...>". The interpreter registers its pool lookup here.
using PoolStringLookup = const char* (*)(uint64_t address);
void set_pool_string_lookup(PoolStringLookup lookup);
std::string resolve_string(uint64_t address);

// The console lock: serialises whole format calls between processors; recursive on one processor.
class ConsoleLock {
public:
  ConsoleLock();
  ~ConsoleLock();
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;
};

// Formatting into a host string (buf_printf's engine, also handy for callers that need the text).
std::string format_string(const char* format, const FmtArg* args, size_t nargs);
template <typename... A>
std::string strfmt(const char* format, const A&... args) {
  const FmtArg a[] = {FmtArg(args)..., FmtArg(0)};
  return format_string(format, a, sizeof...(A));
}
