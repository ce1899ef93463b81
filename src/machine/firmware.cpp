/*
 * Passes the firmware calls on to the powered-on machine. The non-volatile variables go to its
 * environment, the system name is taken from a fixed identifier, and both exits throw
 * sim::MachineHalt with a status; a reset powers the machine off first.
 */
#include "machine/firmware.h"

#include <cstring>

#include "machine/internal.h"

namespace firmware {

namespace {

// The identifier as the firmware reports it: maker, then system.
constexpr const char SYSTEM_ID[] = "Vorsk-Marlune";

}  // namespace

bool nv_get(const char* name, std::string& value) { return machine::the_machine().env_get(name, value); }

bool nv_get(const char* name, char* buf, size_t size) {
  std::string value;
  if (!size || !nv_get(name, value)) return false;
  // A zero size has already returned false without writing. Otherwise at most size - 1 bytes are
  // copied so the NUL fits: size 4 and value "abcdef" give n = 3 and "abc".
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return true;
}

void nv_set(const char* name, const char* value) { machine::the_machine().env_set(name, value); }

bool nv_unset(const char* name) { return machine::the_machine().env_unset(name); }

std::vector<std::pair<std::string, std::string>> nv_list() { return machine::the_machine().env_list(); }

const char* system_name() { return std::strchr(SYSTEM_ID, '-') + 1; }

void exit_to_firmware(int status) { throw sim::MachineHalt{status}; }

void reset_machine() {
  machine::the_machine().power_off();
  throw sim::MachineHalt{RESET_EXIT_STATUS};
}

}  // namespace firmware
