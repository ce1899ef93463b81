// Corlan registers: write rules, lanes, and the values the machine gives them.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace kavtest {
namespace {

using CorlanTest = MachineTest;

TEST_F(CorlanTest, WriteRulesAndLanes) {
  boot();
  struct Case {
    const char* what;
    uint64_t pa;
    uint64_t preset;        // raw value before the access
    unsigned width;
    uint64_t offset;        // within the register
    uint64_t write;
    uint64_t expect;        // the register afterwards
  };
  // A 32-bit write at +4 lands in the low half and one at +0 in the high half: 0x10 at +0 over
  // 0x800F gives 0x000000100000800F. Writing 1 to CAUSE over 0x13 clears bit 0, giving 0x12. A
  // 32-bit write of 3 at +4 over 0x8000000000000013 clears bits 0 and 1 but keeps bit 63, because
  // the unwritten upper lanes count as 0.
  const Case cases[] = {
      {"MODE keeps its write mask", 0x0FF00000, 0, 8, 0, ~0ull, 0xffff0fff3fffffffull},
      {"32-bit write at +4 reaches the low half", 0x0FF00000, 0, 4, 4, 0x800F, 0x800F},
      {"32-bit write at +0 reaches the high half", 0x0FF00000, 0x800F, 4, 0, 0x10, 0x000000100000800Full},
      {"byte write takes its lane", 0x0FF00028, 0, 1, 7, 0xFF, 0x1FF & 0xFF},
      {"CAUSE is write-one-to-clear", 0x0FF10040, 0x13, 8, 0, 0x1, 0x12},
      {"CAUSE: unwritten lanes count as 0", 0x0FF10040, 0x8000000000000013ull, 4, 4, 0x3, 0x8000000000000010ull},
      {"WID_ERR_CMDWORD: any write clears", 0x18000040, 0x1234, 4, 4, 0x1, 0},
      {"WID_ERR_TYPE: write-one-to-clear under its mask", 0x18000060, 0x3ff7fc0f, 8, 0, ~0ull, 0},
      {"STATUS is read-only", 0x0FF00080, 0x30, 8, 0, 0, 0x30},
      {"WID_ID is read-only", 0x18000000, 0x2C100055, 4, 4, 0, 0x2C100055},
      {"REQ_TIMEOUT stores 20 bits", 0x18000028, 0xfff, 8, 0, ~0ull, 0xfffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // poke sets the raw preset and peek reads the raw result, so only the reg_write below goes
    // through the write rules.
    machine->corlan().poke(c.pa, c.preset);
    switch (c.width) {
      case 1: reg_write8(U(c.pa + c.offset), static_cast<uint8_t>(c.write)); break;
      case 4: reg_write32(U(c.pa + c.offset), static_cast<uint32_t>(c.write)); break;
      default: reg_write64(U(c.pa + c.offset), c.write); break;
    }
    EXPECT_EQ(machine->corlan().peek(c.pa), c.expect);
  }
}

TEST_F(CorlanTest, ComputedRegisters) {
  boot("[[graphics]]\nslot = 9\nboard = \"KX20\"\n", "[processors]\ncount = 2\ndisabled = [1]\n[memory]\nbanks = [32]\n");
  // Two present processors set bits 4 and 5, giving 0x30; disabled processor 1 sets bit 60 + 1 of
  // MODE.
  EXPECT_EQ(reg_read64(U(0x0FF00080)), 0x30u) << "present processors in bits 7..4";
  EXPECT_EQ(reg_read64(U(0x0FF00000)), 1ull << 61) << "disabled processors in MODE 63..60";
  EXPECT_EQ(reg_read64(U(0x0FF50000)), 0u) << "the processor number of the reader";
  EXPECT_EQ(reg_read64(U(0x0FF60000)), 0u);
  EXPECT_EQ(reg_read32(U(0x18000004)), 0x2C100055u);
  EXPECT_EQ(reg_read32(U(0x18000000)), 0u);
  EXPECT_EQ(reg_read64(U(0x0FF00B00)), 0u) << "an undefined offset reads 0";
  // A write to the undefined offset is dropped, so it still reads 0.
  reg_write64(U(0x0FF00B00), ~0ull);
  EXPECT_EQ(reg_read64(U(0x0FF00B00)), 0u);

  // The interrupt status is latched; ISR clear drops bits; IMSR is ISR under this processor's mask.
  machine->corlan().poke(0x0FF10030, 0x8000000000000003ull);
  // The regs test names 0x0FF10008 CORLAN_IMR(1). IMSR reads 0x8000000000000003 under the 0x1
  // written at 0x0FF10000, giving 0x1, so the 0x2 written there has no effect on this processor.
  reg_write64(U(0x0FF10000), 0x1);
  reg_write64(U(0x0FF10008), 0x2);
  EXPECT_EQ(reg_read64(U(0x0FF10038)), 0x1u);
  // The clear drops bits 63 and 0 of 0x8000000000000003, leaving 0x2, and the clear register
  // itself reads back 0.
  reg_write64(U(0x0FF10028), 0x8000000000000001ull);
  EXPECT_EQ(reg_read64(U(0x0FF10030)), 0x2u);
  EXPECT_EQ(reg_read64(U(0x0FF10028)), 0u);
  reg_write64(U(0x0FF10030), ~0ull);
  EXPECT_EQ(reg_read64(U(0x0FF10030)), 0x2u) << "ISR itself ignores writes";
}

}  // namespace
}  // namespace kavtest
