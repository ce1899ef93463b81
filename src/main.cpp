// Host entry: reads the host options and the machine description, builds and powers on the
// simulated Marlune, and hands the remaining words to KAV.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "firmware/boot.h"
#include "firmware/layout.h"
#include "interp/startup.h"
#include "runtime/console.h"
#include "runtime/flashlog.h"
#include "runtime/signals.h"
#include "sim/description.h"
#include "sim/machine.h"

namespace {

// Printed whole by --help; the options actually accepted are the entries of longopts in
// parse_options.
const char kUsage[] =
    "Usage: kav [OPTIONS] [WORD...]\n"
    "Runs KAV, the Marlune diagnostic environment, on a simulated Marlune workstation.\n"
    "\n"
    "  --machine FILE     the machine description (TOML); default: the built-in default machine\n"
    "                     (two processors, 128 MB, one Tavri KX20 in slot 9; machines/default.toml)\n"
    "  --fault TEXT       add one fault, written as the fields of a fault entry, e.g.\n"
    "                     --fault 'kind = \"mem.stuck\", address = 0x21000000, bit = 3, value = 1'\n"
    "  --speed N|max      keep machine time from running ahead of N times host time, from 0.001\n"
    "                     to 1e9 (1 = real time); max never waits (the default). Only the pace\n"
    "                     changes: the machine does the same at every speed\n"
    "  --env NAME=VALUE   set a variable in the machine's non-volatile store\n"
    "  --flash-log FILE   keep the flash store's persistent log in FILE (appended to; without it\n"
    "                     the log lasts for this run only)\n"
    "  --no-field-script  start at the prompt without running the field diagnostics script\n"
    "  --describe         print the machine as understood, then exit\n"
    "  --list-faults      list the fault kinds and their fields, then exit\n"
    "  --help             print this help, then exit\n"
    "\n"
    "WORDs after the options become KAV's command-line words ($1, $2, ...); the field script\n"
    "reads \"fe\" (report every failure and go on) and \"extended\" (the extended sequence).\n"
    "Exit status: 0 when console input ends or KAV exits, 1 when the machine halts, 2 for a bad\n"
    "option or machine description, 3 after a panic, 4 after reset.\n";

// Every host-side error ends here with one "kav: " line on standard error and status 2; std::exit
// still runs atexit handlers, so console_flush, registered in main, runs on this path.
[[noreturn]] void bad(const std::string& text) {
  std::fprintf(stderr, "kav: %s\n", text.c_str());
  std::exit(2);
}

// Each kind prints as "kind: summary", then its keys on the next line with a trailing ? on each
// optional one, e.g. "  address bit?" for a required address and an optional bit.
void list_faults() {
  for (const sim::FaultKindInfo& k : sim::fault_kinds()) {
    std::printf("%s: %s\n ", k.kind, k.summary);
    for (const sim::FaultKeyInfo& key : k.keys) std::printf(" %s%s", key.key, key.required ? "" : "?");
    std::printf("\n");
  }
}

// Holds the option text as typed; faults, env entries and the speed are checked only when
// build_description hands them on.
struct Options {
  std::string machine_file;
  std::vector<std::string> faults, env;
  std::string speed;
  std::string flash_log;
  bool describe = false;
  bool field_script = true;
  std::vector<std::string> words;  // KAV's command line: $0 then the words after the options
};

Options parse_options(int argc, char** argv) {
  // Values start at 1, clear of the 0 getopt_long returns for flag-setting entries and the '?' it
  // returns for errors.
  enum { OPT_MACHINE = 1, OPT_FAULT, OPT_SPEED, OPT_ENV, OPT_FLASH_LOG, OPT_DESCRIBE, OPT_LIST_FAULTS, OPT_HELP,
         OPT_NO_FIELD_SCRIPT };
  static const option longopts[] = {
      {"machine", required_argument, nullptr, OPT_MACHINE}, {"fault", required_argument, nullptr, OPT_FAULT},
      {"speed", required_argument, nullptr, OPT_SPEED},     {"env", required_argument, nullptr, OPT_ENV},
      {"describe", no_argument, nullptr, OPT_DESCRIBE},     {"list-faults", no_argument, nullptr, OPT_LIST_FAULTS},
      {"flash-log", required_argument, nullptr, OPT_FLASH_LOG},
      {"help", no_argument, nullptr, OPT_HELP},
      {"no-field-script", no_argument, nullptr, OPT_NO_FIELD_SCRIPT},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  // Silences getopt's own messages, so the default case writes the only error line.
  opterr = 0;
  for (;;) {
    int index = 0;
    // "+" stops at the first word that is not an option, so a WORD for KAV such as "-x" after "fe"
    // reaches KAV unchanged.
    int c = getopt_long(argc, argv, "+", longopts, &index);
    if (c == -1) break;
    // An empty value, as in --machine= or --speed "", is refused for any option taking one, before
    // the switch.
    if (optarg && !*optarg) bad(std::string("option --") + longopts[index].name + " needs a value (see kav --help)");
    switch (c) {
      case OPT_MACHINE:
        // --fault and --env collect every value in order, and --speed and --flash-log keep the
        // last one.
        if (!o.machine_file.empty()) bad("--machine given twice");
        o.machine_file = optarg;
        break;
      case OPT_FAULT: o.faults.push_back(optarg); break;
      case OPT_SPEED: o.speed = optarg; break;
      case OPT_ENV: o.env.push_back(optarg); break;
      case OPT_FLASH_LOG: o.flash_log = optarg; break;
      case OPT_DESCRIBE: o.describe = true; break;
      case OPT_NO_FIELD_SCRIPT: o.field_script = false; break;
      // Both exit at once with status 0, so later options are never parsed.
      case OPT_LIST_FAULTS: list_faults(); std::exit(0);
      case OPT_HELP: std::fputs(kUsage, stdout); std::exit(0);
      default: {
        // argv[optind - 1] is the word getopt_long stopped on; a non-zero optopt marks a known
        // option given without its value.
        std::string opt = argv[optind - 1];
        if (optopt) bad("option " + opt + " needs a value (see kav --help)");
        bad("unknown option " + opt + " (see kav --help)");
      }
    }
  }
  // KAV's $0 is the host program's own argv[0], so $1 is the first word after the options.
  o.words.push_back(argv[0]);
  for (int i = optind; i < argc; ++i) o.words.push_back(argv[i]);
  return o;
}

sim::MachineDesc build_description(const Options& o) {
  // The file or built-in description is read first; --speed, --env and --fault are then applied to
  // it in that order.
  sim::MachineDesc d = o.machine_file.empty() ? sim::builtin_description() : sim::load_description(o.machine_file);
  if (!o.speed.empty()) sim::set_speed_option(d, o.speed);
  for (const std::string& e : o.env) sim::add_env_option(d, e);
  for (const std::string& f : o.faults) sim::add_fault_option(d, f);
  return d;
}

// Builds the machine a description asks for. A description the model cannot build (memory it
// cannot map, a machine it cannot make) is the description's error.
std::unique_ptr<sim::Machine> build_machine(const sim::MachineDesc& desc, const Options& o) {
  // A DescError passes through unchanged; any other failure of the constructor becomes one naming
  // the description's source, so main reports it with status 2.
  try {
    return std::make_unique<sim::Machine>(desc);
  } catch (const sim::DescError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string where = o.machine_file.empty() ? "built-in default machine" : o.machine_file;
    throw sim::DescError{where, "", std::string("cannot build this machine: ") + e.what()};
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal_host_hold();  // an early Ctrl-C waits for KAV's first poll point
  std::atexit(console_flush);  // what the host options print must reach standard output too
  // Runs before the try: its errors exit through bad without reaching the handlers below.
  Options opts = parse_options(argc, argv);
  int status = 0;
  try {
    sim::MachineDesc desc = build_description(opts);
    std::unique_ptr<sim::Machine> machine = build_machine(desc, opts);
    // The machine is built before --describe is honoured, so an unbuildable description is
    // reported as an error, not described.
    if (opts.describe) {
      std::fputs(sim::describe(desc).c_str(), stdout);
      return 0;
    }
    // Opened only after the --describe exit, so describing never touches the log file.
    if (!opts.flash_log.empty() && !flash_log_open(opts.flash_log))
      bad("--flash-log: cannot open " + opts.flash_log + " for appending");
    firmware::configure({desc.image_seed, desc.environment});
    // CPU 0 loads KAV's image and comes back; CPU 1 (when present) waits in the slave loop.
    machine->power_on(firmware::reset, {layout::KAV_CODE, layout::KAV_CODE_END - layout::KAV_CODE});
    // A C-style argv for kav_main: pointers into opts.words, which outlive the call, ended by a
    // null entry.
    std::vector<char*> words;
    for (std::string& w : opts.words) words.push_back(w.data());
    words.push_back(nullptr);
    status = kav_main(static_cast<int>(opts.words.size()), words.data(), opts.field_script);
  } catch (const sim::DescError& e) {
    bad(e.text());
  } catch (const sim::MachineHalt& h) {  // the model stopped the machine under KAV
    status = h.status;
  }
  // The other processors' threads are left as they are: the process ends here.
  std::fflush(stdout);
  std::quick_exit(status);
}
