#include "diag/msg.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "diag/msg_state.h"
#include "machine/machine.h"
#include "mp/mp.h"
#include "runtime/flashlog.h"
#include "runtime/print.h"
#include "runtime/signals.h"

namespace {

constexpr uint64_t LED_GREEN = 0x1F600040, LED_AMBER = 0x1F600044;
constexpr char kBanner[] = "\r\t\t\t\t\t\t\t\t- ERROR -\n";

const int64_t kDefaultReport = 3;
std::atomic<const int64_t*> g_report{&kDefaultReport};
std::atomic<int> g_error_seen{0};
std::atomic<uint32_t> g_busy_count{0};

// Copies `text` to `at`, never past `limit` (exclusive), and ends it with NUL; returns the
// characters copied.
size_t append_bounded(char* at, const char* limit, const std::string& text) {
  size_t n = std::min(static_cast<size_t>(limit - at) - 1, text.size());
  std::memcpy(at, text.data(), n);
  at[n] = 0;
  return n;
}

}  // namespace

MsgState g_msg;
std::recursive_mutex g_msg_lock;  // outermost of KAV's locks: then the console lock

void msg_bind_report(const int64_t* report) { g_report.store(report ? report : &kDefaultReport); }
int64_t msg_report() { return *g_report.load(); }
const int64_t* msg_report_binding() { return g_report.load(); }


bool msg_error_seen() { return g_error_seen.load() != 0; }
void msg_clear_error_seen() { g_error_seen.store(0); }

void set_led(int colour) {
  reg_write32(PHYS_TO_UNCACHED(LED_GREEN), colour == 1 ? 1 : 0);
  reg_write32(PHYS_TO_UNCACHED(LED_AMBER), colour != 0 && colour != 1 ? 1 : 0);
  wbflush();
}

void busy(int on) {
  static const char* const spinner[] = {"\r-", "\r\\", "\r|", "\r/"};
  uint32_t count = ++g_busy_count;
  bool buffering = g_msg.flags & MSG_BUFFERING;
  if (on) {
    set_led(count & 1 ? 1 : 0);
    if (!buffering) msg_printf(0, spinner[count % 4]);
  } else {
    set_led(g_error_seen.load() ? 2 : 1);
    if (!buffering) msg_printf(0, "\r");
  }
  // The progress tick is a poll point; the end of the work is not (the restart after an
  // interrupt ends with it).
  if (on) rt_poll_work();
}

void msg_vprintf(int32_t level, const char* format, const FmtArg* args, size_t nargs) {
  const int64_t cls = static_cast<int32_t>(level & ~(USER_ERR | KAV_ERR));
  const bool tagged = level & USER_ERR;
  if (cls == ERROR) {
    set_led(2);
    g_error_seen.store(1);
  }
  std::lock_guard<std::recursive_mutex> hold(g_msg_lock);
  ConsoleLock console;  // one message never interleaves with another processor's
  MsgState& m = g_msg;
  if (!(m.flags & MSG_BUFFERING) && m.fill) {
    con_printf("%s", m.buffer);
    m.fill = 0;
    m.buffer[0] = 0;
  }
  if (msg_report() < cls) return;
  // Formatted once: a %s may read simulated memory, and every destination gets the same text.
  const std::string text = format_string(format, args, nargs);

  if ((m.flags & MSG_BUFFERING) && m.fill + 20 < 2912) {
    char* const end = m.buffer + sizeof m.buffer;
    if (cls == ERROR) {
      std::memcpy(m.buffer + m.fill, kBanner, sizeof kBanner);
      m.fill += sizeof kBanner - 1;
    }
    if (tagged) m.fill += static_cast<uint32_t>(buf_printf(m.buffer + m.fill, "[CPU %d] ", cpuid()));
    m.fill += static_cast<uint32_t>(append_bounded(m.buffer + m.fill, end, text));
    m.fill = std::min<uint32_t>(m.fill, sizeof m.buffer - 1);
  }

  if (m.flags & MSG_LOG) {
    // Room for a banner and a line beyond a 160-byte reserve; a log smaller than that keeps nothing.
    if (static_cast<size_t>(m.log_fill) + 20 + 160 < m.log.size()) {
      char* const base = m.log.data();
      char* const end = base + m.log.size();
      if (cls == ERROR) {
        std::memcpy(base + m.log_fill, kBanner, sizeof kBanner);
        m.log_fill += sizeof kBanner - 1;
      }
      m.log_fill += static_cast<uint32_t>(append_bounded(base + m.log_fill, end, text));
      m.log_fill = std::min<uint32_t>(m.log_fill, static_cast<uint32_t>(m.log.size() - 1));
    } else {
      m.flags |= MSG_LOG_OVERFLOW;
    }
    if (cls == ERROR) con_printf("%s", kBanner);
    con_printf("%s", text);
    return;
  }
  if (m.flags & MSG_BUFFERING) return;

  if (cls == ERROR) con_printf("%s", kBanner);
  if (tagged) con_printf("[CPU %d] ", cpuid());
  con_printf("%s", text);
  if (level & KAV_ERR) flash_pds_log(((tagged ? strfmt("[CPU %d] ", cpuid()) : std::string()) + text).c_str());
  if (m.flags & MSG_ECHO) tty_printf("%s", text);
}
