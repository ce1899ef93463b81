/*
 * Starts the interpreter on the master and runs its command loop. kav_main marks this processor as
 * master, routes lower-layer output through the message layer, installs the fault entry and calls
 * run_kav, which never returns normally: leaving happens by a firmware::Exit exception whose
 * status kav_main returns. run_kav reads the firmware's VERBOSE and DEBUG settings, sets up the
 * multiprocessor layer, prints the banner and builds the symbol table in kav_init, then calls
 * kav_yyparse until the parse state's exit_flag is set. Interrupts and faults throw MainRestart;
 * the loop catches it, resets the lexer, reports the restart and parses again with the same parse
 * state.
 */
#include "interp/startup.h"

#include <cstring>

#include "diag/msg.h"
#include "diag/resultlog.h"
#include "firmware/firmware.h"
#include "interp/builtins.h"
#include "interp/cmdtable.h"
#include "interp/diagtab.h"
#include "interp/dumpsym.h"
#include "interp/eval.h"
#include "interp/frame.h"
#include "interp/input.h"
#include "interp/lexer.h"
#include "interp/node.h"
#include "interp/parser.h"
#include "interp/parsestate.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp/textbuf.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mp/mp.h"
#include "mp/remote.h"
#include "runtime/console.h"
#include "runtime/fault.h"
#include "runtime/owner.h"
#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/panic.h"
#include "runtime/print.h"
#include "runtime/signals.h"

// run_kav searches this text for "field" to decide whether to drop hangup handling and set the
// interrupt characters, so rewording it changes start-up behaviour.
const char kav_version_banner[] = "KAV field diagnostics for the Marlune workstation, version 1.0";

uint32_t kav_initialized;
int32_t page_lines = 24;
int32_t kav_verbose;
int32_t kav_debug;
call_frame top_frame;

namespace {

// The interpreter's one parse state.
constinit ParseState g_parse;

constexpr uint64_t STARTUP_STATUS = 0x24000080;  // coprocessor 1 usable, 32 FP registers, 64-bit kernel

// Leaves *out untouched when the firmware has no setting called `name`; otherwise parses it and
// passes the value twice to `format`, as the callers' formats show it in decimal and hex.
void read_env_setting(const char* name, int32_t* out, const char* format) {
  char value[256];
  if (!firmware::nv_get(name, value, sizeof value)) return;
  parse_num32(value, out);
  msg_printf(DETAIL, format, *out, *out);
}

// Prints each display name by index, then each flag name with its bit value, so the third flag
// name is shown as 0x04.
void show_type_tables() {
  for (int i = 0; i < sym_tstrs_count; ++i) msg_printf(ALWAYS, "  %2d: %s\n", i, sym_tstrs[i]);
  for (int i = 0; i < sflag_names_count; ++i) msg_printf(ALWAYS, "  0x%02x: %s\n", 1 << i, sflag_names[i]);
}

// Called at the top of the loop's next pass after a MainRestart, with the thrown code; a code
// other than the three restart constants is reported as an error, and busy(0) is called whatever
// the code.
void report_restart(const ParseState& ps, int code) {
  msg_printf(SUM, "vid %d, restart", cpuid());
  if (msg_report() >= 5) msg_printf(SUM, ":  badflag was %s\n", ps.badflag ? "SET" : "CLEAR");
  char banner[512];
  cpu_banner(banner);
  switch (code) {
    case RESTART_SKIP_SCRIPT: msg_printf(DETAIL, "%s, restart:  remainder of script was skipped\n", banner); break;
    case RESTART_INTERRUPT: msg_printf(DETAIL, "%s: restart due to interrupt\n", banner); break;
    case RESTART_SLAVE:
      msg_printf(KAV_ERR, "%s: slave (v%d,pidx%d) is executing master code!!\n", banner, cpuid(), cpuid());
      break;
    default: msg_printf(KAV_ERR, "%s: unknown longjmp returnval %d\n", banner, code); break;
  }
  busy(0);
}

// Runs the script's interrupt hook, a command named trap, once as a top-level statement.
void run_trap() {
  // Only a command counts as the hook; a variable named trap is ignored, and the guard frees the
  // call tree even when evaluation throws.
  symt* trap = findsym("trap");
  if (!trap || trap->sym_type != SYM_CMD) return;
  struct TreeGuard {
    parse_node* tree;
    ~TreeGuard() { free_tree(tree); }
  } call{mknode_sym(OP_CALL, trap, nullptr)};
  eval_run_toplevel(call.tree);
}

}  // namespace

// Asserts the caller is the master before handing out the shared state.
ParseState& kav_parse_state() {
  KAV_ASSERT_MASTER("the parse state");
  return g_parse;
}

// Without a buffer the banner goes through a 64-character local line.
int cpu_banner(char* buf) {
  if (buf) return mp_banner(buf);
  char line[64];
  mp_banner(line);
  msg_printf(SUM, "%s", line);
  return 0;
}

// A null text shows as <NULL>; text beyond the 512-character buffer is dropped.
void kav_panic(const char* text) {
  TextBuf<512> line;
  line.printf("KAV: %s", text ? text : "<NULL>");
  panic("%s", line.c_str());
}

int64_t do_version(int, char**) {
  msg_printf(ALWAYS, "%s\n\n", kav_version_banner);
  return 0;
}

namespace {

// Shared by exit and quit; its arguments are ignored and it leaves with status 0.
int64_t do_exit(int, symt**) { firmware::exit_to_firmware(0); }

}  // namespace

constinit const cmd_entry row_version = str_row("version", do_version, CT_STRCMD, "version");
constinit const cmd_entry row_exit = sym_row("exit", do_exit, CT_SYMCMD, "exit [VAL]");
constinit const cmd_entry row_quit = sym_row("quit", do_exit, CT_SYMCMD, "");

// Releases PS1's old string before storing the new pool string so the pool does not leak; a
// missing PS1 is fatal. Always returns 0, which kav_init logs as the prompt's length.
int kav_update_prompt() {
  symt* ps1 = findsym("PS1");
  if (!ps1) {
    msg_printf(KAV_ERR, "kav_update_prompt: findsym of PS1 failed!!\n");
    kav_panic("kav_update_prompt");
  }
  if (holds_string(ps1)) destroystr(sym_s_mut(ps1));
  ps1->btype = SYMB_STR;
  set_sym_s(ps1, makestr("kav>> "));
  msg_printf(TRACE, "kav_update_prompt, new PS1: \"%s\"\n", sym_s(ps1));
  return 0;
}

// The hash table is cleared before builtins and diagnostics are bound, and kav_initialized is set
// only at the end, so addsym skips bumpmstats for every start-up symbol; remote_bind gets
// icached_exec's integer if that symbol exists, else null.
int kav_init(int argc, char** argv) {
  set_pool_string_lookup([](uint64_t address) -> const char* { return str_at(address); });
  pool_free_all_symbols();
  result_log_clear();
  builtins_reset();
  hash_clear();
  msg_printf(VERBOSE, "\n  kav_init:  -builtins-");
  kav_init_builtins(builtin_count, builtin_table, BIND_BUILTINS);
  msg_printf(VERBOSE, " -diagcmds- ");
  kav_init_builtins(diag_count(), diag_table(), BIND_DIAGS);
  int consts = kav_init_consts();
  const symt* icached = findsym("icached_exec");
  remote_bind(kav_slave_timeout(), icached ? &icached->sym_i : nullptr);
  msg_printf(VERBOSE, " - %d consts- ", consts);
  msg_printf(VERBOSE, " -kav prompt- ");
  int r = kav_update_prompt();
  msg_printf(VERBOSE, "  strlen of new prompt is %d\n", r);
  msg_printf(VERBOSE, "\n");

  // On a graphics console a 5-byte control sequence is written and the page length comes from
  // GRAPHICS_TEXT_LINES.
  if (console_is_graphics()) {
    page_lines = GRAPHICS_TEXT_LINES;
    console_write("\x1b[37h", 5);
  } else {
    page_lines = 24;
  }
  msg_set_screen_lines(page_lines);

  top_frame.argc = 0;
  // Arguments become string constants in the top frame; those past MAXARGS are dropped and each is
  // cut to STR_MAX characters.
  for (int i = 0; i < argc && i < MAXARGS; ++i) {
    size_t n = std::strlen(argv[i]);
    if (n > STR_MAX) {
      msg_printf(USER_ERR, "kav_init: argument %d is longer than 254 characters; cut\n", i);
      n = STR_MAX;
    }
    top_frame.args[top_frame.argc++] = make_strsym(makestr_n(argv[i], n));
  }

  // The pool baseline is taken only once all start-up symbols exist; bumpmstats keeps it in step
  // afterwards.
  pool_mark_startup();
  if (msg_report() >= 4) {
    msg_printf(ALWAYS, "  Initial memory-allocation stats:\n");
    showmstats(0, nullptr);
  }
  if (kav_verbose >= 3) show_type_tables();
  if (kav_verbose >= 2) do_dump_hashtab(0, nullptr);
  kav_initialized = KAV_INIT_DONE;
  return 0;
}

// Drops pending input and marks the script done so no more of it runs, runs the trap hook, closes
// handles 1 and up (handle 0 stays open), reinstalls itself, then on the master throws to the loop
// with RESTART_INTERRUPT; anywhere else it panics.
void intr_handler(int) {
  msg_printf(SUM, "\nInterrupt: ");
  cpu_banner(nullptr);
  msg_printf(SUM, "\n");
  ParseState& ps = kav_parse_state();
  input_discard(ps.input);
  ps.input.script_done = 1;
  run_trap();
  for (int h = 1; h < FILE_HANDLES; ++h) file_close(h);
  signal_install(SIGNAL_INTR, intr_handler);
  if (kav_is_master()) throw MainRestart{RESTART_INTERRUPT};
  msg_printf(KAV_ERR, "!!intr_handler(v%d): kav_info disagreement!\n", cpuid());
  kav_panic("intr_handler");
}

namespace {

// An unexpected exception on the master, once reported, abandons the statement and the rest of
// the start-up script.
[[noreturn]] void master_fault_restart() {
  // Installed as the fault recovery by run_kav.
  kav_parse_state().input.script_done = 1;
  throw MainRestart{RESTART_SKIP_SCRIPT};
}

// Everything below the message layer that prints goes through it (and so the console lock).
void install_output_bridges() {
  machine::set_message_hook([](int level, const char* text) { msg_printf(level, "%s", text); });
  firmware::set_console([](const char* text) { msg_printf(ALWAYS, "%s", text); });
}

// The status register is set before anything else runs; the fault recovery is installed only after
// kav_init and the signal setup.
[[noreturn]] void run_kav(int argc, char** argv, bool field_script) {
  set_sr(STARTUP_STATUS);
  read_env_setting("VERBOSE", &kav_verbose, "\n< Verbose environment (%d==0x%x) initialized from env>\n");
  read_env_setting("DEBUG", &kav_debug, "\n< Debug settings (%d==0x%x) initialized from env>\n");
  kav_mp_init();
  char* version_argv[] = {const_cast<char*>("version"), nullptr};
  do_version(1, version_argv);
  kav_init(argc, argv);
  if (std::strstr(kav_version_banner, "field")) {
    signal_install(SIGNAL_HUP, nullptr);
    console_set_intr_chars("\x03\x1b", 2);
  }
  signal_host_init();
  machine::set_poll_hook(rt_poll_now);
  fault_set_recovery(master_fault_restart);

  ParseState& ps = kav_parse_state();
  // Without the field script the script input is replaced so the first parse reads the prompt.
  if (!field_script) input_set_script(ps.input, "");
  bool restarted = false;
  int code = 0;
  // The interrupt handler is reinstalled on each pass; the loop leaves only when exit_flag ends
  // the inner while.
  for (;;) {
    try {
      if (restarted) report_restart(ps, code);
      signal_install(SIGNAL_INTR, intr_handler);
      while (!ps.exit_flag) kav_yyparse(ps);
      break;
    } catch (const MainRestart& r) {
      code = r.code;
      restarted = true;
      // The lexer is reset so the next parse does not resume from the abandoned statement's
      // tokens.
      lex_reset(ps.lex);
    }
  }
  // Reached only after exit_flag is set; the warning is printed and KAV leaves for the firmware
  // with status 0.
  msg_printf(ALWAYS, "!!! fell through in main\n");
  con_putchar('\n');
  firmware::exit_to_firmware(0);
}

}  // namespace

// Master ownership is set first, before anything that asserts it; since run_kav never returns, the
// caught firmware::Exit is the only way out.
int kav_main(int argc, char** argv, bool field_script) {
  try {
    owner_set_master();
    install_output_bridges();
    fault_entry_install();
    run_kav(argc, argv, field_script);
  } catch (const firmware::Exit& e) {
    return e.status;
  }
}
