// The commands around messages: buffering, serial echo, LED, waiting, the message log.
#include <cstring>
#include <string>

#include "diag/msg.h"
#include "diag/msg_state.h"
#include "firmware/firmware.h"
#include "machine/machine.h"
#include "runtime/numbers.h"
#include "runtime/print.h"

// buffon sets it, and buffoff and resetcons clear it.
int gfx_hold = 0;

namespace {

// page_out pauses every (lines - 2) lines, so msg_set_screen_lines keeps 24 for any value of 2 or
// less.
int g_screen_lines = 24;

// A whole word in the number syntax every command shares.
bool parse_number(const char* s, int64_t& v) {
  // A null or empty word is never a number.
  if (!s || !*s) return false;
  const char* end = parse_num64(s, &v);
  return end && !*end;
}

void wait_for_enter() {
  char line[260];
  con_gets(line);
}

// Starts (or restarts) the log with `size` bytes; false when the host cannot give them.
bool allocate_log(int64_t size) {
  // Accepts 1 byte up to 1 GiB. assign zero-fills the storage and replaces any earlier log.
  if (size <= 0 || size > (1ll << 30)) return false;
  try {
    g_msg.log.assign(static_cast<size_t>(size), '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void log_not_started(const char* first, int64_t size) {
  // Level 2 is ERROR, so the failure banner and the amber LED come with the message.
  msg_printf(2, first, size);
  msg_printf(2, "\nERR: Message log not started\n");
  if (g_msg.flags & MSG_ECHO) {
    tty_printf(first, size);
    tty_printf("\nERR: Message log not started\n");
  }
}

}  // namespace

bool tv_gfxconsole() {
  std::string console;
  // On an empty value console[0] is the terminating NUL, so an empty setting is not graphical.
  return firmware::nv_get("console", console) && (console[0] == 'g' || console[0] == 'G');
}

int64_t tv_gfxconsole_cmd(int, char**) { return tv_gfxconsole() ? 1 : 0; }

void msg_set_screen_lines(int lines) { g_screen_lines = lines > 2 ? lines : 24; }

// Splits at each newline, and trailing text without one still prints as a line. With 24 screen
// lines it pauses after every 22 lines.
void page_out(const char* text) {
  int shown = 0;
  const char* p = text;
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
    std::string line(p, len > 255 ? 255 : len);
    msg_printf(ALWAYS, "%s\n", line);
    p += len + (nl ? 1 : 0);
    // The *p test skips the pause after the final line.
    if (++shown >= g_screen_lines - 2 && *p) {
      msg_printf(ALWAYS, "\n    - Press <ENTER> to continue -  ");
      wait_for_enter();
      shown = 0;
    }
  }
}

int64_t buffon(int, char**) {
  // Gives result 0 and leaves buffering off unless the console is graphical. It gives 1 once
  // buffering is on.
  if (!tv_gfxconsole()) return 0;
  std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
  gfx_hold = 1;
  g_msg.flags = static_cast<uint16_t>((g_msg.flags | MSG_BUFFERING) & ~MSG_BUFF_OFF);
  return 1;
}

int64_t buffoff(int, char**) {
  {
    std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
    gfx_hold = 0;
    g_msg.flags = static_cast<uint16_t>((g_msg.flags & ~MSG_BUFFERING) | MSG_BUFF_OFF);
  }
  // An empty message at any level makes msg_vprintf print the buffered text, which it does before
  // its report check, now that buffering is off.
  msg_printf(4, "");
  return 0;
}

int64_t ttyprint(int argc, char** argv) {
  if (argc != 2) {
    msg_printf(1, "Usage: ttyprint 0 -- disable messaging to the serial port.\n");
    msg_printf(1, "       ttyprint 1 -- enable messaging to the serial port.\n");
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
    // Any word not starting with '1' turns echo off. '1' turns it on only on a graphics console
    // and otherwise leaves it unchanged.
    if (argv[1][0] != '1') g_msg.flags &= static_cast<uint16_t>(~MSG_ECHO);
    else if (tv_gfxconsole()) g_msg.flags |= MSG_ECHO;
  }
  msg_printf(5, "ttyprint is set to %d\n", g_msg.flags & MSG_ECHO ? 1 : 0);
  return 0;
}

int64_t led(int argc, char** argv) {
  int64_t colour;
  if (argc != 2 || !parse_number(argv[1], colour) || colour < 0 || colour > 2) {
    con_printf("Usage: led n (0=off, 1=green, 2=amber)\n");
    return 1;
  }
  // Clearing the error mark lets a later busy(0) show green rather than amber.
  if (colour != 2) msg_clear_error_seen();
  set_led(static_cast<int>(colour));
  return 0;
}

int64_t kav_wait(int argc, char** argv) {
  // Returns at once while buffering, without waiting.
  if (g_msg.flags & MSG_BUFFERING) return 0;
  if (argc > 1) con_printf("%s -", argv[1]);
  con_printf(" press <Enter> to continue\n");
  wait_for_enter();
  return 0;
}

// The host console has no device state to reset: the request always succeeds.
int64_t resetcons(int, char**) {
  gfx_hold = 0;
  return 0;
}

int64_t msg_test(int, char** argv) {
  const char* name = argv && argv[0] ? argv[0] : "msg_test";
  msg_printf(ALWAYS, "  Begin %s(_do_msgtest)--expect the following msglevels:\n", name);
  msg_printf(ALWAYS, "    USER_ERR (0x%x), KAV_ERR (0x%x), and each ", 0x1000, 0x2000);
  msg_printf(ALWAYS, "of the\n    upper 16 bits separately.");
  msg_printf(ALWAYS, "  Messages 0x4000 and 0x8000\n   should NOT ");
  msg_printf(ALWAYS, "display.  Reportlevel will be `SUM' (%d)\n\n", 1);
  const int64_t* const bound = msg_report_binding();
  const int64_t sum = 1;
  // With report 1, levels 0x1000 and 0x2000 have class 0 once their tag bits are stripped, so they
  // show. 1 << 14 = 16384 exceeds 1 and does not show.
  msg_bind_report(&sum);
  msg_printf(0x1000, "This is a user error message (%d/0x%x)\n", 0x1000, 0x1000);
  msg_printf(0x2000, "This is an KAV-internal error message (%d/0x%x)\n\n", 0x2000, 0x2000);
  for (int k = 14; k <= 31; ++k) {
    const int32_t level = static_cast<int32_t>(1u << k);
    msg_printf(level, "This message is level 0x%x/%d\n", level, level);
  }
  // The caller's binding must come back before returning.
  msg_bind_report(bound);
  msg_printf(ALWAYS, "\n  %s tested msglevels 0x1000, 0x2000, and 0x10000-0x10000000\n\n", name);
  return 0;
}

int64_t msglog_start(int argc, char** argv) {
  std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
  // Logging goes off first, so nothing is appended while the log is reset. Every failure path
  // leaves it off.
  g_msg.flags &= static_cast<uint16_t>(~MSG_LOG);
  if (argc <= 1) {
    if (!g_msg.log.empty()) {
      // A restart reuses and zeroes the existing storage. The default 51200 bytes is used only
      // when there is none.
      std::fill(g_msg.log.begin(), g_msg.log.end(), '\0');
    } else if (!allocate_log(51200)) {
      log_not_started("\nERR: Unable to allocate %d byte message log buffer\n", 51200);
      return 1;
    }
    g_msg.log_fill = 0;
    g_msg.flags |= MSG_LOG;
    return 0;
  }
  // Each "-b SIZE" pair reallocates, so the last one wins: "-b 4096 -b 8192" ends with 8192 bytes.
  for (int i = 1; i < argc; i += 2) {
    int64_t size;
    // Comparing only 2 characters also accepts a word such as "-bx".
    if (std::strncmp(argv[i], "-b", 2) != 0 || i + 1 >= argc) {
      con_printf("usage: msglog_start [-b SIZE]\n");
      return 1;
    }
    if (!parse_number(argv[i + 1], size) || !allocate_log(size)) {
      // After a failure the log is empty, so msglog_dump reports that there is no log.
      g_msg.log.clear();
      log_not_started("\nERR: Unable to alloc %d byte message log buffer\n", size);
      return 1;
    }
    g_msg.log_fill = 0;
    g_msg.flags |= MSG_LOG;
  }
  return 0;
}

int64_t msglog_status() {
  const uint64_t size = g_msg.log.size();
  con_printf("MsgLog Bufsize = %d[0x%x] bytes\n", size, size);
  con_printf("In Use = %d[0x%x] bytes\n", g_msg.log_fill, g_msg.log_fill);
  con_printf("Status = ");
  con_printf(g_msg.flags & MSG_LOG ? "Logging Messages" : "Not Logging Messages");
  if (g_msg.flags & MSG_LOG_OVERFLOW) con_printf(", Log Overflow");
  con_printf("\n");
  return 0;
}

int64_t msglog_dump() {
  if (g_msg.log.empty()) {
    msg_printf(ALWAYS, "No message log\n");
    if (g_msg.flags & MSG_ECHO) tty_printf("No message log\n");
    return 0;
  }
  bool was_logging;
  {
    std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
    // Logging pauses during the dump so that page_out's own messages are not appended to the log
    // being printed. It resumes afterwards only if it was on.
    was_logging = g_msg.flags & MSG_LOG;
    g_msg.flags &= static_cast<uint16_t>(~MSG_LOG);
  }
  // Nothing here clears the overflow mark, so the warning repeats on every dump.
  if (g_msg.flags & MSG_LOG_OVERFLOW) {
    page_out("\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n!!!!!!!!!!! WARNING !!!!!!!!!!!!!\n!!!!!! MESSAGE LOG OVERFLOW !!!!!\n"
             "!!!!!! DATA HAS BEEN LOST !!!!!!!\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    msg_printf(ALWAYS, "\n    - Press <ENTER> to continue -  ");
    wait_for_enter();
  }
  page_out("\n*********** START OF MESSAGE LOG ***********");
  // Only the first log_fill bytes are printed.
  page_out(std::string(g_msg.log.c_str(), g_msg.log_fill).c_str());
  page_out("************ END OF MESSAGE LOG ************");
  if (was_logging) {
    std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
    g_msg.flags |= MSG_LOG;
  }
  return 0;
}
