// libFuzzer target: each input is KAV's console input, read from a pipe by a fresh interpreter
// (pools, symbols, lexer, input and parser as at start-up) on a small powered-on machine with two
// processors, so that exec, the dispatcher's options and interrupts of remote calls reach the
// slave. Loops and long diagnostics end by the operator's interrupt, raised after a fixed number
// of poll points (statements and the steps of long work), so that a run is bounded; exit, panic and reset end the input, never the process.
// The slave lives on from one input to the next, as it does from one prompt to the next.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "diag/msg.h"
#include "firmware/boot.h"
#include "firmware/firmware.h"
#include "firmware/layout.h"
#include "interp/input.h"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "interp/parsestate.h"
#include "interp/pools.h"
#include "interp/startup.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mp/mp.h"
#include "runtime/console.h"
#include "runtime/fault.h"
#include "runtime/owner.h"
#include "runtime/signals.h"
#include "sim/description.h"
#include "sim/exception.h"
#include "sim/machine.h"

namespace {

// Both processors and the smallest memory.
constexpr char kMachine[] =
    "image_seed = 0x4B415600\n"
    "[processors]\ncount = 2\n"
    "[memory]\nbanks = [32, 32]\n";
// As KAV's start-up sets it: coprocessor 1 usable, 32 FP registers, 64-bit kernel.
constexpr uint32_t kStartupStatus = 0x24000080;
constexpr unsigned kPollsPerInterrupt = 4096;
constexpr int kMaxRestarts = 32;
// A pipe holds this much without a reader.
constexpr size_t kMaxInput = 60000;

std::unique_ptr<sim::Machine> g_machine;

// As kav does: the boot firmware loads KAV's image on CPU 0.
void power_on() {
  g_machine.reset();
  g_machine = std::make_unique<sim::Machine>(sim::parse_description(kMachine, "fuzz"));
  firmware::configure({g_machine->desc().image_seed, g_machine->desc().environment});
  g_machine->power_on(firmware::reset, {layout::KAV_CODE, layout::KAV_CODE_END - layout::KAV_CODE});
  set_sr(kStartupStatus);
  kav_mp_init();
}

void start_once() {
  static bool started = false;
  if (started) return;
  started = true;
  // KAV's output is not what is looked at; the sanitizers report on standard error.
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
  owner_set_master();
  fault_entry_install();
  power_on();
  console_set_intr_chars("\x03\x1b", 2);
  machine::set_poll_hook(rt_poll_now);
  rt_set_poll_budget(kPollsPerInterrupt);
}

// The console's input from now on: `data` and then its end.
int console_from(const uint8_t* data, size_t size) {
  int p[2];
  if (pipe(p) < 0) std::abort();
  if (size > kMaxInput) size = kMaxInput;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(p[1], data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(p[1]);
  console_use_input(p[0]);
  return p[0];
}

void fresh_interpreter(ParseState& ps) {
  pools_reset();
  input_reset(ps.input);
  lex_reset(ps.lex);
  parser_reset_counters(ps);
  parser_set_runner(ps, nullptr);
  msg_bind_report(nullptr);
  kav_initialized = 0;
  ps.exit_flag = 0;
  char arg0[] = "kav";
  char* argv[] = {arg0, nullptr};
  kav_init(1, argv);
}

// KAV's command loop, as its main runs it, with a bound on the restarts.
void command_loop(ParseState& ps) {
  for (int restarts = 0; restarts <= kMaxRestarts; ++restarts) {
    try {
      signal_install(SIGNAL_INTR, intr_handler);
      while (!ps.exit_flag) kav_yyparse(ps);
      return;
    } catch (const MainRestart&) {
      lex_reset(ps.lex);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_once();
  const int fd = console_from(data, size);
  ParseState& ps = kav_parse_state();
  fresh_interpreter(ps);
  rt_set_poll_budget(kPollsPerInterrupt);
  try {
    command_loop(ps);
  } catch (const firmware::Exit& e) {  // exit, panic or reset: KAV's own end
    // Reset stopped the processors; a panic leaves a slave that panicked parked for good.
    if (e.status != 0) power_on();
  } catch (const sim::MachineHalt&) {  // the model stopped the machine under KAV
    power_on();
  }
  signal_install(SIGNAL_INTR, nullptr);
  signal_deliver();  // an interrupt left pending is dropped
  console_use_input(-1);
  close(fd);
  return 0;
}
