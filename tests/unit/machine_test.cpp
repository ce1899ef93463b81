// The machine interface beyond plain loads and stores: windows, read-modify-write, delays.
#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

namespace kavtest {
namespace {

using MachineInterfaceTest = MachineTest;

// Writes the doubleword at physical 0x20000100 once, then reads it back through the cached and
// uncached windows, the 32-bit segments and other cache attributes. The reads at 0x100 show that
// in this machine that low address reaches the same cell. The second kvtophys keeps the low 40
// bits of its address, 0xFFA0001000.
TEST_F(MachineInterfaceTest, WindowsReachTheSameCells) {
  boot();
  EXPECT_EQ(PHYS_TO_CACHED(0x20000000), 0xA800000020000000ull);
  EXPECT_EQ(PHYS_TO_UNCACHED(0x20000000), 0x9000000020000000ull);
  EXPECT_EQ(kvtophys(0xA8000000200001F0ull), 0x200001F0u);
  EXPECT_EQ(kvtophys(0xFFFFFFFFA0001000ull), 0xFFA0001000ull);
  reg_write64(U(0x20000100), 0x55);
  const uint64_t views[] = {C(0x20000100), C(0x100), U(0x100), 0xFFFFFFFF80000100ull, 0xFFFFFFFFA0000100ull,
                            0x8800000020000100ull /* CCA 1 */, 0xB800000020000100ull /* CCA 7 */};
  for (uint64_t va : views) EXPECT_EQ(reg_read64(va), 0x55u) << std::hex << va;
}

TEST_F(MachineInterfaceTest, PioRegModSetsClearsAndRefusesOtherModes) {
  boot();
  // Static so the capture-free lambda handed to the message hook can reach them.
  static std::string said;
  static int level;
  said.clear();
  machine::set_message_hook([](int l, const char* text) {
    level = l;
    said += text;
  });
  // A 64-bit read at mask_reg shows what the 32-bit access at +4 changed: mode 1 sets 0xF0, mode 0
  // clears 0x30 leaving 0xC0, and mode 2 is refused with result 1, a message at level 2 and the
  // value unchanged.
  const uint64_t mask_reg = 0x18000068;  // CORLAN_WID_ERR_MASK, 32 bits of storage
  EXPECT_EQ(PIO_REG_MOD_32(mask_reg + 4, 0xF0, 1), 0);
  EXPECT_EQ(reg_read64(U(mask_reg)), 0xF0u);
  EXPECT_EQ(PIO_REG_MOD_32(mask_reg + 4, 0x30, 0), 0);
  EXPECT_EQ(reg_read64(U(mask_reg)), 0xC0u);
  EXPECT_EQ(PIO_REG_MOD_32(mask_reg + 4, 0xFF, 2), 1);
  EXPECT_EQ(reg_read64(U(mask_reg)), 0xC0u);
  EXPECT_EQ(said, "Illegal mode in PIO_REG_MOD_32\n");
  EXPECT_EQ(level, 2);

  said.clear();
  EXPECT_EQ(PIO_REG_MOD_64(0x0FF00000, 0x800F, 1), 0);
  // Bit 36 shows the 64-bit form keeps bits above the low word.
  EXPECT_EQ(PIO_REG_MOD_64(0x0FF00000, 1ull << 36, 1), 0);
  EXPECT_EQ(reg_read64(U(0x0FF00000)), 0x800Full | 1ull << 36);
  EXPECT_EQ(PIO_REG_MOD_64(0x0FF00000, 0x800F, -1), 1);
  EXPECT_EQ(said, "Illegal mode in PIO_REG_MOD_64\n");
  EXPECT_EQ(PIO_REG_MOD_64(0x21000000, 0xFF00, 1), 0);  // memory too
  EXPECT_EQ(reg_read64(U(0x21000000)), 0xFF00u);
  machine::set_message_hook(nullptr);

  // A modify at an address no device answers ends in a data bus error, caught by trapped.
  auto e = trapped([] { PIO_REG_MOD_32(0x1A000004, 1, 1); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_DBE);
}

TEST_F(MachineInterfaceTest, UsDelayWaitsOnTheMachineClock) {
  boot("", kM64);
  // Each wait is measured on the simulated clock and lasts at least the requested time, zero
  // included.
  for (uint64_t us : {0ull, 10ull, 10000ull, 200000ull}) {
    uint64_t start = machine->clock().now_us();
    us_delay(us);
    EXPECT_GE(machine->clock().now_us() - start, us);
  }
  wbflush();
}

TEST_F(MachineInterfaceTest, TheProcessorNumberIsTheCallingThreadsCpu) {
  boot();
  // This thread now acts as CPU 1: the register at 0x0FF50000 reads 1, and its failing read is
  // recorded in the registers checked below. CPU 0 is restored at the end for the rest of the test
  // run.
  sim::set_current_cpu(1);
  EXPECT_EQ(reg_read64(U(0x0FF50000)), 1u);
  auto e = trapped([] { reg_read64(U(0x30000000)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(reg_read64(U(0x0FF10040)), 0x20u) << "an address error of CPU 1 latches bit 5";
  EXPECT_EQ(reg_read64(U(0x0FF00098)) >> 43, 1u);
  sim::set_current_cpu(0);
}

}  // namespace
}  // namespace kavtest
