/*
 * Defines the debugging rows for the two argument-passing tests and the deliberate panic. Also
 * defines print_arg_listing, which formats a string-argument vector into one buffer and prints it
 * as a single message.
 */
#include "interp/debugcmds.h"

#include <cstring>

#include "diag/msg.h"
#include "interp/dumpsym.h"
#include "interp/frame.h"
#include "interp/startup.h"
#include "interp/textbuf.h"
#include "machine/cpu.h"
#include "mp/mp.h"

namespace {

// Prints the processor number, then the arguments through print_arg_listing, showing the vector a
// string command receives.
int64_t do_test_charcmd(int argc, char** argv) {
  msg_printf(ALWAYS, ">>test_CHARcmd(v%d), %d args:\n", cpuid(), argc);
  print_arg_listing(ALWAYS, argc, argv);
  return 0;
}

// Dumps each symbol argument through dumpsym, argv[0] included.
int64_t do_test_symcmd(int argc, symt** argv) {
  msg_printf(ALWAYS, ">>test_SYMcmd(argc %d);  args:", argc);
  for (int i = 0; i < argc; ++i) {
    msg_printf(ALWAYS, "  %d: ", i);
    dumpsym(argv[i], ALWAYS);
  }
  msg_printf(ALWAYS, "\n\n");
  return 0;
}

int64_t do_do_panic(int, char**) {
  msg_printf(ALWAYS, "KAV(v%d): Here we go, panic'ing for fun\n!", cpuid());
  kav_panic("ALL SHOOK UP");
}

}  // namespace

void print_arg_listing(int32_t level, int argc, char** argv) {
  TextBuf<(MAXARGS + 2) * 260> text;
  text.printf(" argc %d:  ", argc);
  // The vector lies on this processor's stack: that is the address shown.
  if (msg_report() > 9) text.printf("(argv 0x%x):  ", get_sp());
  for (int i = 0; i < argc; ++i) text.printf(" `%s'", argv[i] ? argv[i] : "<NULL>");
  // Reads argv[argc], so the vector must have one entry past the last; a non-null entry there is
  // reported, showing at most its first 10 characters.
  if (argv[argc]) {
    // Eleven zeroed bytes keep the copy terminated even when strncpy fills all 10.
    char head[11] = {};
    std::strncpy(head, argv[argc], 10);
    text.printf("!! argc %d but argv[%d] !NULL `%s'", argc, argc, head);
  }
  msg_printf(level, "%s\n", text.c_str());
}

constinit const cmd_entry row_test_symcmd =
    sym_row("test_symcmd", do_test_symcmd, CT_DEBUG_SYM, "test_symcmd [ARG1,...] [...]");
constinit const cmd_entry row_test_charcmd =
    str_row("test_charcmd", do_test_charcmd, CT_DEBUG_STR, "test_charcmd [ARG1,...] [...]");
constinit const cmd_entry row_do_panic = str_row("do_panic", do_do_panic, CT_DEBUG_STR, "");
