/*
 * emit_format walks a printf-like format over an array of FmtArg values and hands each output
 * character to a sink. The same code thus prints to the console or, through format_string, builds
 * a std::string. Besides the usual conversions it decodes bit names (%b), register fields through
 * reg_desc tables (%r, %R), and %H and %M. %s arguments that are simulated addresses are resolved
 * through the pool lookup or model memory.
 */
#include "runtime/format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "machine/machine.h"

namespace {

// Lock order: the message lock, then this, then the console's partial-line and flash-log locks
// and, through a %s of a simulated address, the model's locks (ARCHITECTURE.md).
std::recursive_mutex g_console_lock;
PoolStringLookup g_pool_lookup = nullptr;

class Out {
public:
  explicit Out(FmtSink sink) : sink_(sink) {}
  void put(char c) { sink_.put(sink_.ctx, c); }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  void put(const std::string& s) {
    for (char c : s) put(c);
  }
  FmtSink sink() const { return sink_; }

private:
  FmtSink sink_;
};

// Widths and precisions beyond any console line are cut to this, so that a script's
// "%999999999d" cannot make the printer allocate or overflow.
constexpr int kMaxField = 1024;
// The clamp is applied after each digit too, so width*10 stays in int range: "%999999999d" reads
// as width 1024.
int clamp_field(int64_t v) { return static_cast<int>(v > kMaxField ? kMaxField : v < -kMaxField ? -kMaxField : v); }

// Digits are filled backwards from the end, and the do loop makes 0 give "0". 72 bytes hold 64
// binary digits plus the terminator.
std::string in_base(uint64_t v, unsigned base) {
  static const char digits[] = "0123456789abcdef";
  char buf[72];
  char* p = buf + sizeof buf;
  *--p = 0;
  do {
    *--p = digits[v % base];
    v /= base;
  } while (v);
  return p;
}

std::string signed_decimal(uint64_t v) {
  if (static_cast<int64_t>(v) >= 0) return in_base(v, 10);
  // Negating in unsigned arithmetic also covers INT64_MIN, which prints as -9223372036854775808.
  return "-" + in_base(0 - v, 10);
}

// Width, precision and pad applied to a conversion's text as one string.
void padded(Out& out, std::string text, int width, int precision, char pad) {
  // Precision truncates any text, numbers included, and a negative width fills on the right with
  // the same pad. "abcdef" with width -5 and precision 3 gives "abc  ".
  if (precision > 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
  const size_t want = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  const size_t fill = text.size() < want ? want - text.size() : 0;
  if (width > 0) out.put(std::string(fill, pad));
  out.put(text);
  if (width < 0) out.put(std::string(fill, pad));
}

// names starts with a base byte (8 or 10, else hex), then records of a 1-based bit-number byte
// followed by a name that ends at the next byte at or below space. Value 3 with
// "\x10\x01ON\x02RUN" prints 3<ON,RUN>, and value 0 prints only the number.
void bit_names(Out& out, uint64_t value, const char* names) {
  if (!names || !*names) {
    out.put(in_base(value, 16));
    return;
  }
  unsigned base = static_cast<unsigned char>(*names++);
  out.put(in_base(value, base == 8 || base == 10 ? base : 16));
  if (!value) return;
  bool any = false;
  while (*names) {
    unsigned bit = static_cast<unsigned char>(*names++);
    const char* name = names;
    while (static_cast<unsigned char>(*names) > ' ') ++names;
    if (bit >= 1 && bit <= 64 && (value >> (bit - 1) & 1)) {
      out.put(any ? ',' : '<');
      out.put(std::string(name, names));
      any = true;
    }
  }
  if (any) out.put('>');
}

// Entries run until a mask of 0. A field with a format or value names always appears as
// NAME=value; one without is a flag, named only when nonzero. Commas go only between printed
// items, so a primary CacheErr with only EE set reads EE,D=0x0,TA=0x0,TS=0x0,TM=0x0,PIDX=0x0.
void decode_fields(Out& out, uint64_t reg, const reg_desc* table) {
  bool printed = false;
  for (const reg_desc* d = table; d && d->mask; ++d) {
    uint64_t v = reg & d->mask;
    v = d->shift > 0 ? v << d->shift : v >> -d->shift;
    const bool shown_value = d->format || d->values;
    if (printed && (shown_value || (d->name && v))) out.put(',');
    if (d->name) {
      if (shown_value || v) {
        out.put(d->name);
        printed = true;
      }
      if (shown_value) out.put('=');
    }
    if (d->format) {
      const FmtArg arg(v);
      emit_format(out.sink(), d->format, &arg, 1);
      printed = true;
      if (d->values) out.put(':');
    }
    if (d->values) {
      const char* name = "???";
      for (const reg_value_name* n = d->values; n->name; ++n)
        if (n->value == v) {
          name = n->name;
          break;
        }
      out.put(name);
      printed = true;
    }
  }
}

// The argument's bits are read as a double and printed by the host printf with the same flags,
// with a precision of 0 becoming 6. The text is measured first, then written.
std::string floating(char conv, bool alt, int width, int precision, char pad, uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  char host_format[32];
  std::snprintf(host_format, sizeof host_format, "%%%s%s%s*.*%c", alt ? "#" : "", width < 0 ? "-" : "", pad == '0' ? "0" : "", conv);
  int w = width < 0 ? -width : width;
  int p = precision > 0 ? precision : 6;
  int n = std::snprintf(nullptr, 0, host_format, w, p, d);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), host_format, w, p, d);
  text.pop_back();
  return text;
}

}  // namespace

FmtArg::FmtArg(double v) {
  std::memcpy(&bits_, &v, sizeof bits_);
}

// The lock is recursive, so a thread that holds it may print through code that takes it again.
ConsoleLock::ConsoleLock() { g_console_lock.lock(); }
ConsoleLock::~ConsoleLock() { g_console_lock.unlock(); }

void set_pool_string_lookup(PoolStringLookup lookup) { g_pool_lookup = lookup; }

namespace {

// The string at a simulated address: a pool string, else at most 255 characters of memory.
bool string_at(uint64_t address, std::string& text) {
  // Address 0 is never a string, and a pool string takes precedence over memory.
  if (!address) return false;
  if (g_pool_lookup)
    if (const char* s = g_pool_lookup(address)) {
      text = s;
      return true;
    }
  return machine::read_string(address, 255, text);
}

}  // namespace

// Never fails: 0 gives <NULL>, and an unreadable address gives <BAD ADDR 0x…> with the address in
// hex.
std::string resolve_string(uint64_t address) {
  if (!address) return "<NULL>";
  std::string text;
  if (string_at(address, text)) return text;
  char buf[40];
  std::snprintf(buf, sizeof buf, "<BAD ADDR 0x%" PRIx64 ">", address);
  return buf;
}

void emit_format(FmtSink sink, const char* format, const FmtArg* args, size_t nargs) {
  Out out(sink);
  size_t next_arg = 0;
  // A conversion with no argument left reads 0.
  auto next = [&]() -> FmtArg { return next_arg < nargs ? args[next_arg++] : FmtArg(0); };
  auto low32 = [](const FmtArg& a) { return static_cast<int>(static_cast<int32_t>(a.value())); };
  const char* f = format ? format : "<NULL>";
  while (*f) {
    if (*f != '%') {
      out.put(*f++);
      continue;
    }
    ++f;
    bool alt = false, left = false;
    // Flags are accepted only in the order # then -. A 0 pad is recognised only as the first width
    // digit.
    if (*f == '#') alt = true, ++f;
    if (*f == '-') left = true, ++f;
    int width = 0, precision = 0;
    char pad = ' ';
    if (*f == '*') {
      // A negative * width ends up left-justified, because padded treats a negative width that
      // way.
      width = clamp_field(low32(next()));
      ++f;
    } else {
      if (*f == '0') pad = '0';
      while (*f >= '0' && *f <= '9') width = clamp_field(width * 10 + (*f++ - '0'));
    }
    if (left) width = -width;
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        precision = clamp_field(low32(next()));
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') precision = clamp_field(precision * 10 + (*f++ - '0'));
      }
    }
    bool w32 = false;
    for (;;) {
      if (*f == 'l' || *f == 'L' || *f == 'I') {
        ++f;
      } else if (f[0] == 'w' && f[1] == '3' && f[2] == '2') {
        w32 = true;
        f += 3;
      } else {
        break;
      }
    }
    const char conv = *f;
    if (!conv) break;  // a "%" at the very end ends the output
    ++f;
    auto number = [&] {
      uint64_t v = next().value();
      return w32 ? v & 0xFFFFFFFFu : v;
    };
    switch (conv) {
      case 'd': padded(out, signed_decimal(number()), width, precision, pad); break;
      case 'u': padded(out, in_base(number(), 10), width, precision, pad); break;
      case 'o':
        if (alt) out.put('0');
        padded(out, in_base(number(), 8), width, precision, pad);
        break;
      case 'x':
      case 'X':
      case 'p':
        if (alt) out.put("0x");
        padded(out, in_base(number(), 16), width, precision, pad);
        break;
      case 'c': padded(out, std::string(1, static_cast<char>(next().value() & 0xFF)), width, precision, pad); break;
      case 's': {
        FmtArg a = next();
        std::string text;
        if (a.kind() == FmtArg::Kind::HostString) text = a.host_string() ? a.host_string() : "<NULL>";
        else text = resolve_string(a.value());
        padded(out, text, width, precision, pad);
        break;
      }
      case '%': padded(out, "%", width, precision, pad); break;
      case 'b': {
        uint64_t v = number();
        // The bit names: a host string, or (from a script) a string at a simulated address.
        FmtArg a = next();
        std::string names;
        // A script passes the names as a simulated address; if that cannot be read, only the
        // number is printed, in hex.
        if (a.kind() == FmtArg::Kind::HostString) bit_names(out, v, a.host_string());
        else bit_names(out, v, string_at(a.value(), names) ? names.c_str() : nullptr);
        break;
      }
      case 'R':
      case 'r': {
        uint64_t v = number();
        const reg_desc* table = next().table();
        // %R prints the value in hex and decodes it only when nonzero, while %r always decodes.
        if (conv == 'R') {
          out.put("0x");
          out.put(in_base(v, 16));
          if (!v) break;
        }
        out.put('<');
        decode_fields(out, v, table);
        out.put('>');
        break;
      }
      // %H and %M use only the low 16 bits, in decimal.
      case 'H': padded(out, "module/" + in_base(next().value() & 0xFFFF, 10), width, precision, pad); break;
      case 'M': padded(out, in_base(next().value() & 0xFFFF, 10), width, precision, pad); break;
      case 'f':
      case 'e':
      // Floating output bypasses padded; the host printf applies the width itself.
      case 'g': out.put(floating(conv, alt, width, precision, pad, next().value())); break;
      default: break;  // not a conversion: the character is consumed
    }
  }
}

std::string format_string(const char* format, const FmtArg* args, size_t nargs) {
  std::string text;
  emit_format(FmtSink{[](void* ctx, char c) { static_cast<std::string*>(ctx)->push_back(c); }, &text}, format, args,
              nargs);
  return text;
}
