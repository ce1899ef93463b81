// What the boot firmware gives KAV besides the hardware: the variables of the machine's
// non-volatile store, the system identifier, and the ways back to the firmware. KAV reaches
// them only through here.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace firmware {

// The non-volatile store of the machine that is powered on, seeded at power-on from its
// description ([environment] and --env). Names are case-sensitive.
bool nv_get(const char* name, std::string& value);
// The same into buf (size bytes, NUL-terminated, cut to fit).
bool nv_get(const char* name, char* buf, size_t size);
void nv_set(const char* name, const char* value);
bool nv_unset(const char* name);
std::vector<std::pair<std::string, std::string>> nv_list();

// The system identifier the firmware reports, without its maker prefix ("Marlune").
const char* system_name();

// Leaves KAV for the boot firmware; on the host, the process ends with `status`.
[[noreturn]] void exit_to_firmware(int status);

// The exit status of a run that ended with the firmware's reset.
constexpr int RESET_EXIT_STATUS = 4;
// Resets the machine: its processors stop and the boot firmware takes over, as after the reset
// button; on the host the process ends with RESET_EXIT_STATUS.
[[noreturn]] void reset_machine();

}  // namespace firmware
