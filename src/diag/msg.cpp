#include "diag/msg.h"
#include "diag/msg_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "machine/machine.h"
#include "runtime/flashlog.h"
#include "runtime/print.h"

namespace {

constexpr uint64_t LED_GREEN = 0x1F600040, LED_AMBER = 0x1F600044;
constexpr uint64_t CORLAN_PROCESSOR_NUMBER = 0x0FF50000;
constexpr char kBanner[] = "\r\t\t\t\t\t\t\t\t- ERROR -\n";

const int64_t kDefaultReport = 3;
std::atomic<const int64_t*> g_report{&kDefaultReport};
std::atomic<int> g_error_seen{0};
std::atomic<uint32_t> g_busy_count{0};

// Formats at `at`, never past `limit` (exclusive); returns the characters written.
size_t format_into(char* at, const char* limit, const char* format, const FmtArg* args, size_t nargs) {
  std::string text = format_string(format, args, nargs);
  size_t room = static_cast<size_t>(limit - at) - 1;
  size_t n = std::min(room, text.size());
  std::memcpy(at, text.data(), n);
  at[n] = 0;
  return n;
}

}  // namespace

MsgState g_msg;
std::recursive_mutex g_msg_lock;

void msg_bind_report(const int64_t* report) { g_report.store(report ? report : &kDefaultReport); }
int64_t msg_report() { return *g_report.load(); }
const int64_t* msg_report_binding() { return g_report.load(); }

unsigned kav_cpuid() { return static_cast<unsigned>(reg_read64(PHYS_TO_UNCACHED(CORLAN_PROCESSOR_NUMBER))); }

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

  if ((m.flags & MSG_BUFFERING) && m.fill + 20 < 2912) {
    char* const end = m.buffer + sizeof m.buffer;
    if (cls == ERROR) {
      std::memcpy(m.buffer + m.fill, kBanner, sizeof kBanner);
      m.fill += sizeof kBanner - 1;
    }
    if (tagged) m.fill += static_cast<uint32_t>(buf_printf(m.buffer + m.fill, "[CPU %d] ", kav_cpuid()));
    m.fill += static_cast<uint32_t>(format_into(m.buffer + m.fill, end, format, args, nargs));
    m.fill = std::min<uint32_t>(m.fill, sizeof m.buffer - 1);
  }

  if (m.flags & MSG_LOG) {
    if (m.log_fill + 20 < m.log.size() - 160) {
      char* const base = m.log.data();
      char* const end = base + m.log.size();
      if (cls == ERROR) {
        std::memcpy(base + m.log_fill, kBanner, sizeof kBanner);
        m.log_fill += sizeof kBanner - 1;
      }
      m.log_fill += static_cast<uint32_t>(format_into(base + m.log_fill, end, format, args, nargs));
      m.log_fill = std::min<uint32_t>(m.log_fill, static_cast<uint32_t>(m.log.size() - 1));
    } else {
      m.flags |= MSG_LOG_OVERFLOW;
    }
    if (cls == ERROR) con_printf("%s", kBanner);
    con_vprintf(format, args, nargs);
    return;
  }
  if (m.flags & MSG_BUFFERING) return;

  if (cls == ERROR) con_printf("%s", kBanner);
  if (tagged) con_printf("[CPU %d] ", kav_cpuid());
  con_vprintf(format, args, nargs);
  if (level & KAV_ERR) {
    std::string entry = tagged ? strfmt("[CPU %d] ", kav_cpuid()) : std::string();
    entry += format_string(format, args, nargs);
    flash_pds_log(entry.c_str());
  }
  if (m.flags & MSG_ECHO) tty_vprintf(format, args, nargs);
}
