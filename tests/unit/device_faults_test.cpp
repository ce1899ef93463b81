// reg.* faults from a machine description, seen end to end through reg_read*/reg_write* on the
// Corlan and the front-panel LED.
#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

namespace kavtest {
namespace {

using DeviceFaultsTest = MachineTest;

// Width 4 takes the 32-bit accessor; any other width, including the 8 most cases use, takes the
// 64-bit one. read_reg below splits the same way.
void write_reg(uint64_t pa, unsigned width, uint64_t value) {
  if (width == 4)
    reg_write32(U(pa), static_cast<uint32_t>(value));
  else
    reg_write64(U(pa), value);
}

uint64_t read_reg(uint64_t pa, unsigned width) { return width == 4 ? reg_read32(U(pa)) : reg_read64(U(pa)); }

// Each case boots a fresh machine whose description holds one [[fault]] entry. It optionally sets
// a starting value through the Corlan's poke, does one ordinary register write, then one ordinary
// read, so the fault is seen as software would see it. For example, with reg.no_clear on CAUSE bit
// 0, presetting 0x3 and writing 0x3 to clear it reads back 0x1: only bit 1 cleared. In the Mirel
// case, bit 1 stuck at 1 turns the healthy PCI_ID 0x000510A9 into 0x000510AB. The KELT3 cases turn
// command 0x0006 into 0x106 with bit 8 set.
TEST_F(DeviceFaultsTest, RegisterFaultsReachTheDiagnosticsView) {
  constexpr uint64_t ISR = 0x0FF10030, CAUSE = 0x0FF10040;
  struct Case {
    const char* what;
    const char* fault;     // the [[fault]] entry's keys
    uint64_t preset_pa;    // a Corlan register poked first (0: none)
    uint64_t preset;
    uint64_t write_pa;     // then written (0: none)
    unsigned write_width;
    uint64_t write;
    uint64_t read_pa;      // then read
    unsigned read_width;
    uint64_t expect;
    int led;               // the LED the machine shows then (-1: not checked)
  };
  // In the LED cases led() gives 1 with the green LED stuck on, 0 when the amber LED ignores its
  // write, and 2 when a write to the green LED's address lands on the amber one. The stuck IMR bit
  // 63 case writes 0 to IMR, yet IMSR still shows the pending ISR bit 63.
  const Case cases[] = {
      {"a CAUSE bit that does not clear", "kind = \"reg.no_clear\"\naddress = 0x0FF10040\nbit = 0\n", CAUSE, 0x3,
       CAUSE, 8, 0x3, CAUSE, 8, 0x1, -1},
      {"ISR clear leaves a bit that does not clear", "kind = \"reg.no_clear\"\naddress = 0x0FF10030\nbit = 1\n", ISR,
       0x3, 0x0FF10028, 8, 0x3, ISR, 8, 0x2, -1},
      {"a stuck IMR bit shows in IMSR", "kind = \"reg.stuck\"\naddress = 0x0FF10000\nbit = 63\nvalue = 1\n", ISR,
       1ull << 63, 0x0FF10000, 8, 0, 0x0FF10038, 8, 1ull << 63, -1},
      {"WID_ERR_CMDWORD ignores writes", "kind = \"reg.ignore_writes\"\naddress = 0x18000040\n", 0x18000040, 0x1234,
       0x18000044, 4, 1, 0x18000040, 8, 0x1234, -1},
      {"WID_ID reads a constant", "kind = \"reg.constant\"\naddress = 0x18000000\nvalue = 0x1C101055\n", 0, 0, 0, 0,
       0, 0x18000004, 4, 0x1C101055, -1},
      {"COMPARE aliased to IMR(1)", "kind = \"reg.alias\"\naddress = 0x0FF30000\ntarget = 0x0FF10008\n", 0, 0,
       0x0FF30000, 8, 0x55, 0x0FF10008, 8, 0x55, -1},
      {"SYNC, read at every step of a memory test, carries its fault too",
       "kind = \"reg.constant\"\naddress = 0x0FF60000\nvalue = 0x80\n", 0, 0, 0, 0, 0, 0x0FF60000, 8, 0x80, -1},
      {"SYNC aliased to a live register reads that register",
       "kind = \"reg.alias\"\naddress = 0x0FF60000\ntarget = 0x0FF10008\n", 0, 0, 0x0FF10008, 8, 0x55, 0x0FF60000, 8,
       0x55, -1},
      {"SYNC stuck at 1 still reads 0: every bit of it is reserved",
       "kind = \"reg.stuck\"\naddress = 0x0FF60000\nbit = 0\nvalue = 1\n", 0, 0, 0, 0, 0, 0x0FF60000, 8, 0, -1},
      {"the green LED stuck on", "kind = \"reg.stuck\"\naddress = 0x1F600040\nbit = 0\nvalue = 1\n", 0, 0, 0x1F600040,
       4, 0, 0x1F60003C, 4, 1, 1},
      {"the amber LED ignores writes", "kind = \"reg.ignore_writes\"\naddress = 0x1F600044\n", 0, 0, 0x1F600044, 4, 1,
       0x1F600044, 4, 0, 0},
      {"the green LED's address reaches the amber one", "kind = \"reg.alias\"\naddress = 0x1F600040\ntarget = 0x1F600044\n",
       0, 0, 0x1F600040, 4, 1, 0x1F60003C, 4, 0, 2},
      {"a Mirel configuration word stuck, named by block and register",
       "kind = \"reg.stuck\"\nblock = \"Mirel configuration\"\nregister = \"PCI_ID\"\nbit = 1\nvalue = 1\n", 0, 0, 0, 0,
       0, 0x1F023000, 4, 0x000510AB, -1},
      {"the KELT3's configuration command word is PCI_SCR's cell",
       "kind = \"reg.stuck\"\nblock = \"KELT3 configuration\"\nregister = \"KELT3_CFG_COMMAND\"\nbit = 8\nvalue = 1\n", 0,
       0, 0, 0, 0, 0x1F600004, 4, 0x106, -1},
      {"the same cell by its configuration address", "kind = \"reg.stuck\"\naddress = 0x1F022004\nbit = 8\nvalue = 1\n", 0,
       0, 0, 0, 0, 0x1F600004, 4, 0x106, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // boot replaces the machine each iteration, so no fault or poked value carries over to the
    // next case.
    boot(std::string("[[fault]]\n") + c.fault);
    // A zero preset_pa means no preset, so address 0 cannot be preset by a case.
    if (c.preset_pa) machine->corlan().poke(c.preset_pa, c.preset);
    if (c.write_pa) write_reg(c.write_pa, c.write_width, c.write);
    EXPECT_EQ(read_reg(c.read_pa, c.read_width), c.expect);
    // led is -1 where the LED is not under test.
    if (c.led >= 0) {
      EXPECT_EQ(machine->kelt3().led(), c.led);
    }
  }
}

// A reg.* fault must name the first address of a device register. An address partway into one
// (0x0FF10034 is four bytes into CORLAN_ISR at 0x0FF10030) names the register to use. An address
// with no register at all is refused outright. Both are DescErrors raised at boot, with addresses
// printed in lower-case hex without leading zeros.
TEST_F(DeviceFaultsTest, AFaultOffEveryRegisterIsADescriptionError) {
  const struct {
    const char* address;
    const char* error;
  } cases[] = {
      {"0x0FF10034", "test.toml:8: fault.address: 0xff10034 is inside CORLAN_ISR (0xff10030): name the register's own "
                     "address"},
      {"0x1F60004C", "test.toml:8: fault.address: no device register at 0x1f60004c"},
      {"0x30000000", "test.toml:8: fault.address: no device register at 0x30000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::string got = "(no error)";
    try {
      boot(std::string("[[fault]]\nkind = \"reg.stuck\"\naddress = ") + c.address + "\nbit = 0\nvalue = 1\n");
    } catch (const sim::DescError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.error);
  }
}

// The built-in Pelmo's PCI side: configuration spaces behind the lane swap (a 16-bit access at
// +6 reaches the command at PCI 4, a byte at +0x0B the class code at PCI 8), the Mirel's memory
// window reading 0, and slots no device fills master-aborting (all ones).
TEST_F(DeviceFaultsTest, ThePciSlotsOfTheBuiltInPelmo) {
  // The machine booted from an empty extra description is the one whose PCI side is checked.
  boot("");
  constexpr uint64_t MIREL = 0x1F023000, KELT3 = 0x1F022000;
  EXPECT_EQ(reg_read32(U(MIREL)), 0x000510A9u);
  EXPECT_EQ(reg_read32(U(MIREL + 4)), 0x00000006u);
  EXPECT_EQ(reg_read32(U(MIREL + 8)), 0x000000C0u);
  EXPECT_EQ(reg_read16(U(MIREL + 6)), 0x0006u);
  // Within a 32-bit configuration word, byte offset b is reached at 3 - b. +0x0B is 8 + 3, the low
  // byte of PCI 8, holding 0xC0; +6 is 4 + 2, the low half of PCI 4.
  EXPECT_EQ(reg_read8(U(MIREL + 0x0B)), 0xC0u);
  // A 16-bit write through the swap lands in the command half of PCI 4, read back whole as 0x146
  // on the next line.
  reg_write16(U(MIREL + 6), 0x0146);
  EXPECT_EQ(reg_read32(U(MIREL + 4)), 0x00000146u);
  reg_write8(U(MIREL + 0x0F), 0x20);  // the cache line size, at PCI 0x0C
  EXPECT_EQ(reg_read32(U(MIREL + 0x0C)), 0x20u);
  // The Mirel's memory window reads 0.
  EXPECT_EQ(reg_read32(U(0x1F700000)), 0u);
  EXPECT_EQ(reg_read16(U(KELT3 + 6)), 0x0006u) << "the KELT3's command, the low half of PCI_SCR";
  // An empty slot master-aborts, so the read returns all ones rather than raising an error here.
  EXPECT_EQ(reg_read32(U(0x1F024000)), 0xFFFFFFFFu) << "slot 4 is empty";
}

}  // namespace
}  // namespace kavtest
