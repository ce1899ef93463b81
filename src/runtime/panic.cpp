#include "runtime/panic.h"

#include <atomic>
#include <mutex>
#include <string>

#include "firmware/firmware.h"
#include "machine/boot.h"
#include "runtime/console.h"
#include "runtime/owner.h"
#include "runtime/print.h"
#include "runtime/signals.h"

namespace {

std::atomic<int> g_panicking{0};
// A slave's panic text, for the master to show.
std::mutex g_slave_text_lock;
std::string g_slave_text;
std::atomic<bool> g_slave_panicked{false};

// A slave that has handed its end to the master: it waits for the machine to stop.
[[noreturn]] void park() { machine::park(); }

[[noreturn]] void double_panic() {
  con_puts("\r\nDOUBLE PANIC\n");
  panic_halt();
}

[[noreturn]] void show_and_exit(const std::string& text) {
  // The firmware's restart gives a fresh KAV, which may panic again.
  struct Restart {
    ~Restart() { g_panicking.store(0); }
  } restart;
  signal_install(SIGNAL_INTR, nullptr);  // nothing may return into KAV now
  con_printf("\r\nPANIC: %s\n", text.c_str());
  con_puts("\n[Press reset or ENTER to restart.]");
  char line[CONSOLE_LINE_MAX + 1];
  console_read_line(line, sizeof line);
  con_puts("\n");
  firmware::exit_to_firmware(PANIC_EXIT_STATUS);
}

}  // namespace

void panic_v(const char* format, const FmtArg* args, size_t nargs) {
  if (g_panicking.exchange(1)) {
    if (owner_is_master()) panic_poll();  // a slave's panic came first: that text is the one shown
    double_panic();
  }
  std::string text = format_string(format, args, nargs);
  if (owner_is_master()) show_and_exit(text);
  {
    std::lock_guard<std::mutex> hold(g_slave_text_lock);
    g_slave_text = std::move(text);
  }
  g_slave_panicked.store(true, std::memory_order_release);
  park();
}

void panic_poll() {
  if (!g_slave_panicked.exchange(false, std::memory_order_acq_rel)) return;
  std::string text;
  {
    std::lock_guard<std::mutex> hold(g_slave_text_lock);
    text = g_slave_text;
  }
  show_and_exit(text);
}

void panic_halt() {
  if (owner_is_master()) firmware::exit_to_firmware(PANIC_EXIT_STATUS);
  machine::halt(PANIC_EXIT_STATUS);  // the master ends the run at its next wait
  park();
}
