// The graphics discovery, set-up and back-end RAM diagnostics on the model: the values the set-up
// commands give per board configuration, every back-end test passing twice on the healthy
// default machine, and one fault per case caught with its exact failure line and result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwtests/gfx/tavri.h"
#include "diag_run.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// One diagnostic call: the function, its argv words, and the result it must return.
struct Call {
  Diagnostic fn;
  std::vector<std::string> words;
  int64_t result;
};

class GfxDiagsTest : public MachineTest {
protected:
  // A fresh machine and fresh graphics state (the environment's start-up values).
  sim::Machine& start(const std::string& extra, const std::string& base = kM64) {
    tv = tavri_board{};
    return boot(extra, base);
  }
  // The calls run in order on one machine, so each expected value holds only after the calls above
  // it, such as tv_setport before tv_setboard.
  void expect_calls(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      // The trace names the command and its first argument, so a failing call in a long list can
      // be found.
      SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
      const Outcome r = run(c.fn, c.words);
      EXPECT_EQ(r.result, c.result) << r.out;
    }
  }
};

// Builds one [[graphics]] table. Several boards are given by joining the strings, as the two-board
// case does.
std::string board(unsigned slot, const char* kind) {
  return "[[graphics]]\nslot = " + std::to_string(slot) + "\nboard = \"" + kind + "\"\n";
}

TEST_F(GfxDiagsTest, SetUpValuesOnTheDefaultMachine) {
  start("", sim::builtin_description_text());
  // 49155 is 0xc003, the value the two-board case writes in hex. tv_jorl3init takes its -t value
  // either as a separate word or joined to the flag; here those two calls give different results
  // with different values. The -q, -c and -x forms of tv_setnumsarn4s each return their own value.
  expect_calls({
      {ravel_nic_probe, {"ravel_nic_probe"}, 49155},
      {ravel_nic_probe, {"ravel_nic_probe", "-c"}, 0},
      {tv_gfxreset, {"tv_gfxreset"}, 0},
      {tv_setport, {"tv_setport", "9"}, 1},
      {tv_setboard, {"tv_setboard"}, 1},
      {tv_probe, {"tv_probe"}, 9},
      {tv_issolid, {"tv_issolid"}, 1},
      {tv_setnumsarn4s, {"tv_setnumsarn4s", "-q"}, 2},
      {tv_queryGE, {"tv_queryGE"}, 0},
      {tv_fennfifoinit, {"tv_fennfifoinit"}, 0},
      {tv_set_0ge, {"tv_set_0ge"}, 0},
      {tv_reset, {"tv_reset"}, 0},
      {tv_reset, {"tv_reset", "-s"}, 0},
      {tv_plixinit, {"tv_plixinit"}, 0},
      {tv_tullrev, {"tv_tullrev"}, 3},
      {tv_jorl3reset, {"tv_jorl3reset"}, 0},
      {tv_dacreset, {"tv_dacreset"}, 0},
      {tv_jorl3init, {"tv_jorl3init", "-t", "0x159"}, 0},
      {tv_jorl3init, {"tv_jorl3init", "-t0x3"}, 1},
      {tv_setnumsarn4s, {"tv_setnumsarn4s", "-c", "1"}, 1},
      {tv_setnumsarn4s, {"tv_setnumsarn4s", "-x"}, 0},
  });
}

// Each case boots the kM64 base with only the listed boards, so the values differ from the default
// machine's. With no board at all, every call returns 0.
TEST_F(GfxDiagsTest, SetUpValuesPerConfiguration) {
  struct Case {
    const char* what;
    std::string machine;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"KX10: one raster subsystem",
       board(9, "KX10"),
       {{tv_setboard, {"tv_setboard"}, 1}, {tv_setnumsarn4s, {"tv_setnumsarn4s", "-q"}, 1},
        {tv_issolid, {"tv_issolid"}, 1}, {tv_reset, {"tv_reset"}, 0}, {tv_plixdcbreg, {"tv_plixdcbreg"}, 0}}},
      {"KX20 with Lorfa: texture present", board(9, "KX20-Lorfa"),
       {{tv_setboard, {"tv_setboard"}, 1}, {tv_issolid, {"tv_issolid"}, 0}, {tv_reset, {"tv_reset"}, 0}}},
      {"boards in 9 and 11: both found",
       board(9, "KX20") + board(11, "KX10"),
       {{ravel_nic_probe, {"ravel_nic_probe"}, 0xc003},
        {ravel_nic_probe, {"ravel_nic_probe", "-c"}, 0},
        {tv_probe, {"tv_probe"}, 11},
        {tv_setboard, {"tv_setboard"}, 1},
        {tv_setnumsarn4s, {"tv_setnumsarn4s", "-q"}, 2},
        {tv_setport, {"tv_setport", "11"}, 1},
        {tv_setboard, {"tv_setboard"}, 1},
        {tv_setnumsarn4s, {"tv_setnumsarn4s", "-q"}, 1},
        {tv_reset, {"tv_reset"}, 0},
        {tv_tulldatabus, {"tv_tulldatabus", "1"}, 0}}},
      {"no board", "",
       {{ravel_nic_probe, {"ravel_nic_probe"}, 0}, {tv_probe, {"tv_probe"}, 0}, {tv_setboard, {"tv_setboard"}, 0},
        {tv_setport, {"tv_setport", "12"}, 0}}},
      {"a Brevik board alone", board(10, "Brevik"),
       {{ravel_nic_probe, {"ravel_nic_probe"}, 0xc013}, {tv_setboard, {"tv_setboard"}, 0}}},
      {"without an argument tv_setport keeps port 9", board(9, "KX20"),
       {{tv_setport, {"tv_setport"}, 0}, {tv_setboard, {"tv_setboard"}, 1}}},
      {"bad option", board(9, "KX20"), {{ravel_nic_probe, {"ravel_nic_probe", "-z"}, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.machine);
    expect_calls(c.calls);
  }
}

// A back-end test, its argv, and the line it must print when it passes.
struct Named {
  Diagnostic fn;
  std::vector<std::string> words;
  const char* passed;
};

// The Tull tests take 0 or 1 as a word to choose the instance. tv_tullpatrn takes -w, -f and -l
// either joined to their values or as separate words.
const Named kBackEnd[] = {
    {tv_jorl3addrsbus, {"tv_jorl3addrsbus"}, "     Jorl3 Address Bus Test passed.\n"},
    {tv_jorl3databus, {"tv_jorl3databus"}, "     Jorl3 Data Bus Test passed.\n"},
    {tv_jorl3addrsuniq, {"tv_jorl3addrsuniq"}, "     Jorl3 Address Uniqness Test passed.\n"},
    {tv_jorl3patrn, {"tv_jorl3patrn"}, "     Jorl3 Pattern Test passed.\n"},
    {tv_jorl3internalreg, {"tv_jorl3internalreg"}, "     Jorl3 Register Test passed.\n"},
    {tv_tulldatabus, {"tv_tulldatabus", "0"}, "     Tull0 Data Bus Test passed.\n"},
    {tv_tulldatabus, {"tv_tulldatabus", "1"}, "     Tull1 Data Bus Test passed.\n"},
    {tv_tulladdrsbus, {"tv_tulladdrsbus", "0"}, "     Tull0 Address Bus Test passed.\n"},
    {tv_tulladdrsbus, {"tv_tulladdrsbus", "1"}, "     Tull1 Address Bus Test passed.\n"},
    {tv_tulladdrsuniq, {"tv_tulladdrsuniq", "1"}, "     Tull1 Address Uniqness Test passed.\n"},
    {tv_tullpatrn, {"tv_tullpatrn", "-w", "1"}, "     Tull1 Pattern Test passed.\n"},
    {tv_tullpatrn, {"tv_tullpatrn", "-w0", "-f", "100", "-l105"}, "     Tull0 Pattern Test passed.\n"},
    {tv_dacmodereg, {"tv_dacmodereg"}, "     DAC Mode Reg Test passed.\n"},
    {tv_dacaddrreg, {"tv_dacaddrreg"}, "     DAC Addr Reg Test passed.\n"},
    {tv_clrpalettewalkbit, {"tv_clrpalettewalkbit"}, "     DAC Color Palette Addr Bus Test passed.\n"},
    {tv_clrpaletteaddrUniq, {"tv_clrpaletteaddrUniq"}, "     DAC Color Palette Addr Uniq Test passed.\n"},
    {tv_clrpalettepatrn, {"tv_clrpalettepatrn"}, "     DAC Color Palette Patrn Test passed.\n"},
    {tv_plixdcbreg, {"tv_plixdcbreg", "3"}, "     PLIX3 DCB Reg Test passed.\n"},
};

TEST_F(GfxDiagsTest, EachBackEndTestPassesTwiceOnTheDefaultMachine) {
  start("", sim::builtin_description_text());
  // Every back-end test below runs after tv_setboard has returned 1 and tv_reset has returned 0.
  expect_calls({{tv_setboard, {"tv_setboard"}, 1}, {tv_reset, {"tv_reset"}, 0}});
  for (const Named& d : kBackEnd) {
    SCOPED_TRACE(d.words[0] + (d.words.size() > 1 ? " " + d.words[1] : ""));
    // Each test runs twice, so a passing run must leave nothing behind that makes the next run
    // fail.
    for (int pass = 0; pass < 2; ++pass) {
      const Outcome r = run(d.fn, d.words);
      EXPECT_EQ(r.result, 0) << r.out;
      EXPECT_NE(r.out.find(d.passed), std::string::npos) << r.out;
    }
  }
  // With no instance argument, tv_plixdcbreg still passes once all the other tests have run.
  expect_calls({{tv_plixdcbreg, {"tv_plixdcbreg"}, 0}});
}

// The failure lines follow from the fault. tull0 bit 3 stuck at 1 turns 10101 into 10101 | 8 =
// 10109. tull1 bit 23 stuck at 0 at index 4096 (addr 1000 hex) turns ffefff into 7fefff. Jorl3 bit
// 6 stuck at 1 at index 700 (addr 2bc) turns f0f into f4f. A DAC address mask of 4 turns 3c into
// 38. PLIX bit 0 stuck at 1 turns 2 into 3.
TEST_F(GfxDiagsTest, EachFaultIsCaughtWithItsFailureLine) {
  struct Case {
    const char* fault;  // one [[fault]] entry's keys, on the default machine
    Call call;
    std::vector<const char*> lines;  // must all appear, in order
  };
  // A RAM or register test that fails returns -1. Set-up commands return small counts instead,
  // such as 1 from tv_dacreset and 2 from tv_jorl3reset. An empty line list checks the result
  // alone.
  const Case cases[] = {
      {"kind = \"widget.missing\"\nport = 9\n", {tv_setboard, {"tv_setboard"}, 0},
       {" QUENTA not found in any ports (8-15)\n"}},
      {"kind = \"widget.kind\"\nport = 9\npart = 0xc013\n", {ravel_nic_probe, {"ravel_nic_probe"}, 0xc013}, {}},
      {"kind = \"widget.kind\"\nport = 9\npart = 0xc013\n", {tv_setboard, {"tv_setboard"}, 0},
       {" QUENTA not found in any ports (8-15)\n"}},
      {"kind = \"widget.kind\"\nport = 9\npart = 0xc003\nrevision = 1\n", {tv_setport, {"tv_setport", "9"}, 1},
       {" port set to 9\n", "WARNING: Prototype Fenn4 Revision 0x1\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"bdver1\"\nvalue = 0x04000000\n", {tv_reset, {"tv_reset"}, 1},
       {"Unknown Tavri ProductId 0\n", "tavri_Init not properly Initialized\n"}},
      {"kind = \"nic.empty\"\naddress = 0x19011098\n", {ravel_nic_probe, {"ravel_nic_probe", "-c"}, 1},
       {"Fenn4: Bad/Missing NIC on graphics board, port 0x9\n",
        "The Name field in the NIC was not KX10, KX20, KXR10, or KXR20. Here is what was read from the NIC: \n\n"}},
      {"kind = \"nic.fields\"\naddress = 0x19011098\nname = \"KZ20\"\n",
       {ravel_nic_probe, {"ravel_nic_probe", "-c"}, 1},
       {"Fenn4: Bad/Missing NIC on graphics board, port 0x9\n", "Name: KZ20"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"tull0\"\nbit = 3\nvalue = 1\n",
       {tv_tulldatabus, {"tv_tulldatabus", "0"}, -1},
       {"Tull_DataBus_Test  Tull 0 addr: 0 exp: 10101, rcv: 10109\n",
        "**** Tull0 Data Bus Test failed.  ErrCode TUL002 Errors 8\n", "The faulty FRU is KX20\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"tull1\"\nbit = 23\nvalue = 0\nindex = 4096\n",
       {tv_tulladdrsbus, {"tv_tulladdrsbus", "1"}, -1},
       {"Tull_AddrsBus_Test  Tull 1 addr: 1000 exp: ffefff, rcv: 7fefff\n",
        "**** Tull1 Address Bus Test failed.  ErrCode TUL101 Errors 1\n"}},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"tull0\"\nline = 3\nvalue = 0\n",
       {tv_tulladdrsuniq, {"tv_tulladdrsuniq", "0"}, -1},
       {"Tull_AddrsUniq_Test  Tull 0 addr: 0 exp: 0, rcv: 80808\n",
        "**** Tull0 Address Uniqness Test failed.  ErrCode TUL003 Errors 8192\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"tull1\"\nbit = 0\nvalue = 1\nindex = 102\n",
       {tv_tullpatrn, {"tv_tullpatrn", "-w", "1", "-f", "100", "-l", "105"}, -1},
       {"Tull_Patrn_Test Tull 1 addr: 66 exp: f0f0f0, rcv: f0f0f1\n", " Failed  \n",
        "**** Tull1 Pattern Test failed.  ErrCode TUL104 Errors 3\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"jorl3_sram\"\nbit = 15\nvalue = 0\n",
       {tv_jorl3databus, {"tv_jorl3databus"}, -1},
       {"Jorl3 SRAM Data Bus Test failed at addr: 0 exp: 8000, rcv: 0\n",
        "**** Jorl3 Data Bus Test failed.  ErrCode JLT002 Errors 17\n"}},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"jorl3_sram\"\nline = 12\nvalue = 0\n",
       {tv_jorl3addrsuniq, {"tv_jorl3addrsuniq"}, -1},
       {"Jorl3 SRAM Address Uniqueness Test failed at addr: 0 exp: 0, rcv: 1000\n",
        "**** Jorl3 Address Uniqness Test failed.  ErrCode JLT003 Errors 8192\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"jorl3_sram\"\nbit = 6\nvalue = 1\nindex = 700\n",
       {tv_jorl3patrn, {"tv_jorl3patrn"}, -1},
       {"Jorl3 SRAM Pattern Test failed at addr: 2bc exp: f0f, rcv: f4f\n",
        "**** Jorl3 Pattern Test failed.  ErrCode JLT004 Errors 3\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"jorl3_sram\"\nbit = 2\nvalue = 0\nindex = 2\n",
       {tv_jorl3addrsbus, {"tv_jorl3addrsbus"}, -1},
       {"Jorl3 SRAM Addr Bus Test failed at addr: 2 exp: fffd, rcv: fff9\n",
        "**** Jorl3 Address Bus Test failed.  ErrCode JLT001 Errors 1\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"jorl3_reg\"\nbit = 0\nvalue = 1\nindex = 4\n",
       {tv_jorl3internalreg, {"tv_jorl3internalreg"}, -1},
       {"Jorl3 JORL3_DID_EP1 Test -ERROR- reg 4 exp 2 rcv 3\n",
        "**** Jorl3 Register Test failed.  ErrCode JLT005 Errors 17\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"jorl3_config\"\nvalue = 0x25\n",
       {tv_jorl3reset, {"tv_jorl3reset"}, 2},
       {"\nCursor Error Occurred:   1  \n", "\nVTG Fifo Underflow :  1  \n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"palette\"\nbit = 29\nvalue = 0\n",
       {tv_clrpalettewalkbit, {"tv_clrpalettewalkbit"}, -1},
       {"Red Palette Data WalkBit Test i=9, exp=200, rcv=0\n",
        "**** DAC Color Palette Addr Bus Test failed.  ErrCode DAC001 Errors 25\n"}},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"palette\"\nline = 7\nvalue = 0\n",
       {tv_clrpaletteaddrUniq, {"tv_clrpaletteaddrUniq"}, -1},
       {"Red Palette Addr Uniq Test i=0, exp=0, rcv=80\n",
        "**** DAC Color Palette Addr Uniq Test failed.  ErrCode DAC002 Errors 381\n"}},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"palette\"\nbit = 0\nvalue = 1\nindex = 10\n",
       {tv_clrpalettepatrn, {"tv_clrpalettepatrn"}, -1},
       {"Blu Palette Patrn Test i=10, exp=35a, rcv=35b\n",
        "**** DAC Color Palette Patrn Test failed.  ErrCode DAC003 Errors 3\n"}},
      {"kind = \"gfx.dac_register\"\nslot = 9\nindex = 5\n", {tv_dacreset, {"tv_dacreset"}, 1},
       {"DAC RESET :- TAVRI_DAC_CMD1_ADDR failed at addr: 5 exp: 89, rcv: 0\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"dac_id\"\nvalue = 0x7a\n", {tv_reset, {"tv_reset"}, 1},
       {"tavri_DacReset Addr Reg 3 Exp = 0x79 Rev= 0x7a\n", "tavri_DacReset not properly Reset\n"}},
      {"kind = \"reg.ignore_writes\"\naddress = 0x19071988\n", {tv_dacmodereg, {"tv_dacmodereg"}, -1},
       {"Dac Mode Reg Test failed at addr: 0 exp: 1, rcv: 0\n",
        "**** DAC Mode Reg Test failed.  ErrCode DAC005 Errors 18\n"}},
      {"kind = \"gfx.dac_address\"\nslot = 9\nmask = 4\n", {tv_dacaddrreg, {"tv_dacaddrreg"}, -1},
       {"Dac Addr Reg Test (8-Bit) failed at addr: 1 exp: 3c, rcv: 38\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"tull0_rev\"\nvalue = 1\n", {tv_tullrev, {"tv_tullrev"}, -1},
       {"TULL Revisions Mismatch\nTULL0 revision 1 Should be 2 or 3\n"}},
      {"kind = \"reg.stuck\"\nblock = \"PLIX0\"\ninstance = 9\nregister = \"PLIX_MAIN_MODE(3)\"\nbit = 0\nvalue = 1\n",
       {tv_plixdcbreg, {"tv_plixdcbreg", "0"}, -1},
       {"PLIX MAIN MODE Register File failed at addr: 3 exp: 2, rcv: 3\n",
        "**** PLIX0 DCB Reg Test failed.  ErrCode PLX001 Errors 7\n"}},
      {"kind = \"ram.dead\"\nram = \"palette\"\ninstance = 9\nindex = 10\n",
       {tv_clrpalettepatrn, {"tv_clrpalettepatrn"}, -1},
       {"Red Palette Patrn Test i=10, exp=3a5, rcv=0\n",
        "**** DAC Color Palette Patrn Test failed.  ErrCode DAC003 Errors 21\n"}},
      {"kind = \"reg.ignore_writes\"\nblock = \"DAC\"\ninstance = 9\nindex = 5\n", {tv_dacreset, {"tv_dacreset"}, 1},
       {"DAC RESET :- TAVRI_DAC_CMD1_ADDR failed at addr: 5 exp: 89, rcv: 0\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"plix_capacity\"\nvalue = 0\n",
       {tv_plixdcbreg, {"tv_plixdcbreg", "0"}, -1},
       {"PLIX FIFO CAPACITY  exp 01 rcv 0x0\n", "**** PLIX0 DCB Reg Test failed.  ErrCode PLX001 Errors 1\n"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"plix_present\"\nvalue = 2\n",
       {tv_plixdcbreg, {"tv_plixdcbreg", "2"}, -1},
       {"PLIX Revision exp 0 or 1, rcv 0xffffffff\n", "ErrCode PLX201"}},
      {"kind = \"gfx.ident\"\nslot = 9\nfield = \"plix_present\"\nvalue = 3\n", {tv_reset, {"tv_reset"}, 1},
       {"PLIX 3 not responding (capacity 0xffffffff)\n", "tavri_Init not properly Initialized\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case gets a fresh machine: the builtin description plus exactly one [[fault]] table.
    start("[[fault]]\n" + std::string(c.fault), sim::builtin_description_text());
    // tv_setboard runs first as a set-up step. Its result is not checked, because some faults make
    // it fail, and the widget cases then check it again.
    run(tv_setboard, {"tv_setboard"});
    const Outcome r = run(c.call.fn, c.call.words);
    EXPECT_EQ(r.result, c.call.result) << r.out;
    // The search for each line starts where the previous line was found, so the lines must appear
    // in the listed order.
    size_t at = 0;
    for (const char* line : c.lines) {
      const size_t found = r.out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
      // The search position moves only when a line is found, so one missing line does not hide the
      // lines after it.
      if (found != std::string::npos) at = found;
    }
  }
}

}  // namespace
}  // namespace kavtest
