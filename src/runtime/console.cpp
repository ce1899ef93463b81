#include "runtime/console.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "firmware/firmware.h"
#include "machine/machine.h"
#include "runtime/print.h"
#include "runtime/signals.h"

namespace {

constexpr size_t AHEAD = 4096;

struct ConsoleInput {
  int fd = 0;
  bool decided = false;  // terminal or not, settled at the first read
  bool terminal = false;
  EditLine* el = nullptr;
  History* hist = nullptr;

  // Plain input: bytes read but not yet consumed. Every byte is examined for the interrupt
  // characters once, when it arrives.
  char ahead[AHEAD];
  size_t pos = 0, len = 0;
  bool eof = false;
  bool overlong = false;  // the head of the current line was discarded for its length

  char intr[4] = {0x03};
  size_t nintr = 1;
};

ConsoleInput g_in;
// Output since the last line end: the prompt that libedit draws again.
std::mutex g_partial_lock;
char g_partial[128];
size_t g_partial_len;
bool g_line_has_text;  // since the last newline: a carriage return leaves the text on screen

bool is_intr(char c) { return std::memchr(g_in.intr, c, g_in.nintr) != nullptr; }

void note_output(const char* text, size_t len) {
  std::lock_guard<std::mutex> hold(g_partial_lock);
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == '\n') g_line_has_text = false;
    else if (static_cast<unsigned char>(c) >= ' ') g_line_has_text = true;
    if (c == '\n' || c == '\r') g_partial_len = 0;
    else if (g_partial_len < sizeof g_partial - 1 && static_cast<unsigned char>(c) >= ' ') g_partial[g_partial_len++] = c;
  }
  g_partial[g_partial_len] = 0;
}

void refuse_long_line() { con_puts("\n*** console line longer than 253 characters ignored\n"); }

// ---- plain input ----

// An interrupt character in the unconsumed input from `from` on: the signal is marked and the
// input up to and including it is discarded (the operator typed it after that input).
bool take_interrupt(size_t from) {
  for (size_t i = from; i < g_in.len; ++i) {
    if (!is_intr(g_in.ahead[i])) continue;
    signal_raise(SIGNAL_INTR);
    g_in.pos = i + 1;
    g_in.overlong = false;
    return true;
  }
  return false;
}

// ---- input beyond a full read-ahead ----
//
// While a statement runs, the read-ahead may fill with input that no line read takes. An
// interrupt character further on must still be honoured, without losing the lines queued before
// it if there is none: the input is looked at where it waits (the rest of a file, a pipe's
// buffer) without being taken. Only an interrupt character found there consumes the input, up
// to and including it, with the whole read-ahead (typed before it).

struct Beyond {
  off_t file_seen = -1;  // a file: looked at up to here, nothing found
  int copy[2] = {-1, -1};  // a pipe: its queued bytes are copied here to be looked at
  int pipe_seen = -1;  // a pipe: the bytes that were queued when last looked at
};
Beyond g_beyond;

void interrupt_found() {
  g_in.pos = g_in.len = 0;
  g_in.overlong = false;
  g_beyond.file_seen = -1;
  g_beyond.pipe_seen = -1;
  signal_raise(SIGNAL_INTR);
}

bool interrupt_in_file() {
  const off_t at = lseek(g_in.fd, 0, SEEK_CUR);
  if (at < 0) return false;
  char chunk[AHEAD];
  for (off_t off = g_beyond.file_seen > at ? g_beyond.file_seen : at;;) {
    const ssize_t n = pread(g_in.fd, chunk, sizeof chunk, off);
    if (n <= 0) {
      g_beyond.file_seen = off;
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (!is_intr(chunk[i])) continue;
      if (lseek(g_in.fd, off + i + 1, SEEK_SET) < 0) return false;
      interrupt_found();
      return true;
    }
    off += n;
  }
}

// Takes `n` bytes that the pipe is known to hold.
void drop_from_pipe(size_t n) {
  char chunk[AHEAD];
  while (n) {
    const ssize_t r = read(g_in.fd, chunk, n < sizeof chunk ? n : sizeof chunk);
    if (r == 0 || (r < 0 && errno != EINTR)) return;
    if (r > 0) n -= static_cast<size_t>(r);
  }
}

bool interrupt_in_pipe() {
  int queued = 0;
  if (ioctl(g_in.fd, FIONREAD, &queued) < 0 || queued <= 0 || queued == g_beyond.pipe_seen) return false;
  if (g_beyond.copy[0] < 0) {
    if (pipe2(g_beyond.copy, O_NONBLOCK | O_CLOEXEC) < 0) return false;
    const int size = fcntl(g_in.fd, F_GETPIPE_SZ);
    if (size > 0) fcntl(g_beyond.copy[1], F_SETPIPE_SZ, size);
  }
  const ssize_t copied = tee(g_in.fd, g_beyond.copy[1], static_cast<size_t>(queued), SPLICE_F_NONBLOCK);
  if (copied <= 0) return false;
  g_beyond.pipe_seen = queued;
  ssize_t found = -1;
  char chunk[AHEAD];
  for (ssize_t off = 0; off < copied;) {
    const ssize_t n = read(g_beyond.copy[0], chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(copied - off)));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && found < 0; ++i)
      if (is_intr(chunk[i])) found = off + i;
    off += n;
  }
  if (found < 0) return false;
  drop_from_pipe(static_cast<size_t>(found) + 1);
  interrupt_found();
  return true;
}

bool interrupt_beyond() {
  struct stat st;
  if (fstat(g_in.fd, &st) < 0) return false;
  if (S_ISREG(st.st_mode)) return interrupt_in_file();
  if (S_ISFIFO(st.st_mode)) return interrupt_in_pipe();
  return false;
}

// Reads what the descriptor has; false at end of input or on an interrupted read.
bool read_more(bool wait) {
  if (g_in.eof) return false;
  if (g_in.pos) {
    std::memmove(g_in.ahead, g_in.ahead + g_in.pos, g_in.len - g_in.pos);
    g_in.len -= g_in.pos;
    g_in.pos = 0;
  }
  if (g_in.len == AHEAD) return false;
  if (!wait) {
    pollfd p = {g_in.fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return false;
  }
  ssize_t n = read(g_in.fd, g_in.ahead + g_in.len, AHEAD - g_in.len);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) g_in.eof = true;
    return false;
  }
  if (n == 0) {
    g_in.eof = true;
    return false;
  }
  g_in.len += static_cast<size_t>(n);
  g_beyond.pipe_seen = -1;  // the pipe's queue moved on
  return true;
}

// A read that may block: machine time stands still for this processor meanwhile (a pipe or a
// file decides nothing by how fast it answers), and the other processors run at most a quantum
// past it.
bool read_outside_machine() {
  machine::leave_machine();
  const bool more = read_more(true);
  machine::return_to_machine(0);
  return more;
}

// Takes bytes [pos, end) as one line and consumes through `next`.
int take_line(size_t end, size_t next, char* buf, size_t limit) {
  size_t n = end - g_in.pos;
  if (n && g_in.ahead[end - 1] == '\r') --n;
  bool refused = g_in.overlong || n > limit;
  if (!refused) std::memcpy(buf, g_in.ahead + g_in.pos, n);
  g_in.pos = next;
  g_in.overlong = false;
  if (refused) {
    refuse_long_line();
    n = 0;
  }
  buf[n] = 0;
  return static_cast<int>(n);
}

int read_plain_line(char* buf, size_t limit) {
  for (;;) {
    signal_deliver();
    size_t end = g_in.pos;
    while (end < g_in.len && g_in.ahead[end] != '\n' && !is_intr(g_in.ahead[end])) ++end;
    if (end < g_in.len && g_in.ahead[end] != '\n') {
      take_interrupt(end);  // the line typed so far goes with it
      continue;
    }
    if (end < g_in.len) return take_line(end, end + 1, buf, limit);
    if (g_in.len - g_in.pos >= AHEAD) {  // no line end in a full buffer: far too long
      g_in.pos = g_in.len = 0;
      g_in.overlong = true;
      continue;
    }
    if (read_outside_machine()) continue;
    if (g_in.eof) {
      if (g_in.pos < g_in.len || g_in.overlong) return take_line(g_in.len, g_in.len, buf, limit);
      return -1;
    }
  }
}

// ---- terminal input ----

char g_prompt[sizeof g_partial];
const char* el_prompt(EditLine*) { return g_prompt; }

// Reads one character for libedit. An interrupt (SIGINT, or Ctrl-C when the terminal passes it
// through) ends the line with an error so that the signal can be delivered.
int el_getc(EditLine*, wchar_t* wc) {
  char bytes[MB_LEN_MAX];
  size_t n = 0;
  std::mbstate_t st{};
  for (;;) {
    unsigned char b;
    ssize_t r = read(g_in.fd, &b, 1);
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR && !signal_pending(SIGNAL_INTR)) continue;
      return -1;
    }
    if (b == 0x03) {
      signal_raise(SIGNAL_INTR);
      errno = EINTR;
      return -1;
    }
    bytes[n++] = static_cast<char>(b);
    size_t k = std::mbrtowc(wc, bytes, n, &st);
    if (k == static_cast<size_t>(-2) && n < sizeof bytes) continue;
    if (k == static_cast<size_t>(-1) || k == static_cast<size_t>(-2)) *wc = b;
    return 1;
  }
}

void open_editor() {
  std::setlocale(LC_CTYPE, "");
  g_in.el = el_init("kav", stdin, stdout, stderr);
  g_in.hist = history_init();
  HistEvent ev;
  history(g_in.hist, &ev, H_SETSIZE, 500);
  el_set(g_in.el, EL_EDITOR, "emacs");
  el_set(g_in.el, EL_SIGNAL, 0);
  el_set(g_in.el, EL_PROMPT, el_prompt);
  el_set(g_in.el, EL_HIST, history, g_in.hist);
  el_set(g_in.el, EL_GETCFN, el_getc);
}

int read_terminal_line(char* buf, size_t limit) {
  if (!g_in.el) open_editor();
  for (;;) {
    signal_deliver();
    {
      std::lock_guard<std::mutex> hold(g_partial_lock);
      std::memcpy(g_prompt, g_partial, sizeof g_prompt);
    }
    console_write("\r", 1);  // libedit draws the prompt again from the line's start
    int count = 0;
    // At a terminal machine time follows the host's while the operator types, so that the
    // clock chip keeps the wall clock's pace between commands.
    machine::leave_machine();
    const auto typing = std::chrono::steady_clock::now();
    const char* line = el_gets(g_in.el, &count);
    machine::return_to_machine(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - typing).count()));
    if (!line) {
      if (count == -1 && errno == EINTR) {
        console_write("\n", 1);
        continue;  // the loop's top delivers the interrupt
      }
      console_write("\n", 1);  // end of input: what follows starts on a line of its own
      return -1;
    }
    {
      std::lock_guard<std::mutex> hold(g_partial_lock);  // libedit has ended the line
      g_partial_len = 0;
      g_partial[0] = 0;
      g_line_has_text = false;
    }
    size_t n = std::strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    if (n > limit) {
      refuse_long_line();
      n = 0;
    } else if (n) {
      std::string entry(line, n);
      HistEvent ev;
      history(g_in.hist, &ev, H_ENTER, entry.c_str());
    }
    std::memcpy(buf, line, n);
    buf[n] = 0;
    return static_cast<int>(n);
  }
}

void decide() {
  if (g_in.decided) return;
  g_in.decided = true;
  g_in.terminal = g_in.fd == 0 && isatty(0) && isatty(1);
}

}  // namespace

namespace {

// Output that cannot reach the device would leave the operator with nothing, and a script's
// caller with a clean status: KAV ends.
[[noreturn]] void output_failed(int err) {
  std::fprintf(stderr, "kav: cannot write to standard output: %s\n", std::strerror(err));
  std::_Exit(OUTPUT_FAILED_STATUS);
}

}  // namespace

size_t console_write(const char* text, size_t len) {
  size_t done = 0;
  while (done < len) {
    done += std::fwrite(text + done, 1, len - done, stdout);
    if (done == len) break;
    if (errno != EINTR) output_failed(errno);  // an interrupt's signal only delays the write
    std::clearerr(stdout);
  }
  console_flush();
  note_output(text, len);
  return len;
}

void console_flush() {
  while (std::fflush(stdout) != 0) {
    if (errno != EINTR) output_failed(errno);
    std::clearerr(stdout);
  }
}

void console_fresh_line() {
  decide();
  if (!g_in.terminal) return;
  bool at_start;
  {
    std::lock_guard<std::mutex> hold(g_partial_lock);
    at_start = !g_line_has_text;
  }
  if (!at_start) console_write("\r\n", 2);
}

int console_read_line(char* buf, size_t size) {
  if (size == 0) return -1;
  decide();
  size_t limit = size - 1 < CONSOLE_LINE_MAX ? size - 1 : CONSOLE_LINE_MAX;
  return g_in.terminal ? read_terminal_line(buf, limit) : read_plain_line(buf, limit);
}

void console_set_intr_chars(const char* chars, size_t n) {
  g_in.nintr = n < sizeof g_in.intr ? n : sizeof g_in.intr;
  std::memcpy(g_in.intr, chars, g_in.nintr);
}

void console_poll() {
  decide();
  if (g_in.terminal) return;  // the terminal driver raises SIGINT itself
  while (read_more(false)) {
  }
  if (!take_interrupt(g_in.pos) && g_in.len == AHEAD) interrupt_beyond();
}

bool console_is_graphics() {
  std::string value;
  return firmware::nv_get("console", value) && (value[0] == 'g' || value[0] == 'G');
}

void console_use_input(int fd) {
  g_in.fd = fd < 0 ? 0 : fd;
  g_in.decided = fd >= 0;
  g_in.terminal = false;
  g_in.pos = g_in.len = 0;
  g_in.eof = false;
  g_in.overlong = false;
  g_beyond.file_seen = -1;
  g_beyond.pipe_seen = -1;
}
