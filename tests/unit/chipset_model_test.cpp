// The chipset models seen through the machine interface: healthy reset values, lanes and what
// an access no register describes does, per device; and the clock's carries.
#include <gtest/gtest.h>

#include "hwtests/io/chipset.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

using ChipsetModelTest = MachineTest;

// Reads `pa` at the given width and widens the result to 64 bits; any width other than 1, 2 or 4
// takes the 64-bit path.
uint64_t read(uint64_t pa, unsigned width) {
  switch (width) {
    case 1: return reg_read8(U(pa));
    case 2: return reg_read16(U(pa));
    case 4: return reg_read32(U(pa));
    default: return reg_read64(U(pa));
  }
}

TEST_F(ChipsetModelTest, HealthyReads) {
  boot("", sim::builtin_description_text());
  struct Case {
    const char* what;
    uint64_t pa;
    unsigned width;
    uint64_t expect;
  };
  // A 64-bit read at 0x10000000 gives what a 32-bit read at +4 gives, and +0 reads 0, so the
  // identification sits in the word's low half. An access no register describes reads all ones at
  // its width on the Pelmo (0xFFFFFFFF at 4 bytes, 0xFFFF at 2), but 0 on the KELT3.
  const Case cases[] = {
      {"Vexa identification", 0x10000004, 4, 0x1C101055},
      {"Vexa slot's upper word", 0x10000000, 4, 0},
      {"Vexa identification, 64 bits", 0x10000000, 8, 0x1C101055},
      {"Vexa link of port 9 (a graphics board) alive", 0x10000154, 4, 0x80000000},
      {"Vexa link of port 10 (empty) not present", 0x100001BC, 4, 0},
      {"Pelmo identification", 0x1F000004, 4, 0x1C002055},
      {"Pelmo control holds its port", 0x1F000024, 4, 0xF},
      {"Pelmo offset it does not describe master-aborts", 0x1F000FF4, 4, 0xFFFFFFFF},
      {"Pelmo window past its devices master-aborts", 0x1F900000, 2, 0xFFFF},
      {"KELT3 vendor and device", 0x1F022000, 4, 0x000310A9},
      {"KELT3 command word, 16 bits through the swizzle", 0x1F022006, 2, 0x0006},
      {"KELT3 command word in its register space", 0x1F600004, 4, 0x00000006},
      {"KELT3 edition: Bask", 0x1F600048, 4, 1},
      {"KELT3 offset it does not describe", 0x1F60004C, 4, 0},
      {"KELT3 ethernet block idle", 0x1F6000F0, 4, 0x00200000},
      {"UART A line status", 0x1F62017D, 1, 0x60},
      {"parallel extended control", 0x1F62015A, 1, 0x15},
      {"clock data port with the gate closed", 0x1F6C0000, 1, 0xFF},
  };
  for (const Case& c : cases) {
    // Names the case in any failure, since every iteration checks the same line.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.pa, c.width), c.expect);
  }
}

TEST_F(ChipsetModelTest, AnAccessErrorLatchesInTheVexaAndReachesTheCorlan) {
  boot("", sim::builtin_description_text());
  reg_write32(U(0x10000024), 0x20);  // the access-error interrupt on
  // This read is the faulting access. The next checks expect 0x20 latched at 0x1000000C and this
  // read's own address, 0x100000E4, at 0x1000001C. They must come before the acknowledge, which
  // clears the latch.
  EXPECT_EQ(reg_read32(U(0x100000E4)), 0u);
  EXPECT_EQ(reg_read32(U(0x1000000C)), 0x20u);
  EXPECT_EQ(reg_read32(U(0x1000001C)), 0x100000E4u);
  EXPECT_EQ(reg_read32(U(0x10000044)), 0x08000000u);
  EXPECT_EQ(reg_read64(U(0x0FF10030)), 1ull << 58);  // INT_UPPER's vector
  (void)reg_read32(U(0x10000054));                   // the acknowledge
  EXPECT_EQ(reg_read32(U(0x1000000C)), 0u);
}

TEST_F(ChipsetModelTest, AnEmptyPortsWindowIsABusError) {
  boot("", sim::builtin_description_text());
  EXPECT_TRUE(trapped([] { (void)reg_read32(U(0x1D000004)); }).has_value());
  // Boots a new machine with port 15 removed, so the address that read the Pelmo identification in
  // HealthyReads now traps too.
  boot("[[fault]]\nkind = \"widget.missing\"\nport = 15\n", sim::builtin_description_text());
  EXPECT_TRUE(trapped([] { (void)reg_read32(U(0x1F000004)); }).has_value());
  EXPECT_EQ(reg_read32(U(0x100002FC)), 0u);
}

TEST_F(ChipsetModelTest, TheClockCarriesIntoTheNextYear) {
  sim::Machine& m = boot("", sim::builtin_description_text());
  sim::RegBlock& clock = m.rtc().cells();
  struct Field {
    unsigned index;
    uint8_t before, after;
  };
  const Field fields[] = {{0x02, 0x59, 0x00}, {0x04, 0x23, 0x00}, {0x06, 0x07, 0x01},
                          {0x07, 0x31, 0x01}, {0x08, 0x12, 0x01}, {0x09, 0x99, 0x00}};
  // Index 0 is set to 0x59 and never checked afterwards. Each listed field starts at its before
  // value, so the one-second delay has to carry through all six to reach their after values; for
  // example, 0x99 at index 0x09 wraps to 0x00.
  clock.poke(0x00, 0x59);
  for (const Field& f : fields) clock.poke(f.index, f.before);
  us_delay(1'000'000);
  for (const Field& f : fields) {
    SCOPED_TRACE(f.index);
    EXPECT_EQ(rtc_read(f.index), f.after);
  }
}

}  // namespace
}  // namespace kavtest
