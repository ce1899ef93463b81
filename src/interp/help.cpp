/*
 * Implements the help builtin from the builtin table and the diagnostic table. do_help picks a
 * listing by its first word, and takes any word it does not know as a name prefix. Most listings
 * are written into one static text buffer, which listing() clears, and are then handed whole to
 * page_out; debug_list alone prints straight through msg_printf. Diagnostics are filtered by type,
 * by whether they have a help text, and by the report level, through shown and listed.
 */
#include "interp/help.h"

#include <cstring>

#include "diag/msg.h"
#include "firmware/firmware.h"
#include "interp/builtins.h"
#include "interp/diagtab.h"
#include "interp/textbuf.h"
#include "interp/setcmds.h"

namespace {

constexpr size_t LISTING_MAX = 65536;

const char kUsage[] =
    "\thelp          : this message\n"
    "\thelp all      : prints all kav commands & diagnostics\n"
    "\thelp commands : prints builtin commands only\n"
    "\thelp sets     : prints set commands only\n"
    "\thelp loops    : prints loop commands only\n"
    "\thelp debug    : prints debug commands only\n"
    "\thelp string   : returns help for commands & diagnostics matching string";

const char* const kLoopHelp[] = {
    "repeat n cmd\n        -- repeat `cmd' n times",
    "while ( expr ) cmd\n        -- execute `cmd' while expr is true",
    "for ( expr1; expr2; expr3 ) cmd\n        -- execute `cmd' while expr2 is true",
    "{ cmd ; cmd ... }\n        -- commands may grouped with `{' and `}'",
    "if ( expr ) cmd1 [ else cmd2 ] [fi]\n        -- execute cmd1 if expr is true, cmd2 otherwise; `fi' is optional",
};

// One listing, printed whole through the pager (whose line count starts afresh with it).
TextBuf<LISTING_MAX>& listing() {
  static TextBuf<LISTING_MAX> text;
  text.clear();
  return text;
}

// Strips the leading "." that marks a hidden diagnostic, so ".x" is shown and matched as "x".
const char* shown_name(const cmd_entry& e) { return e.name[0] == '.' ? e.name + 1 : e.name; }

bool arch_specific(const cmd_entry& e) { return e.type == CT_ARCH_STR || e.type == CT_ARCH_SYM; }

// Diagnostics named with a leading "." are listed only at report levels above 3.
bool shown(const cmd_entry& e) { return e.name[0] != '.' || msg_report() > 3; }
// The command lists show only the diagnostics that have a help text.
bool listed(const cmd_entry& e) { return *e.help && shown(e); }

template <typename Pred>
void add_diags(TextBuf<LISTING_MAX>& text, Pred&& pick) {
  const cmd_entry* diags = diag_table();
  for (int i = 0; i < diag_count(); ++i)
    if (pick(diags[i])) text.printf("%-10s - %s\n", shown_name(diags[i]), diags[i].help);
}

void loop_help() {
  TextBuf<LISTING_MAX>& text = listing();
  for (const char* entry : kLoopHelp) text.printf("%s\n", entry);
  page_out(text.c_str());
}

// Prints directly, not through the pager. Its architecture-specific names are checked only for a
// help text, not for the report level.
void debug_list() {
  msg_printf(ALWAYS, "      KAV-debugging commands:\n");
  for (int i = 0; i < builtin_count; ++i) {
    const cmd_entry& e = builtin_table[i];
    if (e.type == CT_DEBUG_STR || e.type == CT_DEBUG_SYM) msg_printf(ALWAYS, "      %-10s", e.name);
  }
  msg_printf(ALWAYS, "\n      KAV arch-specific debugging commands:\n");
  const cmd_entry* diags = diag_table();
  for (int i = 0; i < diag_count(); ++i)
    if (arch_specific(diags[i]) && *diags[i].help) msg_printf(ALWAYS, "%-10s", shown_name(diags[i]));
}

// Every builtin, then every diagnostic, whose name begins with `prefix`.
void help_prefix(const char* prefix) {
  TextBuf<LISTING_MAX>& text = listing();
  // With prefix "re", n is 2, and every name whose first two characters are "re" matches; builtin
  // names are compared as they stand, diagnostics by their shown name.
  const size_t n = std::strlen(prefix);
  for (int i = 0; i < builtin_count; ++i)
    if (std::strncmp(builtin_table[i].name, prefix, n) == 0)
      text.printf("%-10s - %s\n", builtin_table[i].name, builtin_table[i].help);
  // A name asked for is found whether or not it has a help text.
  add_diags(text, [&](const cmd_entry& e) { return shown(e) && std::strncmp(shown_name(e), prefix, n) == 0; });
  // An empty buffer means neither table had a match.
  if (!text.size()) {
    msg_printf(ALWAYS, "%s is not a command\n", prefix);
    return;
  }
  page_out(text.c_str());
}

int64_t do_help(int argc, char** argv) {
  // With no word, the usage goes out directly; this path returns 0, as every other path here does.
  if (argc < 2) {
    msg_printf(ALWAYS, "usage:\n%s\n", kUsage);
    return 0;
  }
  const char* word = argv[1];
  if (std::strcmp(word, "all") == 0) {
    help_command_list(false);
    loop_help();
  } else if (std::strcmp(word, "commands") == 0) {
    help_command_list(true);
  } else if (std::strcmp(word, "sets") == 0) {
    help_sets();
  } else if (std::strcmp(word, "loops") == 0) {
    loop_help();
  } else if (std::strcmp(word, "debug") == 0) {
    debug_list();
  } else {
    help_prefix(word);
  }
  return 0;
}

}  // namespace

constinit const cmd_entry row_help = str_row("help", do_help, CT_STRCMD, "type help for help usage", CMD_MASTER_ONLY);

// Built in four sections: the generic string and symbol builtins, the architecture-specific
// diagnostics, the CPU-set builtins, and the remaining diagnostics, which commands_only leaves
// out.
void help_command_list(bool commands_only) {
  TextBuf<LISTING_MAX>& text = listing();
  text.printf("           KAV Generic Commands\n");
  for (int i = 0; i < builtin_count; ++i) {
    const cmd_entry& e = builtin_table[i];
    if (e.type == CT_STRCMD || e.type == CT_SYMCMD) text.printf("%-10s - %s\n", e.name, e.help);
  }
  text.printf("\n           KAV Architecture-Specific Commands:\n");
  add_diags(text, [](const cmd_entry& e) { return arch_specific(e) && listed(e); });
  text.printf("\n           KAV CPU-set Commands:\n");
  for (int i = 0; i < builtin_count; ++i)
    if (builtin_table[i].type == CT_SETCMD) text.printf("%-10s - %s\n", builtin_table[i].name, builtin_table[i].help);
  if (!commands_only) {
    // A null system name leaves the heading without a name.
    const char* system = firmware::system_name();
    text.printf("\n            %s Diagnostics:\n", system ? system : "");
    add_diags(text, [](const cmd_entry& e) { return !arch_specific(e) && listed(e); });
  }
  page_out(text.c_str());
}
