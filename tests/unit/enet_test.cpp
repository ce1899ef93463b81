// The ethernet path: the PHY's registers and link over machine time, the DMA engines' master
// aborts and interrupt pin, and the diagnostics on the model: passing on the healthy machine
// (enet twice, every loopback mode, the stress mode included) and finding each fault of the path
// with its lines and result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag_run.h"
#include "hwtests/io/enet.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// Each step runs on one EnetPhy in table order, with time in machine microseconds, so every step
// sees the state earlier steps left; reordering them changes the expectations. Register 1 reads
// 0x7809 at 299'999 and 0x782D at 300'000, so autonegotiation finishes at exactly 300 ms. The
// forced-speed write at 500'000 gives link at 550'000, 50 ms later. Register 0 reads 0xB000 at 100
// and 0x3000 at 500: the 0x8000 reset bit clears on its own. Writing 0x417F keeps only 0x4100.
TEST(EnetPhyTest, RegistersAndLinkOverTime) {
  struct Step {
    const char* what;
    uint64_t at;   // machine microseconds
    int write;     // register written with `value` before reading, or -1
    uint16_t value;
    unsigned reg;  // then read
    uint16_t expect;
  };
  // One PHY through the table, in order: a cable-less partner is another table below.
  const Step steps[] = {
      {"register 0 in its reset", 100, -1, 0, 0, 0xB000},
      {"register 0 after the reset", 500, -1, 0, 0, 0x3000},
      {"identifier 2", 500, -1, 0, 2, 0x0015},
      {"identifier 3", 500, -1, 0, 3, 0xF430},
      {"identifiers are read only", 500, 2, 0x1234, 2, 0x0015},
      {"no link before autonegotiation ends", 299'999, -1, 0, 1, 0x7809},
      {"autonegotiation complete with link", 300'000, -1, 0, 1, 0x782D},
      {"partner's abilities", 300'000, -1, 0, 5, 0x41E1},
      {"partner autonegotiates", 300'000, -1, 0, 6, 0x0005},
      {"restart clears itself", 400'000, 0, 0x3200, 0, 0x3000},
      {"restart drops the link", 400'000, -1, 0, 1, 0x7809},
      {"forced 10 Mb/s full duplex: no link yet", 500'000, 0, 0x0100, 1, 0x7809},
      {"forced link after 50 ms", 550'000, -1, 0, 1, 0x780D},
      {"bits 6..0 of register 0 do not store", 600'000, 0, 0x417F, 0, 0x4100},
      {"register 18 stores", 600'000, 18, 0x0030, 18, 0x0030},
      {"a reset brings the defaults back", 700'000, 0, 0x8000, 18, 0x0010},
  };
  sim::EnetPhy phy;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // A write happens at the step's own time before its read, so a restart or reset and the read
    // that follows share one instant.
    if (s.write >= 0) phy.mdio_write(static_cast<unsigned>(s.write), s.value, s.at);
    EXPECT_EQ(phy.mdio_read(s.reg, s.at), s.expect);
  }
  // With set_partner(false) register 1 stays 0x7809 after 10 s and still after a write to register
  // 0 and a further 10 s: no link ever comes up.
  sim::EnetPhy alone;
  alone.set_partner(false);
  EXPECT_EQ(alone.mdio_read(1, 10'000'000), 0x7809);
  alone.mdio_write(0, 0x2100, 10'000'000);
  EXPECT_EQ(alone.mdio_read(1, 20'000'000), 0x7809);
}

using EnetModelTest = MachineTest;

// The KELT3 register window; k_rd and k_wr are 32-bit accesses at an offset from it.
constexpr uint64_t KELT3 = 0x1F600000;
uint32_t k_rd(uint64_t off) { return reg_read32(U(KELT3 + off)); }
void k_wr(uint64_t off, uint32_t v) { reg_write32(U(KELT3 + off), v); }

// DMA that the direct map cannot reach master-aborts: the engine's abort bit, the KELT3's PCI
// status and error address with the master, and no memory touched; the pin reaches the Corlan.
TEST_F(EnetModelTest, DmaOutsideTheDirectMapMasterAborts) {
  // Each case boots the built-in description, points the TX ring at a PCI address the engine
  // cannot reach through the direct map, turns TX on and checks the abort everywhere it shows. In
  // the second case the ring's PCI base 0xA0400000 is where the engine fetches from memory
  // 0x20400000, so the descriptor written there is read and its buffer address is what aborts. The
  // first case aborts on the ring itself, so no descriptor is needed.
  struct Case {
    const char* what;
    uint32_t tx_ring_pci;   // the ring's PCI base
    uint64_t descriptor_pa; // where the descriptor is written (0: nowhere)
    uint64_t buffer_pci;
    uint32_t eisr, err_low;
  };
  const Case cases[] = {
      {"ring below the window", 0x00004000, 0, 0, 0x4, 0x00004011},
      {"buffer past memory", 0xA0400000, 0x20400000, 0x9FF00000, 0x4, 0x9FF00013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Machine& m = boot("", sim::builtin_description_text());
    if (c.descriptor_pa) {
      reg_write64(U(c.descriptor_pa), 0x000205dd0005dd00);
      reg_write64(U(c.descriptor_pa + 8), c.buffer_pci);
    }
    // Only this first memory word is compared afterwards, as the sign that the aborted DMA wrote
    // nothing there.
    const uint64_t before = m.memory().peek64(0x20000000);
    // The ring base and interrupt routing are all set before TX is enabled at 0xF0, so the abort
    // on the first fetch already reaches pin 2.
    k_wr(0x12C, c.tx_ring_pci);
    k_wr(0x134, 0x80);
    k_wr(0xF8, 0x4);                      // EIER: the abort raises pin 2
    reg_write32(U(0x1F00010C), 0x4);      // Pelmo INT_ENABLE pin 2
    reg_write32(U(0x1F000144), 0x2A);     // INT_ADDR(2): vector 42
    k_wr(0xF0, 0x2000);                   // TX on
    us_delay(10000);                      // a whole frame, even at 10 Mb/s before autonegotiation
    EXPECT_EQ(k_rd(0xF4), c.eisr);
    EXPECT_EQ(k_rd(0x04) & 0x20000000u, 0x20000000u);
    EXPECT_EQ(k_rd(0x14), c.err_low);
    EXPECT_EQ(k_rd(0x130), 0u);           // nothing sent
    EXPECT_EQ(m.memory().peek64(0x20000000), before);
    // Vector 42, set in INT_ADDR(2) above, arrives as bit 42 of the Corlan ISR, 1 << 42.
    EXPECT_EQ(reg_read32(U(0x1F000104)) & 0x4u, 0x4u);
    EXPECT_EQ(reg_read64(U(0x0FF10030)), 1ull << 42);
  }
}

using EnetDiagTest = MachineTest;

// enet_loop in one mode, as a diagnostic: its result unreported.
int64_t loop3(int, char**) { return enet_loop(3); }
// Like loop3: the argument words are ignored and the mode is fixed.
int64_t loop4(int, char**) { return enet_loop(4); }
int64_t loop6(int, char**) { return enet_loop(6); }

// enet runs twice on one booted machine, so its first run must leave the hardware in a state from
// which its own second run passes.
TEST_F(EnetDiagTest, PassesTwiceOnTheDefaultMachine) {
  boot("", sim::builtin_description_text());
  for (int pass = 0; pass < 2; ++pass) {
    const Outcome r = run(enet, {"enet"});
    EXPECT_EQ(r.result, 0);
    // printed() searches for each line's tab-separated pieces in order, so embedded spaces,
    // including trailing ones, must match exactly.
    for (const char* line :
         {"Testing ENET TX_CLK passed\n", "Testing ethernet MAC address NIC passed \n",
          "Testing ethernet PHY chip registers passed\n", "   enet_loop: Testing KELT3 LOOPBACK at 100Mb/s.\n",
          "KELT3 LOOPBACK test passed\n", "   enet_loop: Testing PHY LOOPBACK at 10Mb/s.\n",
          "   enet_loop: Testing PHY LOOPBACK at 100Mb/s.\n", "PHY LOOPBACK test passed\n",
          "     ENET Tests Test passed.\n"})
      EXPECT_TRUE(printed(r.out, line)) << line << "\nin:\n" << r.out;
  }
}

// Without an enet.no_plug fault the built-in machine passes the external loopback modes. Mode 3 is
// external loopback at 10 Mb/s, mode 4 at 100 Mb/s (as the lines show), and 6 is refused with
// result 1. All are run with the single word "enet_loop"; the loop modes come from the wrappers,
// not from argv.
TEST_F(EnetDiagTest, ExternalModesPassWithThePlug) {
  boot("", sim::builtin_description_text());
  struct Case {
    Diagnostic fn;
    std::vector<const char*> lines;
    int64_t result;
  };
  const Case cases[] = {
      {enet_external,
       {"Testing external ethernet loopback (10 and 100 Mb/s full duplex) ....\n",
        "   enet_loop: Testing EXTERNAL LOOPBACK at 10Mb/s.\n", "   enet_loop: Testing EXTERNAL LOOPBACK at 100Mb/s.\n",
        "EXTERNAL LOOPBACK test passed\n", "     ENET External Loopback Test passed.\n"},
       0},
      {loop3, {"   enet_loop: Testing EXTERNAL LOOPBACK at 10Mb/s.\n", "EXTERNAL LOOPBACK test passed\n"}, 0},
      {loop4, {"   enet_loop: Testing EXTERNAL LOOPBACK at 100Mb/s.\n", "EXTERNAL LOOPBACK test passed\n"}, 0},
      {loop6, {"enet_loop: ERROR illegal loopback type parm (6).\n"}, 1},
      // Stress mode refills the rings as fast as they drain.
      {enet_stress, {"RAVEL STRESS test passed\n", "     ENET Stress Test passed.\n"}, 0},
  };
  // One booted machine serves all the cases in order, so each diagnostic also starts from the
  // state the previous one left.
  for (const Case& c : cases) {
    const Outcome r = run(c.fn, {"enet_loop"});
    EXPECT_EQ(r.result, c.result);
    for (const char* line : c.lines) EXPECT_TRUE(printed(r.out, line)) << line << "\nin:\n" << r.out;
  }
}

// Each case boots the built-in description plus one fault, runs one diagnostic, and requires its
// result and every listed line. Each line is searched for separately from the start of the output,
// so listing a line twice is satisfied by one occurrence. With enet.corrupt at offset 1498 and xor
// 0x80, the expected byte 0x5a arrives as 0x5a ^ 0x80 = 0xda. With PHY_ID1 bit 0 stuck at 0,
// identifier 2 reads 0x0014 instead of the healthy 0x0015. enet returns -1 on failure, while the
// bare loop3 returns 1.
TEST_F(EnetDiagTest, FindsEachFaultOfThePath) {
  struct Case {
    const char* fault;  // one [[fault]] entry's keys
    Diagnostic fn;
    std::vector<const char*> lines;  // must all appear
    int64_t result;
  };
  // The "Errors" count is the number of failed subtests. Where KELT3 loopback still passes
  // (enet.rx_bit, a stuck PHY identifier bit), it is 1; a failure in both loopbacks gives 2. The
  // enet.no_plug fault leaves enet passing and fails only enet_external, with its own code ETH002.
  const Case cases[] = {
      {"kind = \"enet.corrupt\"\noffset = 100\n", enet,
       {"enet_loop: RX data miscompare on packet 0 DW 13.\n",
        "enet_loop:     ==> exp: 0xffbfffff00400000  recv: 0xffbfffff01400000 (KELT3 LOOPBACK:  100Mb/s).\n",
        "enet_loop: RX data miscompare on packet 0 DW 13.\n",
        "enet_loop:     ==> exp: 0xffbfffff00400000  recv: 0xffbfffff01400000 (PHY LOOPBACK:  10Mb/s).\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.corrupt\"\noffset = 1498\nxor = 0x80\n", enet,
       {"enet_loop: RX data miscompare on packet 0 byte 1498.\n",
        "enet_loop:     ==> exp: 0x5a  recv: 0xda (KELT3 LOOPBACK:  100Mb/s).\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.drop\"\nframe = 7\n", enet,
       {"enet_loop: Timed out polling RX buffer valid bit. (KELT3 LOOPBACK:  100Mb/s).\n",
        "enet_loop: 494 of 495 packets were received.\n", "\n Target KELT3 registers:\n",
        "enet_loop: Timed out polling RX buffer valid bit. (PHY LOOPBACK:  10Mb/s).\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.rx_bit\"\nbit = 0\nvalue = 0\n", enet,
       {"KELT3 LOOPBACK test passed\n", "enet_loop: RX data miscompare on packet 0 DW 2.\n",
        "enet_loop:     ==> exp: 0xfefefefe01000000  recv: 0xfefefefe00000000 (PHY LOOPBACK:  10Mb/s).\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 1\n"},
       -1},
      {"kind = \"reg.stuck\"\nblock = \"PHY\"\nregister = \"PHY_ID1\"\nbit = 0\nvalue = 0\n", enet,
       {"enet_phy_reg: PHY Identifier register #2 value 0x0014 is not supported by this diag!\n",
        "Testing ethernet PHY chip registers failed\n", "PHY LOOPBACK test passed\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 1\n"},
       -1},
      {"kind = \"enet.phy_silent\"\n", enet,
       {"enet_phy_reg: Read of PHY register 0 \t\tfailed (returned 0xffff).\n", "KELT3 LOOPBACK test passed\n",
        "enet_phy_reset: Timed out waiting for PHY to reset.\n", "enet_loop: Phy reset failed, abandoning test.\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.no_tx_clock\"\n", enet,
       {"enet_tx_clk: KELT3 is not seeing the PHY TX clock. \n", "KELT3 LOOPBACK test passed\n",
        "enet_loop: Timed out waiting for TX_EMPTY interrupt (PHY LOOPBACK:  10Mb/s).\n",
        "   ETCSR : 0x80151515   ERSR  : 0x00000000   ETCDC : 0x00000000\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.tx_dma_writes\"\n", enet,
       {"enet_loop: Timed out polling RX buffer valid bit. (KELT3 LOOPBACK:  100Mb/s).\n",
        "enet_loop: 0 of 495 packets were received.\n", "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"enet.no_plug\"\n", enet, {"     ENET Tests Test passed.\n"}, 0},
      {"kind = \"enet.no_plug\"\n", enet_external,
       {"enet_loop: Phy did not complete auto-negotiation\n", "                with itself via external loopback cable.\n",
        "                  ==>   Reg 1 = 0x7809\n", "            *** Are you sure there is an external loopback? ***\n",
        "**** ENET External Loopback Test failed.  ErrCode ETH002 Errors 1\n"},
       -1},
      {"kind = \"enet.no_link\"\n", loop3,
       {"enet_loop: Timed out polling RX buffer valid bit. (EXTERNAL LOOPBACK:  10Mb/s).\n",
        "enet_loop: 0 of 495 packets were received.\n"},
       1},
      {"kind = \"enet.no_tx_clock\"\n", enet_stress,
       {"enet_loop: RX CONSUME did not increment from Ravel stress loop 1 to 1001.\n",
        "Pelmo response buffer status: 0x00000000\n", "**** ENET Stress Test failed.  ErrCode ETH003 Errors 1\n"},
       -1},
      {"kind = \"reg.stuck\"\naddress = 0x1F600148\nbit = 11\nvalue = 1\n", enet,
       {"Timed out on MICR_BUSY before read.\n", "PHY read busy timeout\n", "KELT3 LOOPBACK test passed\n",
        "Timed out on MICR_BUSY before write.\n", "PHY write busy timeout\n",
        "enet_loop: Phy reset failed, abandoning test.\n", "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
      {"kind = \"nic.missing\"\naddress = 0x1F600030\ndevice = 1\n", enet,
       {"Testing ethernet MAC address NIC  ....\n", "**** ENET Tests Test failed.  ErrCode ETH001 Errors 1\n"}, -1},
      {"kind = \"reg.constant\"\naddress = 0x1F000084\nvalue = 1\n", enet,
       {"Cannot map 0x9000000020400000 into the current PCI-32 direct mapped space\n",
        "_enet_loop: Couldn't allocate memory for TX descriptor ring.\n",
        "**** ENET Tests Test failed.  ErrCode ETH001 Errors 2\n"},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // boot replaces the machine, so each case's fault stands alone.
    boot(std::string("[[fault]]\n") + c.fault, sim::builtin_description_text());
    const Outcome r = run(c.fn, {"enet"});
    EXPECT_EQ(r.result, c.result);
    for (const char* line : c.lines) EXPECT_TRUE(printed(r.out, line)) << line << "\nin:\n" << r.out;
  }
}

}  // namespace
}  // namespace kavtest
