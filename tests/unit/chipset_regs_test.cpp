// The chipset's register read/write diagnostics on the model: each passes twice on the healthy
// default machine and leaves every register as it found it; each finds the register faults of
// its chip, with the failure line and error code, or refuses a port with no Pelmo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/msg.h"
#include "hwtests/io/chipset.h"
#include "hwtests/io/regs.h"
#include "diag_run.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// A register's name and the value it held when the snapshot was taken.
struct Cell {
  const char* name;
  uint64_t value;
};

// Every cell of every register block, and the clock's registers other than its running time.
std::vector<Cell> registers(sim::Machine& m) {
  std::vector<Cell> cells;
  // Appends block `b`'s registers from index `from` to the end, in the block's own order, so two
  // snapshots of the same machine line up cell for cell.
  const auto add = [&](sim::RegBlock& b, unsigned from) {
    for (unsigned i = from; i < b.registers().size(); ++i) cells.push_back({b.registers()[i].name, b.get(i)});
  };
  // The clock block is matched by address and skipped here so it is added only once, below, from
  // REG_B on. Its running time below REG_B moves between snapshots and would show as changed.
  for (sim::RegBlock* b : m.register_blocks())
    if (b != &m.rtc().cells()) add(*b, 0);
  add(m.rtc().cells(), sim::ds1687::REG_B);
  return cells;
}

// The registers whose values differ, but for the front-panel LED, which a failure line lights.
std::string changed(const std::vector<Cell>& before, const std::vector<Cell>& after) {
  std::string names;
  // Compares by position, so `after` must come from the same machine as `before` and be at least
  // as long. The result lists each changed name followed by a space, or is empty when nothing
  // changed.
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i].value != after[i].value && std::string(before[i].name).find("_LED_") == std::string::npos)
      names += std::string(before[i].name) + " ";
  return names;
}

// One diagnostic to run: `name` labels the trace, `words` are its arguments with the command
// first, and `passed` is the line it must print on success.
struct Named {
  const char* name;
  Diagnostic fn;
  std::vector<std::string> words;
  const char* passed;
};

// rtc_regs appears twice, with and without -w, so both forms must pass and restore the clock's
// registers.
const Named kHealthy[] = {
    {"cr_regs", cr_regs, {"cr_regs"}, "     Corlan Read-Write Register Test passed.\n"},
    {"v_regs", v_regs, {"v_regs"}, "     Vexa Read-Write Register Test passed.\n"},
    {"pl_regs", pl_regs, {"pl_regs"}, "     Pelmo Read-Write Register Test passed.\n"},
    {"kelt3_regs", kelt3_regs, {"kelt3_regs"}, "     KELT3 Read-Write Register Test passed.\n"},
    {"duart_regs", duart_regs, {"duart_regs"}, "     KELT3 DUART Read-Write Register Test passed.\n"},
    {"rtc_regs", rtc_regs, {"rtc_regs"}, "     RTC Read-Write Register Test passed.\n"},
    {"rtc_regs -w", rtc_regs, {"rtc_regs", "-w"}, "     RTC Read-Write Register Test passed.\n"},
};

using ChipsetRegsTest = MachineTest;

TEST_F(ChipsetRegsTest, EachPassesTwiceOnTheDefaultMachineAndRestoresEveryRegister) {
  sim::Machine& m = boot("", sim::builtin_description_text());
  for (const Named& d : kHealthy) {
    SCOPED_TRACE(d.name);
    // One snapshot per diagnostic, taken before its first pass and compared after its second, so a
    // change left by either pass shows up.
    const std::vector<Cell> before = registers(m);
    for (int pass = 0; pass < 2; ++pass) {
      // Each pass must return 0 and print its passed line; the second pass shows the first left
      // the chip in a state that can be tested again.
      const Outcome r = run(d.fn, d.words);
      EXPECT_EQ(r.result, 0);
      EXPECT_NE(r.out.find(d.passed), std::string::npos) << r.out;
    }
    // Empty means every register except the LED is as it was before the two passes.
    EXPECT_EQ(changed(before, registers(m)), "");
  }
}

TEST_F(ChipsetRegsTest, EachFindsTheFaultsOfItsChip) {
  struct Case {
    const char* fault;  // one [[fault]] entry's keys
    Diagnostic fn;
    std::vector<std::string> words;
    std::vector<const char*> lines;  // must all appear
    int64_t result;
  };
  // A register failure returns -1 and a refused port with no Pelmo returns 1. Each Rcv follows
  // from the fault applied to the expected pattern: bit 3 stuck at 1 turns 0x5a5a5 into 0x5a5ad,
  // bit 1 stuck at 0 turns 0x1a5a005a into 0x1a5a0058, and bit 7 stuck at 1 turns 0x5a into 0xda.
  // The KELT3 alias case reports two errors, and the widget.kind cases check only the summary
  // line.
  const Case cases[] = {
      {"kind = \"reg.stuck\"\naddress = 0x18000028\nbit = 3\nvalue = 1\n", cr_regs, {"cr_regs"},
       {"\nERROR Write/Read: CORLAN_WID_REQ_TIMEOUT; Addr = 0x18000028; Mask = 0xfffff; \n\t\t Exp = 0x5a5a5; Rcv = 0x5a5ad\n",
        "**** Corlan Read-Write Register Test failed.  ErrCode CRL005 Errors 1\n"},
       -1},
      {"kind = \"reg.ignore_writes\"\naddress = 0x0FF10008\n", cr_regs, {"cr_regs"},
       {"\nERROR Write/Read: CORLAN_IMR(1); Addr = 0xff10008; Mask = 0xffffffffffffffff; \n\t\t Exp = 0x5a5a5a5a5a5a5a5a; "
        "Rcv = 0x0\n",
        "**** Corlan Read-Write Register Test failed.  ErrCode CRL005 Errors 1\n"},
       -1},
      {"kind = \"reg.alias\"\naddress = 0x0FF30000\ntarget = 0x0FF00080\n", cr_regs, {"cr_regs"},
       {"\nERROR Write/Read: CORLAN_COMPARE; Addr = 0xff30000; Mask = 0xffffff; \n\t\t Exp = 0x5a5a5a; Rcv = 0x30\n",
        "**** Corlan Read-Write Register Test failed.  ErrCode CRL005 Errors 1\n"},
       -1},
      {"kind = \"widget.kind\"\nport = 8\npart = 0xC100\nrevision = 0\n", cr_regs, {"cr_regs"},
       {"**** Corlan Read-Write Register Test failed.  ErrCode CRL005 Errors 1\n"}, -1},
      {"kind = \"reg.constant\"\naddress = 0x10000024\nvalue = 0\n", v_regs, {"v_regs"},
       {"\nERROR Read/Write: VEXA_WID_CONTROL; Addr = 0x24; Mask = 0x26; \n\t\t Exp = 0x2; Rcv = 0x0\n",
        "**** Vexa Read-Write Register Test failed.  ErrCode VXA102 Errors 1\n"},
       -1},
      {"kind = \"reg.stuck\"\naddress = 0x100002CC\nbit = 1\nvalue = 0\n", v_regs, {"v_regs"},
       {"\nERROR Read/Write: VX_LINK_CTRL(VEXA_PORT_F); Addr = 0x2cc; Mask = 0xbfff01ff; \n\t\t Exp = 0x1a5a005a; "
        "Rcv = 0x1a5a0058\n",
        "**** Vexa Read-Write Register Test failed.  ErrCode VXA102 Errors 1\n"},
       -1},
      {"kind = \"widget.kind\"\nport = 0\npart = 0xC101\nrevision = 0\n", v_regs, {"v_regs"},
       {"**** Vexa Read-Write Register Test failed.  ErrCode VXA102 Errors 1\n"}, -1},
      {"kind = \"reg.stuck\"\naddress = 0x1F0000A4\nbit = 0\nvalue = 0\n", pl_regs, {"pl_regs"},
       {"\nERROR Write/Read: PELMO_ARB; Addr = 0xa4; Mask = 0x3ff7f; \n\t\t Exp = 0x1a525; Rcv = 0x1a524\n",
        "**** Pelmo Read-Write Register Test failed.  ErrCode PLM004 Errors 1\n"},
       -1},
      {"kind = \"widget.missing\"\nport = 15\n", pl_regs, {"pl_regs"}, {"pl_regs: no Pelmo at vexa port 0xf\n"}, 1},
      {"kind = \"widget.kind\"\nport = 15\npart = 0xC003\n", pl_regs, {"pl_regs", "15"},
       {"pl_regs: no Pelmo at vexa port 0xf\n"}, 1},
      {"kind = \"reg.constant\"\naddress = 0x1F022000\nvalue = 0x000310AA\n", kelt3_regs, {"kelt3_regs"},
       {"ERROR Default:    KELT3REGS_ID; Addr = 0x1f022000; Mask = 0xffffffff; \t\t\n\t\t Exp = 0x310a9; Rcv = 0x310aa\n",
        "**** KELT3 Read-Write Register Test failed.  ErrCode KELT302 Errors 1\n"},
       -1},
      {"kind = \"reg.alias\"\naddress = 0x1F600108\ntarget = 0x1F60010C\n", kelt3_regs, {"kelt3_regs"},
       {"\nERROR Write/Read: KELT3REGS_ERBAR; Addr = 0x1f600108; Mask = 0xffff0000; \t\t\n\t\t Exp = 0x5a5a0000; "
        "Rcv = 0x0\n",
        "**** KELT3 Read-Write Register Test failed.  ErrCode KELT302 Errors 2\n"},
       -1},
      {"kind = \"reg.no_clear\"\naddress = 0x1F6000F0\nbit = 31\n", kelt3_regs, {"kelt3_regs"},
       {"kelt3_regs: Timed out on EMCR_ARB_DIAG_IDLE\n",
        "**** KELT3 Read-Write Register Test failed.  ErrCode KELT302 Errors 1\n"},
       -1},
      {"kind = \"reg.stuck\"\naddress = 0x1F62017F\nbit = 7\nvalue = 0\n", duart_regs, {"duart_regs"},
       {"\nERROR Write/Read: DU_SIO_UA_SCRPAD; Addr = 0x1f62017f; Mask = 0xff; \t\t\n\t\t Exp = 0xa5; Rcv = 0x25\n",
        "**** KELT3 DUART Read-Write Register Test failed.  ErrCode KELT301 Errors 1\n"},
       -1},
      {"kind = \"rtc.unreachable\"\n", rtc_regs, {"rtc_regs"},
       {"\nERROR Write/Read: RTC_SCRATCH; Addr = 0xe; Mask = 0xff; \t\t\n\t\t Exp = 0x5a; Rcv = 0xff\n",
        "**** RTC Read-Write Register Test failed.  ErrCode RTC001 Errors 1\n"},
       -1},
      {"kind = \"rtc.stuck\"\nindex = 0x0e\nbit = 0\nvalue = 1\n", rtc_regs, {"rtc_regs", "-x"},
       {"\nERROR Write/Read: RTC_SCRATCH; Addr = 0xe; Mask = 0xff; \t\t\n\t\t Exp = 0x5a; Rcv = 0x5b\n",
        "**** RTC Read-Write Register Test failed.  ErrCode RTC001 Errors 1\n"},
       -1},
      {"kind = \"rtc.stuck\"\nindex = 0\nbit = 7\nvalue = 1\n", rtc_regs, {"rtc_regs", "-w"},
       {"\nERROR Write/Read: RTC_SEC; Addr = 0x0; Mask = 0x7f; \t\t\n\t\t Exp = 0x5a; Rcv = 0xda\n",
        "**** RTC Read-Write Register Test failed.  ErrCode RTC001 Errors 1\n"},
       -1},
      // The generic kind on the clock's register file, by index and by name.
      {"kind = \"reg.stuck\"\nblock = \"DS1687\"\nindex = 0x0e\nbit = 0\nvalue = 1\n", rtc_regs, {"rtc_regs", "-x"},
       {"\nERROR Write/Read: RTC_SCRATCH; Addr = 0xe; Mask = 0xff; \t\t\n\t\t Exp = 0x5a; Rcv = 0x5b\n",
        "**** RTC Read-Write Register Test failed.  ErrCode RTC001 Errors 1\n"},
       -1},
      {"kind = \"reg.stuck\"\nblock = \"DS1687\"\nregister = \"RTC_SEC\"\nbit = 7\nvalue = 1\n", rtc_regs, {"rtc_regs", "-w"},
       {"\nERROR Write/Read: RTC_SEC; Addr = 0x0; Mask = 0x7f; \t\t\n\t\t Exp = 0x5a; Rcv = 0xda\n",
        "**** RTC Read-Write Register Test failed.  ErrCode RTC001 Errors 1\n"},
       -1},
      // The KELT3's configuration identification word, by block and register name.
      {"kind = \"reg.stuck\"\nblock = \"KELT3 configuration\"\nregister = \"KELT3_CFG_ID\"\nbit = 1\nvalue = 1\n", kelt3_regs,
       {"kelt3_regs"},
       {"ERROR Default:    KELT3REGS_ID; Addr = 0x1f022000; Mask = 0xffffffff; \t\t\n\t\t Exp = 0x310a9; Rcv = 0x310ab\n",
        "**** KELT3 Read-Write Register Test failed.  ErrCode KELT302 Errors 1\n"},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case boots a fresh machine carrying only its own fault, so no fault carries into the
    // next case.
    sim::Machine& m = boot(std::string("[[fault]]\n") + c.fault, sim::builtin_description_text());
    // Taken after boot with the fault in place, so the check below also asks the failing run to
    // restore every register.
    const std::vector<Cell> before = registers(m);
    const Outcome r = run(c.fn, c.words);
    EXPECT_EQ(r.result, c.result);
    // Each line is looked for in the output rather than compared whole, and a miss prints the
    // wanted line with the full output.
    for (const char* line : c.lines) EXPECT_TRUE(printed(r.out, line)) << line << "\nin:\n" << r.out;
    // The port the diagnostics use must be back at the built-in one after every case, including
    // the refusals given port 15 explicitly or by default.
    EXPECT_EQ(pelmo_port, PELMO_BUILTIN_PORT);
    EXPECT_EQ(changed(before, registers(m)), "");
  }
}

TEST_F(ChipsetRegsTest, PelmoPortSelection) {
  // Booted without a graphics board, so the refusal in the last case follows from port 9 being
  // empty.
  boot();  // no graphics board: port 9 is empty
  struct Case {
    std::vector<std::string> words;
    const char* line;  // at report level 5
    uint32_t port;
  };
  // Port 8 and below, or 16 and above, falls back to the built-in Pelmo at 0xf, and 8 also prints
  // the range rule. Port 9 is refused, and in every case pelmo_port ends at 15.
  const Case cases[] = {
      {{"pl_regs"}, "Testing Pelmo at vexa port 0xf, addr 0x900000001f000000\n", 15},
      {{"pl_regs", "8"}, "vexa port # should be 8 < id <= 15\nUsing built in pelmo (0xf)\n", 15},
      {{"pl_regs", "16"}, "Using built in pelmo (0xf)\n", 15},
      {{"pl_regs", "9"}, "pl_regs: no Pelmo at vexa port 0x9\n", 15},
  };
  // Report level 5 is bound so that the lines the cases expect are printed at all.
  int64_t report = 5;
  msg_bind_report(&report);
  for (const Case& c : cases) {
    // The last word is the port argument, or the command itself when no port is given.
    SCOPED_TRACE(c.words.back());
    const Outcome r = run(pl_regs, c.words);
    EXPECT_TRUE(printed(r.out, c.line)) << r.out;
    EXPECT_EQ(pelmo_port, c.port);
  }
  // Passes nullptr so nothing stays bound to the local `report` once the test returns.
  msg_bind_report(nullptr);
}

}  // namespace
}  // namespace kavtest
