// The builtin commands as a script calls them: their output and their results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diag/msg.h"
#include "interp/builtins.h"
#include "interp/cmdtable.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp_fixture.h"
#include "machine/cpu.h"
#include "machine/fpu.h"

namespace {

// Each test starts from a freshly booted interpreter. The symbol table, the mode variables and any
// script-defined commands then carry over from one run call to the next within that test, and
// later expectations rely on this.
class BuiltinsTest : public kavtest::InterpTest {
protected:
  // The base fixture's set-up runs first, then boot with an empty description on the kM64 machine.
  // The screen length is set only after boot.
  void SetUp() override {
    InterpTest::SetUp();
    boot("", kavtest::kM64);
    msg_set_screen_lines(1000);  // listings without pauses; the transcripts page
  }
  // The script's output without the prompt that ends it.
  std::string run(const std::string& script) {
    // The prompt is cut only when the output ends with it exactly. For example, "INT value =
    // 1\nkav>> " becomes "INT value = 1\n", while output shorter than the six-character prompt
    // comes back unchanged.
    std::string out = run_script(script);
    const std::string prompt = "kav>> ";
    if (out.size() >= prompt.size() && out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0)
      out.resize(out.size() - prompt.size());
    return out;
  }
  // Both helpers dereference findsym's result without a check, so they are only for names the
  // table is known to hold.
  int64_t var(const char* name) { return findsym(name)->sym_i; }
  std::string str_var(const char* name) { return sym_s(findsym(name)); }
};

TEST_F(BuiltinsTest, TheTableBindsVariablesAndCommandsByTheirTypes) {
  // This is an ASSERT because the next checks index entries 0 and 66; a table of any other size
  // stops the test before they run.
  ASSERT_EQ(builtin_count, 67);
  EXPECT_STREQ(builtin_table[0].name, "PS1");
  EXPECT_STREQ(builtin_table[66].name, "reset");
  struct Case {
    const char* name;
    int16_t sym_type;
    uint32_t flags;
  };
  const Case cases[] = {
      {"report", SYM_VAR, SF_PERM},
      {"errlog", SYM_CMD, SF_PERM | SF_CHARSTAR},
      {"echo", SYM_CMD, SF_PERM},
      {"create_set", SYM_CMD, SF_PERM | SF_CHARSTAR | SF_SETCMD},
      {"dump_sym", SYM_CMD, SF_PERM | SF_CHARSTAR | SF_DEBUG},
      {"stat", SYM_CMD, SF_PERM | SF_DEBUG},
      {"reset", SYM_CMD, SF_PERM | SF_CHARSTAR | SF_DEBUG},
      {"ismp", SYM_CMD, SF_PERM | SF_CHARSTAR | SF_DIAG},
      {"wait", SYM_CMD, SF_PERM | SF_CHARSTAR | SF_DIAG},  // the diagnostic, bound after the builtin
  };
  // ASSERT_NE ends the test at the first missing name, before its type and flags are read through
  // a null pointer.
  for (const Case& c : cases) {
    const symt* s = findsym(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->sym_type, c.sym_type) << c.name;
    EXPECT_EQ(s->sflags, c.flags) << c.name;
  }
  // This is the same prompt text that the fixture's run strips from every transcript.
  EXPECT_EQ(str_var("PS1"), "kav>> ");
  EXPECT_EQ(var("slave_timeout"), 3600);
}

// Captured stdout ends up holding only the kav_delay usage line. So quit and memtest print nothing
// here and answer with negative codes instead of 0.
TEST_F(BuiltinsTest, UsageComesFromTheTable) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(cmd_usage("kav_delay"), 0);
  EXPECT_EQ(cmd_usage("quit"), -210);
  EXPECT_EQ(cmd_usage("memtest"), -227);
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStdout()),
            "[CPU 0] usage: kav_delay { -u USECS|-m MSECS|-s SECS }\n");
}

TEST_F(BuiltinsTest, ModeCommandsSwitchTheirVariables) {
  // Only "on" turns the mode on: "yes" switches it off. The result printed through $r always
  // matches the variable's new value.
  EXPECT_EQ(run("$r = qmode on\nprint $r\nprint quick_mode\n"), "INT value = 1\nINT value = 1\n");
  EXPECT_EQ(run("$r = qmode yes\nprint $r\nprint quick_mode\n"), "INT value = 0\nINT value = 0\n");
  // The word is matched without regard to case. With no argument, qmode reports the state and
  // returns the variable's value, which is 1 after "oN".
  EXPECT_EQ(run("qmode oN\n$r = qmode\nprint $r\n"),
            "  quick_mode (cmdname: `qmode') is ON\nINT value = 1\n");
  EXPECT_EQ(run("$r = errlog off\nprint error_logging\n"),
            "in do_errlog: argc 2, argv[0] = 'errlog'\nINT value = 0\n");
  // The listing reflects the calls made earlier in this test: errlog was switched off, and qmode
  // was left on.
  EXPECT_EQ(run("c_on_error on\nxenv\n"),
            "  error_logging (cmdname: `errlog') is OFF\n"
            "  icached_exec (cmdname: `runcached') is OFF\n"
            "  quick_mode (cmdname: `qmode') is ON\n"
            "  continue_on_err (cmdname: `c_on_error') is ON\n");
  // The report variable is not among the switched modes, and it still holds 2.
  EXPECT_EQ(var("report"), 2);
}

TEST_F(BuiltinsTest, AModeVariableHoldingAStringBecomesAnIntegerWhenSwitched) {
  // The variable is first assigned a string, so switching it must change its base type, not only
  // its value.
  run("quick_mode = \"text\"\nqmode on\n");
  EXPECT_EQ(findsym("quick_mode")->btype, SYMB_INT);
  EXPECT_EQ(var("quick_mode"), 1);
}

TEST_F(BuiltinsTest, HelpByPrefixAndByListing) {
  // A prefix is enough to find the command. The line shows the name padded to ten columns, then
  // the command's help text.
  EXPECT_EQ(run("help qmo\n"), "qmode      - qmode [ \"on\"|\"off\" ]\n");
  EXPECT_EQ(run("help xyz\n"), "xyz is not a command\n");
  // A variable is found by prefix as well, and its description is printed in place of a usage.
  EXPECT_EQ(run("help rep\n"), "report     - Indicates the message-verbosity level during bootup\n");
  const std::string commands = run("help commands\n");
  // rfind(text, 0) == 0 is the test for "starts with"; the listing must open with the generic
  // heading.
  EXPECT_EQ(commands.rfind("           KAV Generic Commands\n", 0), 0u) << commands;
  EXPECT_NE(commands.find("\n           KAV Architecture-Specific Commands:\n"), std::string::npos);
  EXPECT_NE(commands.find("printf     - printf \"FORMAT\" [ARG1 ARG2...]\n"), std::string::npos);
  // The pattern includes the trailing blank, so "stat " matches only the stat entry and not longer
  // names. Debugging commands are left out of the listing.
  EXPECT_EQ(commands.find("stat "), std::string::npos);  // a debugging command
  const std::string last = "set_exists - set_exists -s SET\n";
  EXPECT_EQ(commands.substr(commands.size() - last.size()), last);
  const std::string all = run("help all\n");
  // "help all" repeats the commands listing unchanged as its prefix. It then adds the diagnostics
  // section and the grammar notes.
  EXPECT_EQ(all.rfind(commands, 0), 0u);
  EXPECT_NE(all.find("\n            Marlune Diagnostics:\n"), std::string::npos);
  EXPECT_NE(all.find("{ cmd ; cmd ... }\n        -- commands may grouped with `{' and `}'\n"), std::string::npos);
  // "?" prints the same text as "help all", but stops just before the "repeat n cmd" line.
  EXPECT_EQ(run("?\n"), all.substr(0, all.find("repeat n cmd")));
  // A diagnostic without a help text is found by its name, though the listings leave it out.
  EXPECT_EQ(run("help tv_setport\n"), "tv_setport - \n");
  EXPECT_EQ(all.find("tv_setport"), std::string::npos);
}

// Which commands a slave may run (through exec or the dispatcher's -s) and which diagnostics
// may not run on two processors at once; worked out from what each command touches.
TEST_F(BuiltinsTest, WhereEachCommandMayRun) {
  // The expected values come from what each command touches; the comment above the test gives the
  // reasoning.
  struct Case {
    const char* name;
    bool on_slave;   // touches neither the interpreter's state nor the console input
    bool exclusive;  // drives a device or memory range both processors share
  };
  const Case cases[] = {
      {"fpu", true, false},         {"lpackd", true, false},      {"slavecpu", true, false},
      {"led", true, false},         {"test_charcmd", true, false}, {"kav_delay", true, false},
      {"hinv", true, false},        {"printenv", true, false},    {"dump_pda", true, false},
      {"tlb", true, true},          {"icache2", true, true},      {"scache1", true, true},
      {"memtest", true, true},      {"ldram_bkend", true, true},  {"cr_regs", true, true},
      {"enet", true, true},         {"emfail", true, true},       {"tv_setport", true, true},
      {"exec", false, false},       {"source", false, false},     {"help", false, false},
      {"wait", false, false},       {"create_set", false, false}, {"add_cpu", false, false},
      {"dump_log", false, false},   {"clear_log", false, false},  {"errlog", false, false},
      {"symbols", false, false},    {"dump_sym", false, false},   {"boot", false, false},
      {"reset", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is looked up through the command's symbol. A missing row fails the ASSERT for that
    // name only, since SCOPED_TRACE labels each case.
    const cmd_entry* row = cmd_row_of(findsym(c.name));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(cmd_runs_on_slave(*row), c.on_slave);
    EXPECT_EQ((row->flags & CMD_EXCLUSIVE) != 0, c.exclusive);
  }
  // Defining t with a body creates a script-defined command. Such a command has a symbol but no
  // row in the command table.
  run("t { echo x }\n");
  EXPECT_EQ(cmd_row_of(findsym("t")), nullptr) << "a script-defined command has no row";
}

TEST_F(BuiltinsTest, SymbolsByKindAndKey) {
  // An unknown kind prints a blank line, an error and the usage, and returns -6.
  EXPECT_EQ(run("$r = symbols -t st\nprint $r\n"),
            "\nsymbols: ??Unknown type `st'\n"
            "[CPU 0] usage: symbols [ -l | -k KEY | -t {cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|all} ]\n"
            "INT value = -6\n");
  // Listing strings returns 2, printed alongside the PS1 and PS2 entries checked below.
  const std::string strs = run("$r = symbols -t str\nprint $r\n");
  EXPECT_EQ(strs.rfind("\n-->> List all Strings\n\n", 0), 0u) << strs;
  EXPECT_NE(strs.find("perm>\"PS1\":         type `VAR'      STR=\"kav>> \"  0x1:<perm>\n"), std::string::npos);
  EXPECT_NE(strs.find("perm>\"PS2\":         type `VAR'      STR=\"more>> \"  0x1:<perm>\n"), std::string::npos);
  EXPECT_NE(strs.find("INT value = 2\n"), std::string::npos);
  // The first 54 characters cover the heading naming the two-letter key, then the start of the
  // first permanent entry.
  EXPECT_EQ(run("$r = symbols -k qm\nprint $r\n").substr(0, 54), "\n-->> List all symbols matching 2-letter key `qm'\n\nper");
  EXPECT_EQ(run("$r = symbols -k qm\nprint $r\n").find("INT value = 1\n") != std::string::npos, true);
  // Before any command is defined, the udef listing reports none and returns 0.
  EXPECT_EQ(run("$r = symbols -t udef\nprint $r\n"), "\n  -- No Script-Defined Commands found\nINT value = 0\n");
  // This defines a command whose body spans lines, so the next listing has one script-defined
  // entry, flagged 0x3 perm|udef.
  run("mine {\nprint 1\n}\n");
  EXPECT_NE(run("symbols -t udefs\n").find("perm>\"mine\":        type `CMD'            0x3:<perm|udef>\n"),
            std::string::npos);
  // -l prints the kind names with no newline after them, so the print of $r follows on the same
  // line; the result is -2.
  EXPECT_EQ(run("$r = symbols -l\nprint $r\n"),
            "cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|allINT value = -2\n");
  const std::string usage =
      "[CPU 0] usage: symbols [ -l | -k KEY | -t {cmds|udefs|diags|vars|globals|ints|strs|sets|setops|debug|all} ]\n";
  // No arguments and a stray word both print the usage alone, but they return different results,
  // 11 and -1.
  EXPECT_EQ(run("$r = symbols\nprint $r\n"), usage + "INT value = 11\n");
  EXPECT_EQ(run("$r = symbols word\nprint $r\n"), usage + "INT value = -1\n");
  // A missing option argument is reported by the option parser first, then followed by the usage.
  EXPECT_EQ(run("$r = symbols -t\nprint $r\n"),
            "[CPU 0] symbols: uxlibc:2:Option `t' requires an argument\n" + usage + "INT value = -1\n");
}

TEST_F(BuiltinsTest, KavDelayWaitsTheSumOfItsOptions) {
  // These are writable char arrays because the command takes a char* argv. The null entry ends the
  // list, and the count passed is 5.
  char name[] = "kav_delay", m[] = "-m", five[] = "5", u[] = "-u", ten[] = "10";
  char* argv[] = {name, m, five, u, ten, nullptr};
  const uint32_t before = get_count();
  EXPECT_EQ(findsym("kav_delay")->str_cmd(5, argv), 0);
  // Count advances once per two cycles, 200 cycles a microsecond; the call's own operations add a few.
  const uint32_t ticks = get_count() - before;
  // The options add up: 5 ms plus 10 µs is 5010 µs. At 100 ticks a microsecond that makes 501000
  // ticks, and up to 100 more are allowed for the call itself.
  EXPECT_GE(ticks, 5010u * 100);
  EXPECT_LT(ticks, 5010u * 100 + 100);
  // Each refusal has its own result: no duration gives -3, a negative value gives -14, and an
  // unknown option gives the positive 63.
  EXPECT_EQ(run("$r = kav_delay\nprint $r\n"), "[CPU 0] kav_delay: must specify delay duration\nINT value = -3\n");
  EXPECT_EQ(run("$r = kav_delay -m -1\nprint $r\n"),
            "[CPU 0] kav_delay: 'm's arg must be a positive integer\nINT value = -14\n");
  EXPECT_EQ(run("$r = kav_delay -x 1\nprint $r\n"),
            "[CPU 0] kav_getopt, kav_delay:1:Illegal option -- x\n"
            "[CPU 0] kav_delay: bad option or argument (error 63)\nINT value = 63\n");
}

TEST_F(BuiltinsTest, EchoConvertsEachValueAndEndsWithABlankAndANewline) {
  // The set variable is built by hand: named, typed and added to the table. This is done before
  // any script refers to $cpus.
  symt* set = makesym();
  set->sym_name = makestr("cpus");
  set->sym_type = SYM_VAR;
  set->btype = SYMB_SET;
  set->sym_i = static_cast<int64_t>(0xC000000000000000ull);  // vids 0 and 1
  addsym(set);
  // Each value is followed by a blank, including the last, so every line ends in " \n". A set
  // prints as its member list.
  EXPECT_EQ(run("echo 1 \"a\" $cpus\n"), "1 a { 0,1 } \n");
  // A string holding a blank prints as one value. -2 and a bare word print as they were written.
  EXPECT_EQ(run("$s = \"x y\"\necho $s -2 word\n"), "x y -2 word \n");
  // With no values, only the newline is printed.
  EXPECT_EQ(run("echo\n"), "\n");
}

TEST_F(BuiltinsTest, PrintfPassesRawValuesToTheFormat) {
  // printf adds no newline of its own. Only the format's own "\n" produces one.
  EXPECT_EQ(run("printf \"only a format\"\n"), "only a format");
  EXPECT_EQ(run("printf \"%s=%d, 0x%x\\n\" \"a\" 5 255\n"), "a=5, 0xff\n");
  // With no format at all, printf prints nothing and returns 1.
  EXPECT_EQ(run("$r = printf\nprint $r\n"), "INT value = 1\n");
  // A string given to %d is its address in the string pool.
  const std::string address = run("printf \"%d\" \"text\"\n");
  const uint64_t a = std::strtoull(address.c_str(), nullptr, 10);
  // The bound allows for the pool's first five string classes.
  EXPECT_GE(a, STR_POOL_BASE);
  EXPECT_LT(a, STR_POOL_BASE + 5 * STR_CLASS_BYTES);
}

TEST_F(BuiltinsTest, PrintfOutputIsCutAt511Characters) {
  // The format holds 250 x's and each of the two arguments adds 250 more, 750 in all, of which
  // only the first 511 come out.
  std::string format(250, 'x');
  const std::string out = run("printf \"" + format + "%s%s\" \"" + format + "\" \"" + format + "\"\n");
  EXPECT_EQ(out, std::string(511, 'x'));
}

TEST_F(BuiltinsTest, ReadPutsTheWordsOfALineIntoTheNamedVariables) {
  // The console line is queued before the script runs. The read inside the script takes it from
  // the queue.
  console_input("one two  three four\n");
  // The last name gets the rest of the line ("three four"). The double blank before "three" is not
  // kept.
  EXPECT_EQ(run("$r = read a b rest\nprint $r\nprint $a\nprint $b\nprint $rest\n"),
            "INT value = 0\nSTRing = \"one\"\nSTRing = \"two\"\nSTRing = \"three four\"\n");
  // Fewer words than names: the others are left alone. Names that are variables already are
  // quoted: unquoted, the language reads them as the variables themselves.
  console_input("five\n");
  // Here b keeps "two" from the previous read, since the line has only one word.
  EXPECT_EQ(run("read \"a\" \"b\"\nprint $a\nprint $b\n"), "STRing = \"five\"\nSTRing = \"two\"\n");
  // A variable holding an integer takes the word's number.
  console_input("42\nnot-a-number\n");
  // The second line is not a number, so n keeps 42 and read prints a message instead of failing
  // the script.
  EXPECT_EQ(run("$n = 1\nread \"n\"\nprint $n\nread \"n\"\nprint $n\n"),
            "INT value = 42\n[CPU 0] read: `not-a-number' is not a number; n unchanged\nINT value = 42\n");
  // Names that are not variables are refused before a line is read; at the end of input, -1.
  console_input("");
  EXPECT_EQ(run("$r = read \"echo\"\nprint $r\n$r = read 5\nprint $r\n$r = read \"a\"\nprint $r\n"),
            "[CPU 0] read: `echo' is not a variable\nINT value = 1\n"
            "[CPU 0] read: argument 1 is not a variable name\nINT value = 1\nINT value = -1\n");
}

TEST_F(BuiltinsTest, FillAndDumpCheckTheirArgumentsFirst) {
  const std::string fill_usage =
      "Usage: fill [-(b|h|w|d)] [-v VAL] ADDR1:ADDR2|ADDR#COUNT\n       ADDR, ADDR1 and ADDR2 must be unmapped address\n";
  const std::string dump_usage =
      "Usage: dump [-(b|h|w|d)] [-(o|d|u|x|c|B)] ADDR1:ADDR2|ADDR#COUNT\n"
      "       ADDR, ADDR1 and ADDR2 must be unmapped address\n";
  struct Case {
    const char* line;
    bool accepted;  // passed on to the memory command
  };
  // Accepted and refused lines both return 1, so only the printed text tells them apart.
  const Case cases[] = {
      {"fill", false},
      {"fill 0x1000#4", false},                      // the mapped user window
      {"fill 0xC000000000000000#4", false},          // the mapped kernel window
      {"fill 0xFFFFFFFFC0000000#4", false},          // above the compatibility windows
      {"fill 0x9000000020000000#4", true},
      {"fill 0x900000FFFFFFFFF8#1", true},
      {"fill 0x9000010000000000#1", false},          // past the 40-bit physical space
      {"fill -b -v 3 0xa800000020000000:0xa800000020000010", true},
      {"fill 0xFFFFFFFF80001000#4", true},
      {"fill 0xFFFFFFFFBFFFFFF8", true},
      {"fill -v", false},
      {"fill -x 0x9000000020000000#4", false},
      {"fill -bw 0x9000000020000000#4", false},
      {"fill 0x9000000020000000:0x9000000010000000", false},  // an end below the start
      {"fill 0x9000000020000000z", false},
      {"dump -x -d 0x9000000020000000#4", true},
      {"dump -B -t -o -u -c 0x9000000020000000", true},
      {"dump -v 3 0x9000000020000000", false},
      {"dump 0x20000000", false},
  };
  for (const Case& c : cases) {
    // The command is told apart by its first letter, and that letter chooses which usage text is
    // expected.
    const bool fill = c.line[0] == 'f';
    const std::string out = run(std::string("$r = ") + c.line + "\nprint $r\n");
    const std::string expected = c.accepted ? std::string(fill ? "fill" : "dump") + ": not available in this build\n"
                                            : (fill ? fill_usage : dump_usage);
    EXPECT_EQ(out, expected + "INT value = 1\n") << c.line;
  }
}

TEST_F(BuiltinsTest, TestCommandsListTheirArguments) {
  // The argument list is printed raw: "a,b" stays one word, and the count includes the command
  // name.
  EXPECT_EQ(run("test_charcmd a,b -c 12\n"),
            ">>test_CHARcmd(v0), 4 args:\n argc 4:   `test_charcmd' `a,b' `-c' `12'\n");
  const std::string sym = run("test_symcmd 7 \"s\"\n");
  // Argument 0 is the command's own permanent symbol. The arguments after it are temporary symbols
  // with their values shown.
  EXPECT_EQ(sym.rfind(">>test_SYMcmd(argc 3);  args:  0: perm>\"test_symcmd\": type `CMD'", 0), 0u) << sym;
  EXPECT_NE(sym.find("  1: temp>"), std::string::npos);
  EXPECT_NE(sym.find(" INT: 7 or 0x7 "), std::string::npos);
  EXPECT_NE(sym.find(" STR=\"s\" "), std::string::npos);
  EXPECT_EQ(sym.substr(sym.size() - 2), "\n\n");
}

TEST_F(BuiltinsTest, DumpSymDescribesOneSymbol) {
  EXPECT_EQ(run("dump_sym quick_mode\n"), "perm>\"quick_mode\":  type `VAR'      INT: 1 or 0x1  0x1:<perm>\n");
  EXPECT_EQ(run("dump_sym nothing\n"), "[CPU 0] dump_sym: symbol `nothing' not found\n");
  // The usage line spells the name "dumpsym", unlike the command it belongs to.
  EXPECT_EQ(run("dump_sym\n"), "[CPU 0] usage: dumpsym SYMBOLNAME\n");
}

TEST_F(BuiltinsTest, DoPanicPanics) {
  // The script is fed to the parser input and parsed directly inside panic_output, not through
  // run, so the panic's output is captured.
  input_set_script(ps_.input, "do_panic\n");
  const std::string out = panic_output([&] { kav_yyparse(ps_); });
  EXPECT_NE(out.find("KAV(v0): Here we go, panic'ing for fun\n!"), std::string::npos) << out;
  EXPECT_NE(out.find("PANIC: KAV: ALL SHOOK UP"), std::string::npos) << out;
}

TEST_F(BuiltinsTest, FpDumpComesBackThroughTheRecoveryPointWithTheInvalidCause) {
  set_sr(0x24000080);  // as start-up leaves it: coprocessor 1 usable
  const uint32_t sr = get_sr();
  // SR and FCSR are saved here so the test can check that fp_dump puts both back.
  const uint32_t fcsr = GetFPSR();
  // The per-processor dump between the lines is dump_pda's, pinned by its transcripts.
  const std::string out = run("fp_dump\n");
  const std::string dump = "  dump vid 0's PDAs";
  const size_t awake = out.find("vid 0 awake in setjmp! FP stat : 0x10f80, pda:\n");
  ASSERT_NE(awake, std::string::npos) << out;
  EXPECT_EQ(out.rfind("  _do_fp_dump(vid 0, sp 0xa800000020dffff0): dump pda\n" + dump, 0), 0u) << out;
  // 47 is the length of the "awake" line, newline included, so the second dump must begin right
  // after it.
  EXPECT_EQ(out.compare(awake + 47, dump.size(), dump), 0) << out;
  // The second dump shows the exception record the trap left: its cause, kind and registers.
  EXPECT_NE(out.find("cause 0x3c, v0 0x0\n  SP 0xa800000020dffff0, SR 0x24000082, exc 0x1,", awake), std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("  gp 0 fp 0 sp a800000020dffff0 ra 0\nCompleted fp_dump!\n")) << out;
  // Both registers must match their values from before the command ran.
  EXPECT_EQ(get_sr(), sr);
  EXPECT_EQ(GetFPSR(), fcsr);
}

TEST_F(BuiltinsTest, EnableFpMakesCoprocessor1UsableWithEveryTrapEnabled) {
  // Coprocessor 1 is made unusable first, so the command has the bit to set.
  set_sr(get_sr() & ~SR_CU1);
  EXPECT_EQ(run("enable_fp\n"), "  _enable_fp: set C1 bit in SR\n");
  EXPECT_TRUE(get_sr() & SR_CU1);
  // 0xF80 sets the five trap-enable bits, 7 through 11.
  EXPECT_EQ(GetFPSR(), 0xF80u);
  // FCSR is cleared again, which leaves every trap disabled for whatever runs after.
  SetFPSR(0);
}

TEST_F(BuiltinsTest, ProSetConvertsASetStringAndProSetstrASet) {
  // "5, 1" becomes bits 62 and 58, that is 0x4400000000000000. This agrees with the echo test's
  // 0xC000000000000000 for vids 0 and 1: vid n is bit 63 - n.
  EXPECT_EQ(run("$r = pro_set \"5, 1\"\nprint $r\n"), "SET = lx4400000000000000: ({ 1,5 })\nINT value = 0\n");
  // The members come back sorted and comma-separated, with no blanks.
  EXPECT_EQ(run("create_set -e -s s\nadd_cpu -s s -v 0,5\n$r = pro_setstr $s\n"), "SETSTR = \"0,5\"\n");
}

TEST_F(BuiltinsTest, CommandsOfLaterSubsystemsSaySoAndFail) {
  // A command of this kind prints that it is not available and returns 1.
  EXPECT_EQ(run("$r = p\nprint $r\n"), "p: not available in this build\nINT value = 1\n");
}

}  // namespace
