#include "machine/firmware.h"

#include <mutex>

#include "sim/machine.h"

namespace firmware {

namespace {

// The store belongs to the machine that is powered on; it is copied from the description the
// first time it is used and lives as long as that machine.
struct Store {
  std::mutex lock;
  const sim::Machine* owner = nullptr;
  std::vector<std::pair<std::string, std::string>> vars;
};

Store g_store;

std::vector<std::pair<std::string, std::string>>& vars_locked() {
  const sim::Machine* m = sim::Machine::current();
  if (m != g_store.owner) {
    g_store.owner = m;
    g_store.vars = m ? m->desc().environment : decltype(g_store.vars){};
  }
  return g_store.vars;
}

}  // namespace

bool nv_get(const char* name, std::string& value) {
  std::lock_guard<std::mutex> hold(g_store.lock);
  for (const auto& [n, v] : vars_locked())
    if (n == name) {
      value = v;
      return true;
    }
  return false;
}

void nv_set(const char* name, const char* value) {
  std::lock_guard<std::mutex> hold(g_store.lock);
  auto& vars = vars_locked();
  for (auto& [n, v] : vars)
    if (n == name) {
      v = value;
      return;
    }
  vars.emplace_back(name, value);
}

bool nv_unset(const char* name) {
  std::lock_guard<std::mutex> hold(g_store.lock);
  auto& vars = vars_locked();
  for (auto it = vars.begin(); it != vars.end(); ++it)
    if (it->first == name) {
      vars.erase(it);
      return true;
    }
  return false;
}

std::vector<std::pair<std::string, std::string>> nv_list() {
  std::lock_guard<std::mutex> hold(g_store.lock);
  return vars_locked();
}

void nv_reload() {
  std::lock_guard<std::mutex> hold(g_store.lock);
  g_store.owner = nullptr;
  vars_locked();
}

void exit_to_firmware(int status) { throw sim::MachineHalt{status}; }

}  // namespace firmware
