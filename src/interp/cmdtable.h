// Command-table records: the builtin table and the diagnostic table are constant arrays of these,
// bound as permanent symbols at start-up. A command family defines its rows beside its
// functions; the tables list the rows in their order.
#pragma once
#include <cstdint>

#include "interp/symbols.h"

// Record types, which decide the symbol made and its flags.
enum : int32_t {
  CT_STRCMD = 1,      // command with string arguments (a diagnostic when bound from the diagnostic table)
  CT_STRVAR = 2,      // string variable
  CT_INTVAR = 3,      // integer variable
  CT_SETSTRVAR = 4,   // set-string variable
  CT_SYMCMD = 5,      // command with symbol arguments (a diagnostic when bound from the diagnostic table)
  CT_SETCMD = 6,      // CPU-set command
  CT_DEBUG_STR = 7,   // debugging command, string arguments
  CT_DEBUG_SYM = 8,   // debugging command, symbol arguments
  CT_ARCH_STR = 9,    // string-argument command, never a diagnostic
  CT_ARCH_SYM = 10,   // symbol-argument command, never a diagnostic
};

// What a command needs besides its arguments (a row's flags).
enum : uint32_t {
  // It works on the interpreter's state (symbols, pools, sets, the result log, files) or reads the
  // console: it runs only on the master, never on a slave through exec or the dispatcher's -s.
  CMD_MASTER_ONLY = 0x1,
  // It drives one shared device or memory range: two processors running it at once would disturb
  // each other's work, so the dispatcher's -p refuses it on more than one processor.
  CMD_EXCLUSIVE = 0x2,
};

struct cmd_entry {
  const char* name;
  union {
    StrCmd str;        // types 1, 6, 7, 9
    SymCmd sym;        // types 5, 8, 10
    int64_t num;       // type 3
    const char* text;  // types 2 and 4
  } value;
  int32_t type;
  const char* help;  // "" for none
  uint32_t flags = 0;  // CMD_MASTER_ONLY, CMD_EXCLUSIVE
};

constexpr bool takes_symbols(int32_t type) { return type == CT_SYMCMD || type == CT_DEBUG_SYM || type == CT_ARCH_SYM; }
constexpr bool is_variable(int32_t type) { return type == CT_STRVAR || type == CT_INTVAR || type == CT_SETSTRVAR; }

constexpr cmd_entry str_row(const char* name, StrCmd fn, int32_t type, const char* help, uint32_t flags = 0) {
  return {name, {.str = fn}, type, help, flags};
}
constexpr cmd_entry sym_row(const char* name, SymCmd fn, int32_t type, const char* help) {
  return {name, {.sym = fn}, type, help};
}
constexpr cmd_entry int_var_row(const char* name, int64_t value, const char* help) {
  return {name, {.num = value}, CT_INTVAR, help};
}
constexpr cmd_entry str_var_row(const char* name, const char* value) { return {name, {.text = value}, CT_STRVAR, ""}; }

// Binds `count` records: kind 1 for the builtin table, 2 for the diagnostic table.
constexpr int BIND_BUILTINS = 1;
constexpr int BIND_DIAGS = 2;
int kav_init_builtins(int count, const cmd_entry* table, int kind);

// The table row a bound command symbol was made from (builtin or diagnostic), or nullptr for a
// script-defined command or anything else.
const cmd_entry* cmd_row_of(const symt* s);
// Whether the command may run on a slave: every set command works on the set symbols, and a row
// may say it needs the master.
bool cmd_runs_on_slave(const cmd_entry& row);
// Before a command runs on the processors of `run`: true, after saying so, when it may not run on
// a slave and `run` names one (exec and the dispatcher's -s refuse it then).
bool cmd_refused_on_slaves(const symt* cmd, const char* name, uint64_t run);
