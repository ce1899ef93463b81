// The interpreter's start-up and command loop: KAV's entry from the firmware, the restart
// point that interrupts return to, and the interpreter's fatal error.
#pragma once
#include <cstdint>

struct ParseState;

// KAV's main: called with the firmware's words ($0 the program path) on the master. Returns the
// status KAV leaves the firmware with: every exit, reset and panic of KAV ends here. Without the
// field script KAV starts at the prompt.
int kav_main(int argc, char** argv, bool field_script = true);

int kav_init(int argc, char** argv);
// The master's parse state, for code whose signature is fixed (commands, the interrupt
// handler, the evaluator's error paths); everything else is handed it by the command loop.
ParseState& kav_parse_state();
int kav_update_prompt();
// With a buffer: formats the processor's banner line into it and returns its length; without:
// prints it at SUM and returns 0.
int cpu_banner(char* buf);
[[noreturn]] void kav_panic(const char* text);
// The operator's interrupt, installed for signal 2.
void intr_handler(int sig);

// The main loop's restart point: thrown to return there with a negative code.
struct MainRestart {
  int code;
};
constexpr int RESTART_SKIP_SCRIPT = -10;
constexpr int RESTART_INTERRUPT = -11;
constexpr int RESTART_SLAVE = -12;

constexpr uint32_t KAV_INIT_DONE = 0xDBADBD;
extern uint32_t kav_initialized;  // KAV_INIT_DONE once kav_init has ended
extern int32_t page_lines;
extern int32_t kav_verbose;       // the firmware's "VERBOSE"
extern int32_t kav_debug;         // the firmware's "DEBUG"

// The version banner of this build.
extern const char kav_version_banner[];

// version prints the banner; exit and quit leave KAV for the firmware (an argument is ignored).
int64_t do_version(int argc, char** argv);
struct cmd_entry;
extern const cmd_entry row_version, row_exit, row_quit;
