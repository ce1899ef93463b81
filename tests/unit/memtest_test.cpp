// memtest on small machines: the algorithms' verdicts on a healthy range and on one memory fault
// at a time, with the first failure line and the module named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/msg.h"
#include "machine/machine.h"
#include "hwtests/mem/memtest.h"
#include "runtime/console.h"
#include "runtime/fault.h"
#include "runtime/signals.h"
#include "sim_fixture.h"

namespace {

class MemtestTest : public kavtest::MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    fault_entry_install();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]);
    console_fd_ = p[0];
    console_use_input(console_fd_);  // nothing typed: the interrupt polls find no input
  }
  void TearDown() override {
    console_use_input(-1);
    close(console_fd_);
    MachineTest::TearDown();
  }

  // memtest with its words; the console output with carriage returns and the spinner dropped.
  std::string run(std::vector<std::string> words, int64_t* result) {
    words.insert(words.begin(), "memtest");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    *result = memtest(static_cast<int>(words.size()), argv.data());
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout(), clean;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\r' && i + 1 < out.size() && std::string("-\\|/").find(out[i + 1]) != std::string::npos) ++i;
      else if (out[i] != '\r') clean += out[i];
    }
    return clean;
  }

private:
  int console_fd_ = -1;
};

// The first line starting with `prefix`, or "".
std::string line_of(const std::string& out, const char* prefix) {
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

constexpr const char* kRange = "0x9000000021000000#0x40";  // 256 bytes in bank 0 of M64

TEST_F(MemtestTest, EveryAlgorithmPassesOnAHealthyRange) {
  const char* machines[] = {kavtest::kM64, "[memory]\nbanks = [128]\n"};
  for (const char* machine : machines) {
    boot("", machine);
    for (int n = 0; n <= 11; ++n) {
      SCOPED_TRACE(testing::Message() << machine << "memtest " << n);
      int64_t result = 1;
      const std::string out = run({std::to_string(n), kRange}, &result);
      EXPECT_EQ(result, 0) << out;
      EXPECT_EQ(line_of(out, "     Memory Test passed."), "     Memory Test passed.") << out;
      EXPECT_EQ(reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE)), 0u) << "the mode register is restored";
    }
  }
}

// One fault per row: what the algorithm's first report says, the module it names, and the
// result. An algorithm that cannot see the fault passes.
TEST_F(MemtestTest, FaultsCaughtByTheAlgorithmsThatCanSeeThem) {
  struct Case {
    const char* fault;
    int test;
    const char* first;   // the first failure line; "" for a pass
    const char* module;  // the first module line; ""
    int64_t result;
  };
  // A data bit stuck at 0 in the fourth doubleword (odd: S2), the top bit (BX4). The fast test
  // never touches that word.
  const char* stuck = "kind = \"mem.stuck\"\naddress = 0x21000018\nbit = 63\nvalue = 0\n";
  // The ninth doubleword's accesses reach the first's cell.
  const char* alias = "kind = \"mem.alias\"\naddress = 0x21000040\ntarget = 0x21000000\nsize = 8\n";
  const char* read_alias = "kind = \"mem.read_alias\"\naddress = 0x21000040\ntarget = 0x21000000\nsize = 8\n";
  // Address line 7 of bank 0 stuck at 1: the range's lower 128 bytes reach its upper ones.
  const char* address_line = "kind = \"mem.address_line\"\nbank = 0\nline = 7\nvalue = 1\n";
  // Bit 40 forced on in every odd doubleword: the upper 32-bit half's bit 8 (BX3).
  const char* data_line = "kind = \"mem.data_line\"\nbank = 0\nmodule = \"odd\"\nbit = 40\nvalue = 1\n";
  // Raising bit 0 of the first doubleword flips bit 0 of the seventeenth.
  const char* coupling =
      "kind = \"mem.coupling\"\naggressor = 0x21000000\naggressor_bit = 0\nvictim = 0x21000080\nvictim_bit = 0\n"
      "edge = \"rise\"\neffect = \"flip\"\n";
  const Case cases[] = {
      {stuck, 0,
       "Address: 0x9000000021000018, Expected: 0x9000000021000018, Actual: 0x1000000021000018, XOR: 0x8000000000000000",
       "** Check SIMM S2 or mux BX4", -1},
      {stuck, 2, "", "", 0},
      {stuck, 9, "Address: 0x9000000021000018, Expected: 0x80000000, Actual: 0x00000000, XOR: 0x80000000",
       "** Check SIMM S2 or mux BX4", -1},
      {stuck, 10, "Address: 0x9000000021000018, Expected: 0xaaaaaaaa, Actual: 0x2aaaaaaa, XOR: 0x80000000",
       "** Check SIMM S2 or mux BX4", -1},
      {stuck, 11,
       "Address: 0x9000000021000018, Expected: 0xa5a5a5a5a5a5a5a5, Actual: 0x25a5a5a5a5a5a5a5, XOR: 0x8000000000000000",
       "** Check SIMM S2 or mux BX4", -1},
      {alias, 0,
       "Address: 0x9000000021000000, Expected: 0x9000000021000000, Actual: 0x9000000021000040, XOR: 0x0000000000000040",
       "** Check SIMM S1 or mux BX1", -1},
      {alias, 1,
       "Address: 0x9000000021000040, Expected: 0x0000000000000000, Actual: 0xffffffffffffffff, XOR: 0xffffffffffffffff",
       "** Check SIMM S1 or mux BX1", -1},
      {alias, 2, "", "", 0},
      {alias, 6, "", "", 0},
      {alias, 9, "", "", 0},
      {read_alias, 3,
       "Address: 0x9000000021000040, Expected: 0x0000000000000000, Actual: 0xffffffffffffffff, XOR: 0xffffffffffffffff",
       "** Check SIMM S1 or mux BX1", -1},
      {read_alias, 6, "", "", 0},
      {read_alias, 9, "Address: 0x9000000021000040, Expected: 0x00000001, Actual: 0x80000000, XOR: 0x80000001",
       "** Check SIMM S1 or mux BX3", -1},
      {address_line, 0,
       "Address: 0x9000000021000000, Expected: 0x9000000021000000, Actual: 0x9000000021000080, XOR: 0x0000000000000080",
       "** Check SIMM S1 or mux BX1", -1},
      {address_line, 2, "", "", 0},
      {address_line, 9, "", "", 0},
      {data_line, 5,
       "Address: 0x9000000021000008, Expected: 0xaaaaaaaaaaaaaaaa, Actual: 0xaaaaabaaaaaaaaaa, XOR: 0x0000010000000000",
       "** Check SIMM S2 or mux BX3", -1},
      {data_line, 6, "Failing address 9000000021000068", "", -1},
      {data_line, 9, "Address: 0x9000000021000008, Expected: 0x00000001, Actual: 0x00000101, XOR: 0x00000100",
       "** Check SIMM S2 or mux BX3", -1},
      {coupling, 0, "", "", 0},
      {coupling, 1,
       "Address: 0x9000000021000080, Expected: 0x0000000000000000, Actual: 0x0000000000000001, XOR: 0x0000000000000001",
       "** Check SIMM S1 or mux BX1", -1},
      {coupling, 9, "", "", 0},
      {coupling, 10, "Address: 0x9000000021000084, Expected: 0xaaaaaaaa, Actual: 0xaaaaaaab, XOR: 0x00000001",
       "** Check SIMM S1 or mux BX1", -1},
      {coupling, 11, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fault << "memtest " << c.test);
    boot(std::string("[[fault]]\n") + c.fault);
    int64_t result = 1;
    const std::string out = run({std::to_string(c.test), kRange}, &result);
    std::string first = line_of(out, "Address:");
    if (first.empty()) first = line_of(out, "Failing address");
    EXPECT_EQ(first, c.first) << out;
    EXPECT_EQ(line_of(out, "** Check"), c.module) << out;
    EXPECT_EQ(result, c.result) << out;
  }
}

TEST_F(MemtestTest, CommandLineRefusals) {
  boot();
  struct Case {
    std::vector<std::string> words;
    const char* line;  // a line the output must hold
    int64_t result;
  };
  const Case cases[] = {
      {{"12"}, "Incorrect selection of tests, try again", 1},
      {{"-1", kRange}, "Incorrect selection of tests, try again", -1},
      {{"1", kRange, "x"}, "usage: memtest [beginaddr:endaddr|beginaddr#size]", -1},
      {{"1", "nonsense"}, "usage: memtest [beginaddr:endaddr|beginaddr#size]", -1},
      {{"6", "0x9000000021000008#2"}, "Range too small for this test", 1},
      {{"7", "0x9000000021000000#6"}, "Range too small for this test", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    int64_t result = 0;
    const std::string out = run(c.words, &result);
    EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << out;
    EXPECT_EQ(result, c.result) << out;
    EXPECT_EQ(reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE)), 0u);
  }
}

struct Interrupted {};

// The operator's interrupt (taken at the first poll point, as the master's handler does) and an
// exception (a range beyond memory) both leave memtest with CORLAN_MODE as it was.
TEST_F(MemtestTest, ModeRegisterRestoredOnEveryWayOut) {
  boot();
  constexpr uint64_t before = 0x100;
  reg_write64(PHYS_TO_UNCACHED(CORLAN_MODE), before);

  signal_install(SIGNAL_INTR, [](int) { throw Interrupted{}; });
  signal_raise(SIGNAL_INTR);
  int64_t result = 0;
  EXPECT_THROW(run({"9"}, &result), Interrupted);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  signal_install(SIGNAL_INTR, nullptr);
  EXPECT_EQ(reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE)), before);

  const std::string out = run({"3", "0x9000000030000000#0x10"}, &result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(out.find("\nException: <Normal>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cause register: 0x1c<CE=0,EXC=DBE>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Data Bus error\n"), std::string::npos) << out;
  EXPECT_EQ(line_of(out, "     Memory"), "") << "no result line";
  EXPECT_EQ(reg_read64(PHYS_TO_UNCACHED(CORLAN_MODE)), before);

  run({"0", kRange}, &result);
  EXPECT_EQ(result, 0) << "the hooks of the runs before are gone";
}

// The module a failing address names: two modules a bank, interleaved on doublewords; the
// multiplexer by the lowest group of bad bits.
TEST_F(MemtestTest, DecodeNamesModuleAndMux) {
  boot();
  struct Case {
    uint64_t pa, bad;
    const char* line;
  };
  const Case cases[] = {
      {0x22000008, 0x40000, "** Check SIMM S4 or mux BX2\n"},
      {0x22000000, 0x1, "** Check SIMM S3 or mux BX1\n"},
      {0x21FFFFF0, 1ull << 32, "** Check SIMM S1 or mux BX3\n"},
      {0x21000008, 1ull << 50, "** Check SIMM S2 or mux BX4\n"},
      {0x21000008, 0, "** Check SIMM S2 \n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    mem_decode_error(PHYS_TO_UNCACHED(c.pa), c.bad);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::erase(out, '\r');
    EXPECT_EQ(out, c.line) << std::hex << c.pa;
  }
}

}  // namespace
