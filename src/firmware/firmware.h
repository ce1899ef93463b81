// What the boot firmware gives KAV besides the hardware: the variables of its non-volatile
// store, the system identifier, its console for its own complaints, and the ways back to the
// firmware. KAV reaches them only through here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace firmware {

// The non-volatile store, seeded at power-on from the machine's description ([environment] and
// --env). Names are case-sensitive. Any processor may use it (it has its own lock).
bool nv_get(const char* name, std::string& value);
// The same into buf (size bytes, NUL-terminated, cut to fit).
bool nv_get(const char* name, char* buf, size_t size);
void nv_set(const char* name, const char* value);
bool nv_unset(const char* name);
std::vector<std::pair<std::string, std::string>> nv_list();

// The system identifier the firmware reports, without its maker prefix ("Marlune").
const char* system_name();

// Where the firmware prints its own complaints (the slave loop's): standard output until the
// software on top installs its console.
using ConsoleWriter = void (*)(const char* text);
void set_console(ConsoleWriter writer);
void print(const char* text);

// KAV's own end: thrown by exit_to_firmware and reset_machine, caught once at the top of KAV
// on the master (kav_main) and at the top of the slave loop on any other processor, where it
// halts the machine with `status`.
struct Exit {
  int status;
};

// Leaves KAV for the boot firmware; on the host, the process ends with `status`.
[[noreturn]] void exit_to_firmware(int status);

// The exit status of a run that ended with the firmware's reset.
constexpr int RESET_EXIT_STATUS = 4;
// Resets the machine: its processors stop and the boot firmware takes over, as after the reset
// button; on the host the process ends with RESET_EXIT_STATUS. On a slave, the slave loop halts
// the machine with that status.
[[noreturn]] void reset_machine();

}  // namespace firmware
