/*
 * Checks the emfail command's words, prints which field-replaceable unit failed, and hands the
 * same unit number and slot to print_nic_info for the identification that follows. The unit number
 * indexes a fixed table of names. The slot is optional and stays -1 when absent. A bad word count
 * or a non-numeric word gives the usage line and result 1, and a number outside the table gives
 * result 1.
 */
#include "diag/failure.h"

#include <cstring>

#include "diag/msg.h"
#include "diag/nic_info.h"
#include "runtime/numbers.h"

namespace {

constexpr const char* UNIT_NAMES[] = {"PROCESSOR MODULE", "Vorsk",        "FRONT_PLANE",
                                      "PCI_CARD",         "MEMORY DIMMs", "GRAPHICS BOARD"};
// The table has six names, so only units 0 to 5 are accepted.
constexpr int UNITS = sizeof UNIT_NAMES / sizeof UNIT_NAMES[0];

// A whole word as a number.
bool number_word(const char* word, int32_t* out) {
  const char* end = parse_num32(word, out);
  // end != word rejects an empty word, and *end == '\0' rejects trailing text, so "3x" is not a
  // number.
  return end && end != word && *end == '\0';
}

}  // namespace

int64_t emfail(int argc, char** argv) {
  int32_t unit = -1, slot = -1;
  if ((argc != 2 && argc != 3) || !number_word(argv[1], &unit) || (argc == 3 && !number_word(argv[2], &slot))) {
    msg_printf(SUM, "usage: emfail fru_number [slot]\n");
    return 1;
  }
  if (unit < 0 || unit >= UNITS) {
    msg_printf(ALWAYS, "UNKNOWN FRU!\n");
    return 1;
  }
  // The failure line shows at every report level, like the identification that follows.
  msg_printf(ALWAYS, "Failure detected on the %s", UNIT_NAMES[unit]);
  // Without a slot word the slot line is left out, but print_nic_info still receives slot -1.
  if (argc == 3) msg_printf(ALWAYS, " in RVL slot %d", slot);
  msg_printf(ALWAYS, "\n");
  print_nic_info(unit, slot);
  return 0;
}
