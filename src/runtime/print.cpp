/*
 * Formats text for the console, a caller's buffer or the serial echo, each by handing emit_format
 * its own sink. Console text collects in a PutBuffer on the stack and goes out at each newline,
 * when the area nears full, and at the end of the call, all under one ConsoleLock. A thread-local
 * column carries tab stops across calls, so a tab expands correctly even when earlier text on the
 * line came from another call.
 */
#include "runtime/print.h"

#include <atomic>
#include <cstring>

#include "runtime/console.h"

namespace {

// One print call's put buffer: characters collect in a 256-character area and reach the device
// a line at a time.
struct PutBuffer {
  static constexpr size_t kSize = 256;
  char area[kSize];
  size_t cur = 0;
  int total = 0;
  bool failed = false;

  void flush() {
    if (!cur) return;
    size_t n = console_write(area, cur);
    // A short write marks the whole call failed but still counts what went out; con_vprintf then
    // returns -1.
    if (n != cur) failed = true;
    total += static_cast<int>(n);
    cur = 0;
  }
};

thread_local unsigned t_column = 0;  // the output column, for tab expansion
std::atomic<TtyPutc> g_tty_putc{nullptr};

void console_put(void* ctx, char c) {
  auto* b = static_cast<PutBuffer*>(ctx);
  if (c == '\n') {
    // A newline goes out as LF then CR and resets the column, and the line is flushed at once.
    b->area[b->cur++] = '\n';
    b->area[b->cur++] = '\r';
    t_column = 0;
    b->flush();
    return;
  }
  if (c == '\t') {
    do {
      b->area[b->cur++] = ' ';
      ++t_column;
      if (b->cur >= PutBuffer::kSize - 10) b->flush();
    } while (t_column % 8);
    return;
  }
  b->area[b->cur++] = c;
  if (c == '\r') t_column = 0;
  else if (static_cast<unsigned char>(c) >= ' ') ++t_column;
  // Flushing once cur reaches kSize - 10 keeps room for the two bytes a newline adds, so area is
  // never overrun.
  if (b->cur >= PutBuffer::kSize - 10) b->flush();
}

void tty_put(void* ctx, char c) {
  g_tty_putc.load()(c);
  // ctx is tty_vprintf's character count, which becomes its return value.
  ++*static_cast<int*>(ctx);
}

}  // namespace

int con_vprintf(const char* format, const FmtArg* args, size_t nargs) {
  ConsoleLock hold;  // the whole call: one processor's line never interleaves with another's
  PutBuffer b;
  emit_format(FmtSink{console_put, &b}, format, args, nargs);
  b.flush();
  return b.failed ? -1 : b.total;
}

int con_puts(const char* text) { return con_printf("%s", text) < 0 ? -1 : 0; }

int con_putchar(int c) {
  ConsoleLock hold;
  char ch = static_cast<char>(c);
  if (ch == '\n') {
    t_column = 0;
    return console_write("\r\n", 2) == 2 ? c : -1;
  }
  if (ch == '\t') {
    do {
      if (console_write(" ", 1) != 1) return -1;
    } while (++t_column % 8);
    return c;
  }
  if (ch == '\r') t_column = 0;
  else if (static_cast<unsigned char>(ch) >= ' ') ++t_column;
  return console_write(&ch, 1) == 1 ? c : -1;
}

// 257 bytes is the buffer size con_gets's callers must provide.
int con_gets(char* buf) { return console_read_line(buf, 257); }

int buf_vprintf(char* buf, const char* format, const FmtArg* args, size_t nargs) {
  char* p = buf;
  // The sink moves p through buf with no limit, so buf must hold the whole output plus the
  // terminating zero.
  emit_format(FmtSink{[](void* ctx, char c) { *(*static_cast<char**>(ctx))++ = c; }, &p}, format, args, nargs);
  *p = 0;
  return static_cast<int>(p - buf);
}

void tty_set_putc(TtyPutc putc) { g_tty_putc.store(putc); }

int tty_vprintf(const char* format, const FmtArg* args, size_t nargs) {
  // Without a registered serial put function, the echo falls back to the console printer.
  if (!g_tty_putc.load()) return con_vprintf(format, args, nargs);
  ConsoleLock hold;
  int n = 0;
  emit_format(FmtSink{tty_put, &n}, format, args, nargs);
  return n;
}
