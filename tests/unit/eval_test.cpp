// The evaluator's use of the pools: a long run leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "interp/eval.h"
#include "interp/pools.h"
#include "interp/symbols.h"
#include "interp_fixture.h"

namespace {

class EvalTest : public kavtest::InterpTest {
protected:
  void SetUp() override {
    InterpTest::SetUp();
    boot("", kavtest::kM64);
  }
};

TEST_F(EvalTest, AThousandCallsWithStringArgumentsLeaveThePoolsAsTheyWere) {
  const std::string definition =
      "join {\n"
      "$joined = $1 + \"-\" + $2\n"
      "$count++\n"
      "return $$\n"
      "}\n"
      "$count = 0\n"
      "$left = \"left\"\n"
      "$r = join(\"left\", \"right\")\n";
  run_script(definition);
  const PoolStats before = pool_stats();
  std::string out = run_script(
      "$i = 0\n"
      "while ($i < 1000) {\n"
      "$r = join($left, `\"ri\" + \"ght\"`)\n"
      "$i++\n"
      "}\n"
      "print $count\n"
      "print $r\n"
      "print $joined\n");
  EXPECT_EQ(out, "INT value = 1001\nINT value = 3\nSTRing = \"left-right\"\nkav>> ");
  const PoolStats& after = pool_stats();
  // $i is the one new permanent symbol; its name's string is counted in the baselines.
  EXPECT_EQ(after.nodes.cur, before.nodes.cur);
  EXPECT_EQ(after.syms.cur, before.syms.cur + 1);
  EXPECT_EQ(after.strings.cur - after.strings.prev, before.strings.cur - before.strings.prev);
}

TEST_F(EvalTest, CommandsNestedTooDeeplyEndTheStatement) {
  std::string script = "$n = 0\nc0 {\n$n++\n}\n";
  for (int i = 1; i <= MAX_CALL_DEPTH; ++i)
    script += "c" + std::to_string(i) + " {\nc" + std::to_string(i - 1) + "\n}\n";
  run_script(script);
  const std::string deepest = "c" + std::to_string(MAX_CALL_DEPTH);
  EXPECT_EQ(run_script("c" + std::to_string(MAX_CALL_DEPTH - 1) + "\nprint $n\n" + deepest + "\nprint $n\n"),
            "INT value = 1\n[CPU 0] c0: commands nested more than 256 deep, statement abandoned\nINT value = 1\nkav>> ");
}

TEST_F(EvalTest, EveryNodeAndEveryIfWaitsTenMillisecondsOfMachineTime) {
  const uint64_t start = machine->clock().now_us();
  run_script("print 1 + 2\nif (1) ;\n");  // three nodes, then one node and the if
  EXPECT_GE(machine->clock().now_us() - start, 5 * PACE_US);
}

TEST_F(EvalTest, AnInterruptedStatementLeavesNothingBehind) {
  signal_install(SIGNAL_INTR, intr_handler);
  run_script("f {\nforever $x = $1 + \"!\"\n}\n");
  const PoolStats before = pool_stats();
  console_input("f \"text\"\n\x03");
  EXPECT_THROW(run_script(""), MainRestart);
  const PoolStats& after = pool_stats();
  EXPECT_EQ(after.nodes.cur, before.nodes.cur);
  EXPECT_EQ(after.syms.cur - after.syms.prev, before.syms.cur - before.syms.prev);
  EXPECT_EQ(after.strings.cur - after.strings.prev, before.strings.cur - before.strings.prev + 1);  // $x's value
}

// A diagnostic this build lacks, called from a script-defined command however it is reached,
// prints its line and abandons the whole statement: the command's later statements do not run,
// nor do the script's; the statement is neither a pass nor a failure, and nothing is counted.
TEST_F(EvalTest, AMissingDiagnosticInACommandEndsTheStatementAndTheStartUpScript) {
  const char* calls[] = {"mirel_regs", "mirel_regs -- -p --", "exec -f mirel_regs", "exec -f led,mirel_regs -a 0"};
  int n = 0;
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    input_reset(ps_.input);
    const std::string name = "p" + std::to_string(n++);
    const std::string out = run_script("$after = 0\n" + name + " {\n" + call + "\n$after = 1\n}\n" + name +
                                       "; $after = 2\n$after = 3\n");
    EXPECT_EQ(out, "mirel_regs: not available in this build\nkav>> ");
    EXPECT_EQ(findsym("after")->sym_i, 0);
    EXPECT_EQ(ps_.input.script_done, 1);
  }
  // From the console the statement goes, and the rest of its line runs.
  console_input("p0; $after = 2\nprint $after\n$r = mirel_regs\nprint $r\ndump_log\n");
  EXPECT_EQ(run_script(""),
            "kav>> mirel_regs: not available in this build\nkav>> INT value = 2\n"
            // typed alone at the prompt it is a skip, as the dispatcher counts -1
            "kav>> mirel_regs: not available in this build\nkav>> INT value = -1\n"
            "kav>> \nDisplay results of all diags that have been run\n"
            "  led:  1 run; no skips or failures\n  vid 0(1 run): 1 pass/0 skip/0 fail\n"
            "  mirel_regs:  1 run; 0 failure 1 skip  total\n  vid 0(1 run): 0 pass/1 skip/0 fail\nkav>> ");
}

}  // namespace
