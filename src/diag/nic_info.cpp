/*
 * Prints a unit's identification text. print_nic_info picks the serial-number register for a unit
 * (and for a slot, on the graphics board) and reads its whole text with nic_read_all.
 * print_nic_text then splits that text into semicolon-separated key:value fields and prints only
 * the Part, Name, Serial and Revision fields.
 */
#include "diag/nic_info.h"

#include <algorithm>
#include <string>

#include "runtime/nic.h"
#include "runtime/print.h"

namespace {

bool shown(std::string_view key) { return key == "Part:" || key == "Name:" || key == "Serial:" || key == "Revision:"; }

}  // namespace

void print_nic_text(std::string_view text) {
  con_puts("Part number info:");
  int count = 0;
  while (!text.empty()) {
    // A field runs to its ";" (or the end); its key to the first ":" in it.
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view field = text.substr(0, end);
    // Drops the field and its ";". For the last field end equals the size, and the min keeps the
    // removal in range. Example: "Part:12;Name:X" leaves "Name:X".
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t colon = field.find(':');
    const std::string_view key = field.substr(0, colon == std::string_view::npos ? field.size() : colon + 1);
    const std::string_view value = field.substr(key.size());
    const bool show = shown(key);
    // A Part or NIC key starts a new group and resets the count, but only a Part key also starts a
    // new printed line.
    if (key == "Part:" || key == "NIC:") {
      count = 0;
      if (show) con_puts("\n      ");
    } else if (count == 4) {
      count = 0;
      if (show) con_puts("\n         ");
    }
    if (show) con_printf("%s: %s", std::string(key.substr(0, key.size() - 1)).c_str(), std::string(value).c_str());
    con_puts("  ");
    ++count;
  }
  con_puts("\n");
}

int print_nic_info(int unit, int slot) {
  uint64_t reg;
  switch (unit) {
    case 0: reg = NIC_CPU_MODULE; break;
    case 1: reg = NIC_SYSTEM_BOARD; break;
    case 2: reg = NIC_FRONT_PLANE; break;
    case 5:
      if (slot <= 8 || slot >= 14) return 0;
      reg = nic_graphics_register(static_cast<unsigned>(slot));
      break;
    default: return 0;
  }
  std::string text;
  const int rc = nic_read_all(reg, text);
  print_nic_text(text);
  return rc;
}
