/*
 * Checks the words of fill and dump and, when they are well formed, hands the command to
 * unavailable_str; bad words get the command's usage and a result of 1. g, p and spin are bound to
 * unavailable_str with no checks at all.
 */
#include "interp/memcmds.h"

#include <cstring>

#include "interp/unavailable.h"
#include "machine/machine.h"
#include "runtime/numbers.h"
#include "runtime/print.h"

namespace {

enum class MemCmd { Fill, Dump };

// Size options of both commands; dump also takes its display formats.
int access_size(char letter) {
  switch (letter) {
    case 'b': return 1;
    case 'h': return 2;
    case 'w': return 4;
    case 'd': return 8;
    default: return 0;
  }
}

// The nonzero test is needed, because strchr finds the terminating NUL when asked for 0.
bool dump_format(char letter) { return letter && std::strchr("otuxcB", letter); }

// The checks fill and dump make before the memory access runs: the words' options, then the
// first other word as the range with the access size.
bool arguments_valid(MemCmd cmd, int argc, char** argv) {
  // Options are read up to the first word without "-". Each option must be exactly two characters,
  // and a size letter sets the size that the range word is parsed with (4 by default). Fill's -v
  // skips its value word. Words after the range are not read, and a missing range fails. Example:
  // "fill -b -v 7 ADDR#COUNT" parses its range with size 1.
  uint32_t size = 4;
  for (int i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if (w[0] != '-') {
      addr_range range;
      return parse_addr_range(w, size, &range) && is_unmapped(range.start);
    }
    if (!w[1] || w[2]) return false;
    if (int n = access_size(w[1])) size = static_cast<uint32_t>(n);
    else if (cmd == MemCmd::Fill && w[1] == 'v') {
      if (++i >= argc) return false;
    } else if (!(cmd == MemCmd::Dump && dump_format(w[1]))) {
      return false;
    }
  }
  return false;
}

int64_t checked(MemCmd cmd, int argc, char** argv) {
  if (arguments_valid(cmd, argc, argv)) return unavailable_str(argc, argv);
  if (cmd == MemCmd::Fill) con_printf("Usage: fill [-(b|h|w|d)] [-v VAL] ADDR1:ADDR2|ADDR#COUNT\n");
  else con_printf("Usage: dump [-(b|h|w|d)] [-(o|d|u|x|c|B)] ADDR1:ADDR2|ADDR#COUNT\n");
  con_printf("       ADDR, ADDR1 and ADDR2 must be unmapped address\n");
  return 1;
}

int64_t do_fill(int argc, char** argv) { return checked(MemCmd::Fill, argc, argv); }
int64_t do_dump(int argc, char** argv) { return checked(MemCmd::Dump, argc, argv); }

}  // namespace

constinit const cmd_entry row_dump =
    str_row("dump", do_dump, CT_STRCMD, "dump [-(b|h|w)] [-(o|d|u|x|c|B)] ADDR1:ADDR2|ADDR#COUNT");
constinit const cmd_entry row_fill = str_row("fill", do_fill, CT_STRCMD, "fill [-(b|h|w)] [-v VAL] ADDR1:ADDR2|ADDR#COUNT");
constinit const cmd_entry row_g = str_row("g", unavailable_str, CT_STRCMD, "g [-(b|h|w)] ADDRESS");
constinit const cmd_entry row_p = str_row("p", unavailable_str, CT_STRCMD, "put");
constinit const cmd_entry row_spin =
    str_row("spin", unavailable_str, CT_STRCMD, "spin [[-c COUNT] [-v VAL] [-(r|w)[+](b|h|w) ADDR]]*");
