/*
 * Implements the firmware services in process memory: a lock-protected list of name/value
 * variables, a fixed identifier string, a replaceable console writer, and two exits that throw
 * Exit. The store is created on first use and keeps insertion order. Every accessor holds the
 * store's mutex, and nv_list returns a copy rather than a reference.
 */
#include "firmware/firmware.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "firmware/boot.h"
#include "machine/boot.h"

namespace firmware {

namespace {

// The identifier as the firmware reports it: maker, then system.
constexpr const char SYSTEM_ID[] = "Vorsk-Marlune";

// The non-volatile store: a few dozen variables at most, kept in the order they were set.
struct NvStore {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> vars;
};

NvStore& store() {
  // Built on the first call. C++ makes that initialisation thread-safe, so processors racing to
  // the first use share one store.
  static NvStore s;
  return s;
}

void write_stdout(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}
// An atomic pointer, so a processor that prints while another installs a console reads either the
// old writer or the new one whole.
std::atomic<ConsoleWriter> g_console{write_stdout};

}  // namespace

void nv_seed(const std::vector<std::pair<std::string, std::string>>& vars) {
  NvStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  s.vars = vars;
}

bool nv_get(const char* name, std::string& value) {
  NvStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  // Takes the first variable with this exact name. When none matches, value is left untouched.
  for (const auto& [n, v] : s.vars)
    if (n == name) {
      value = v;
      return true;
    }
  return false;
}

bool nv_get(const char* name, char* buf, size_t size) {
  std::string value;
  if (!size || !nv_get(name, value)) return false;
  // Copies at most size - 1 bytes: value "abcdef" into a 4-byte buffer gives "abc".
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return true;
}

void nv_set(const char* name, const char* value) {
  NvStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  // Replacing in place keeps the variable's position, and only a new name is appended at the end.
  for (auto& [n, v] : s.vars)
    if (n == name) {
      v = value;
      return;
    }
  s.vars.emplace_back(name, value);
}

bool nv_unset(const char* name) {
  NvStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto it = s.vars.begin(); it != s.vars.end(); ++it)
    if (it->first == name) {
      s.vars.erase(it);
      return true;
    }
  return false;
}

std::vector<std::pair<std::string, std::string>> nv_list() {
  NvStore& s = store();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.vars;
}

const char* system_name() { return std::strchr(SYSTEM_ID, '-') + 1; }

// A null writer puts standard output back.
void set_console(ConsoleWriter writer) { g_console.store(writer ? writer : write_stdout); }
void print(const char* text) { g_console.load()(text); }

void exit_to_firmware(int status) { throw Exit{status}; }

void reset_machine() {
  // Powers the machine off before throwing, so the status reaches the top only after the
  // power-off.
  machine::power_off();
  throw Exit{RESET_EXIT_STATUS};
}

}  // namespace firmware
