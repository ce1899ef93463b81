#include "runtime/panic.h"

#include <atomic>
#include <string>

#include "firmware/firmware.h"
#include "runtime/console.h"
#include "runtime/print.h"
#include "runtime/signals.h"

namespace {
std::atomic<int> g_panicking{0};
}

void panic_v(const char* format, const FmtArg* args, size_t nargs) {
  if (g_panicking.exchange(1)) {
    // A panic while panicking: the firmware would hang here; the host leaves instead.
    con_puts("\r\nDOUBLE PANIC\n");
    firmware::exit_to_firmware(PANIC_EXIT_STATUS);
  }
  // The firmware's restart gives a fresh KAV, which may panic again.
  struct Restart {
    ~Restart() { g_panicking.store(0); }
  } restart;
  signal_install(SIGNAL_INTR, nullptr);  // nothing may return into KAV now
  std::string text = format_string(format, args, nargs);
  con_printf("\r\nPANIC: %s\n", text.c_str());
  con_puts("\n[Press reset or ENTER to restart.]");
  char line[CONSOLE_LINE_MAX + 1];
  console_read_line(line, sizeof line);
  con_puts("\n");
  firmware::exit_to_firmware(PANIC_EXIT_STATUS);
}
