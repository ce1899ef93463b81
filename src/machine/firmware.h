// What the boot firmware gives KAV besides the hardware: the variables of the machine's
// non-volatile store, and the way back to the firmware. KAV reaches both only through here.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace firmware {

// The non-volatile store, seeded at power-on from the machine description ([environment] and
// --env). Names are case-sensitive.
bool nv_get(const char* name, std::string& value);
void nv_set(const char* name, const char* value);
bool nv_unset(const char* name);
std::vector<std::pair<std::string, std::string>> nv_list();
// Starts again from the description of the machine that is powered on now.
void nv_reload();

// Leaves KAV for the boot firmware; on the host, the process ends with `status`.
[[noreturn]] void exit_to_firmware(int status);

}  // namespace firmware
