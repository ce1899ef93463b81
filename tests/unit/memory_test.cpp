// Main memory through the machine interface: byte lanes, banks, the low alias, ECC, faults and
// bus errors.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/cache.h"
#include "sim/ecc.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

using MemoryTest = MachineTest;

// The scratch doubleword shares its page with 0x21000ff8, where the slow-page faults below sit, so
// those faults take the page off the fast path while leaving the word itself alone.
constexpr uint64_t W = 0x21000100;  // a doubleword in KAV's scratch area
// Every byte of V differs (0x00 at +0 up to 0x77 at +7), so a lane read from the wrong place gives
// a wrong value. The expected values show big-endian order: byte +0 is the most significant.
constexpr uint64_t V = 0x0011223344556677ull;

// Any width other than 1, 2 or 4 is served as a 64-bit load, so callers must pass 8 for a
// doubleword.
uint64_t read_width(uint64_t va, unsigned width) {
  switch (width) {
    case 1: return reg_read8(va);
    case 2: return reg_read16(va);
    case 4: return reg_read32(va);
    default: return reg_read64(va);
  }
}

// The value is cut to the access width before the store, so a caller can pass 0xFFFFFFFF for every
// width and get all ones in just the addressed lanes.
void write_width(uint64_t va, unsigned width, uint64_t v) {
  switch (width) {
    case 1: reg_write8(va, static_cast<uint8_t>(v)); break;
    case 2: reg_write16(va, static_cast<uint16_t>(v)); break;
    case 4: reg_write32(va, static_cast<uint32_t>(v)); break;
    default: reg_write64(va, v); break;
  }
}

// The same lanes whichever path serves the access: the uncached fast path, the cached window,
// a page on the slow path, the low alias through the compatibility window.
struct Path {
  const char* name;
  const char* fault;  // makes the word's page slow without touching the word
  // Turns the word's physical address into the virtual address that the path's accesses use.
  uint64_t (*va)(uint64_t pa);
  uint64_t pa;
};

TEST_F(MemoryTest, ByteLanesOfEveryWidthAtPlusZeroAndPlusFour) {
  // The low-alias row reaches physical 0x100 through ckseg1 (0xFFFFFFFFA0000000 + p) instead of
  // through U().
  const Path paths[] = {
      {"uncached", "", [](uint64_t p) -> uint64_t { return U(p); }, W},
      {"cached", "", [](uint64_t p) -> uint64_t { return C(p); }, W},
      {"slow page",
       "[[fault]]\nkind = \"mem.stuck\"\naddress = 0x21000ff8\nbit = 0\nvalue = 1\n",
       [](uint64_t p) -> uint64_t { return U(p); }, W},
      {"low alias via ckseg1", "", [](uint64_t p) -> uint64_t { return 0xFFFFFFFFA0000000ull + p; }, 0x100},
  };
  struct Lane {
    unsigned width, offset;
    uint64_t expect;
  };
  // Each row pairs a width and offset with the lanes V holds there. For example, {2, 2} takes
  // bytes +2 and +3, which are bits 47..32, giving 0x2233.
  const Lane lanes[] = {
      {1, 0, 0x00}, {1, 3, 0x33}, {1, 4, 0x44}, {1, 7, 0x77},   {2, 0, 0x0011},     {2, 2, 0x2233},
      {2, 4, 0x4455}, {2, 6, 0x6677}, {4, 0, 0x00112233}, {4, 4, 0x44556677}, {8, 0, V},
  };
  // Each path boots a fresh machine, so the faults and stores of one path never carry into the
  // next.
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    boot(path.fault);
    // Only the path whose fault string is non-empty should leave W's page on the slow path. This
    // proves the slow-page row really exercises that path.
    EXPECT_EQ(machine->memory().page_is_slow(W), path.fault[0] != 0);
    const uint64_t a = path.va(path.pa);
    reg_write64(a, V);
    for (const Lane& l : lanes) EXPECT_EQ(read_width(a + l.offset, l.width), l.expect) << l.width << "@+" << l.offset;
    // A narrow store changes its own lanes only.
    for (const Lane& l : lanes) {
      if (l.width == 8) continue;
      // V is restored before each narrow store, so each check sees that single store's lanes on
      // top of a known word.
      reg_write64(a, V);
      write_width(a + l.offset, l.width, 0xFFFFFFFF);
      // For {2, 2} the mask is 0xFFFF shifted left by 32. The doubleword should then read
      // 0x0011FFFF44556677.
      uint64_t lanes_mask = sim::width_mask(l.width) << sim::lane_shift(l.offset, l.width);
      EXPECT_EQ(reg_read64(a), V | lanes_mask) << l.width << "@+" << l.offset;
    }
    flush_cache_range(a, 8);  // a cached store waits in the cache until written back
    // The last narrow store in the table is {4, 4}, written over a fresh V. Memory therefore ends
    // at V with its low 32 bits set.
    EXPECT_EQ(machine->memory().peek64(path.pa), V | 0xFFFFFFFFull);
  }
}

// The model port the device models' DMA uses (Memory::read/write) and the inspection's peek and
// poke see the lanes of the machine's accesses, on a page of the fast path and on a slow one.
TEST_F(MemoryTest, TheModelPortAndPeekPokeSeeTheSameLanes) {
  struct Lane {
    unsigned width, offset;
    uint64_t expect;
  };
  const Lane lanes[] = {
      {1, 0, 0x00}, {1, 1, 0x11}, {1, 6, 0x66}, {1, 7, 0x77}, {2, 0, 0x0011}, {2, 2, 0x2233}, {2, 6, 0x6677},
      {4, 0, 0x00112233}, {4, 4, 0x44556677}, {8, 0, V},
  };
  // The second entry is the same stuck-bit fault that the slow-page path above uses.
  const char* pages[] = {"", "[[fault]]\nkind = \"mem.stuck\"\naddress = 0x21000ff8\nbit = 0\nvalue = 1\n"};
  for (const char* fault : pages) {
    SCOPED_TRACE(*fault ? "slow page" : "fast page");
    sim::Memory& mem = boot(fault).memory();
    mem.poke64(W, V);
    for (const Lane& l : lanes) {
      SCOPED_TRACE(testing::Message() << l.width << "@+" << l.offset);
      EXPECT_EQ(read_width(U(W + l.offset), l.width), l.expect);
      uint64_t got = 0;
      ASSERT_TRUE(mem.read(W + l.offset, l.width, got, 0));
      EXPECT_EQ(got, l.expect);
      if (l.width == 8) continue;
      // All ones in the access width, so the expected word is V with exactly the written lanes
      // set.
      ASSERT_TRUE(mem.write(W + l.offset, l.width, ~0ull & sim::width_mask(l.width), 0));
      EXPECT_EQ(mem.peek64(W), V | sim::width_mask(l.width) << sim::lane_shift(l.offset, l.width));
      // A store through the model port must be what the processor's own load sees afterwards.
      EXPECT_EQ(reg_read64(U(W)), mem.peek64(W));
      // Put V back so the next lane starts from the same word.
      mem.poke64(W, V);
    }
  }
}

TEST_F(MemoryTest, LowAliasReachesTheFirst16KBWithTheirFaults) {
  // A fault on physical 0x20001000 must also show through the alias at 0x1000, because the alias
  // reaches the very same cells.
  boot("[[fault]]\nkind = \"mem.stuck\"\naddress = 0x20001000\nbit = 63\nvalue = 0\n");
  // Physical 0x0000..0x3FFF and 0x20000000..0x20003FFF name the same cells, so writes through
  // either side read back through the other.
  reg_write64(U(0x20000ff8), 0x1234);
  EXPECT_EQ(reg_read64(U(0xff8)), 0x1234u);
  reg_write32(U(0x3ffc), 0xCAFEF00D);
  EXPECT_EQ(reg_read32(U(0x20003ffc)), 0xCAFEF00Du);
  reg_write64(U(0x1000), ~0ull);
  // Bit 63 is stuck at 0, so storing all ones reads back with only that bit clear. The same value
  // appears through both addresses.
  EXPECT_EQ(reg_read64(U(0x20001000)), 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(reg_read64(U(0x1000)), 0x7FFFFFFFFFFFFFFFull);
  // Physical 0x4000 is past the alias: nothing answers there.
  auto e = trapped([] { reg_read64(U(0x4000)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_DBE);
}

TEST_F(MemoryTest, BankProfilesDecodeIntoMemcfgAndTop) {
  struct Profile {
    const char* banks;
    uint64_t memcfg0, memcfg1, top;
  };
  // In each row, top is 0x20000000 plus the banks' total size minus one. For example, [1024, 32]
  // is 1056 MB (0x42000000), giving 0x61FFFFFF.
  const Profile profiles[] = {
      {"[32, 32]", 0x8000000080000001ull, 0, 0x23FFFFFF},
      {"[64, 32]", 0x8001000080000002ull, 0, 0x25FFFFFF},
      {"[64, 64, 64, 64]", 0x8001000080010002ull, 0x8001000480010006ull, 0x2FFFFFFF},
      {"[256, 256]", 0x8007000080070008ull, 0, 0x3FFFFFFF},
      {"[1024, 32]", 0x801F000080000020ull, 0, 0x61FFFFFF},
      {"[2048, 2048]", 0x803F0000803F0040ull, 0, 0x11FFFFFFFull},
  };
  for (const Profile& p : profiles) {
    SCOPED_TRACE(p.banks);
    boot("", std::string("image_seed = 1\n[memory]\nbanks = ") + p.banks + "\n");
    EXPECT_EQ(reg_read64(U(0x0FF00020)), p.memcfg0);
    EXPECT_EQ(reg_read64(U(0x0FF00028)), p.memcfg1);
    EXPECT_EQ(reg_read64(U(0x0FF00030)), 0u);
    EXPECT_EQ(machine->memory().top(), p.top);
    // top ends in 0xFF, so top - 3 is the last 4-byte-aligned word of memory.
    reg_write32(U(p.top - 3), 0xA5A5A5A5);
    EXPECT_EQ(reg_read32(U(p.top - 3)), 0xA5A5A5A5u);
    // One past the top: a memory address error latched for this processor, and a bus error.
    auto e = trapped([&] { reg_read8(U(p.top + 1)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, sim::EXC_DBE);
    EXPECT_EQ(e->badvaddr, U(p.top + 1));
    EXPECT_EQ(reg_read64(U(0x0FF10040)) & 0x10, 0x10u);
    // The error record holds bit 42 and the failing physical address in its low 34 bits. For
    // [2048, 2048] that address is 0x120000000.
    EXPECT_EQ(reg_read64(U(0x0FF00098)), 1ull << 42 | ((p.top + 1) & 0x3FFFFFFFFull));
  }
}

TEST_F(MemoryTest, MemcfgWritesAreStoredButNeverRemap) {
  boot();
  reg_write64(U(0x0FF00020), 0xFFFFFFFFFFFFFFFFull);
  // Only some bits of the all-ones write are kept; the rest read back as zero.
  EXPECT_EQ(reg_read64(U(0x0FF00020)), 0x803f01ff803f01ffull);
  EXPECT_EQ(machine->memory().top(), 0x23FFFFFFu);
  reg_write64(U(0x23FFFFF8), 42);
  EXPECT_EQ(reg_read64(U(0x23FFFFF8)), 42u);
}

TEST_F(MemoryTest, BusErrorsAndAddressErrors) {
  boot();
  struct Case {
    const char* what;
    uint64_t va;
    bool store;
    unsigned width;
    int code;
  };
  const Case cases[] = {
      {"empty crossbar port", U(0x1A000000), false, 4, sim::EXC_DBE},
      {"store to an empty port", U(0x1A000000), true, 4, sim::EXC_DBE},
      {"nothing below the Corlan", U(0x08000000), false, 8, sim::EXC_DBE},
      {"cached access to a register", C(0x0FF00000), false, 8, sim::EXC_DBE},
      {"past the top of memory", U(0x30000000), true, 8, sim::EXC_DBE},
      {"misaligned load", U(W + 2), false, 4, sim::EXC_ADEL},
      {"misaligned store", U(W + 1), true, 2, sim::EXC_ADES},
      {"xkphys with bits 58..40 set", 0x9000010020000000ull, false, 8, sim::EXC_ADEL},
      {"kuseg is mapped: no TLB entry", 0x1000, false, 4, sim::EXC_TLBL},
      {"kuseg store", 0x1000, true, 4, sim::EXC_TLBS},
      {"xkuseg with UX clear", 0x100000000ull, false, 4, sim::EXC_ADEL},
      {"xkseg is mapped", 0xC000000000001000ull, false, 4, sim::EXC_TLBL},
      {"above ckseg1", 0xFFFFFFFFC0000000ull, false, 4, sim::EXC_ADEL},
  };
  // For each row, the trap must report the row's code, the faulting virtual address and whether it
  // was a store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t before = firmware::low_digest();
    auto e = trapped([&] {
      if (c.store) write_width(c.va, c.width, 0x5A5A5A5A5A5A5A5Aull);
      else read_width(c.va, c.width);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->badvaddr, c.va);
    EXPECT_EQ(e->store, c.store);
    // A faulting access, store or load, must leave low memory exactly as it was.
    EXPECT_EQ(firmware::low_digest(), before);
  }
}

TEST_F(MemoryTest, AnUnexpectedExceptionHaltsTheMachineWithoutTheHost) {
  boot();
  // With no exception entry installed, the bus error has nowhere to go, so the machine halts
  // instead of returning to the test.
  sim::set_exception_entry(nullptr);
  testing::internal::CaptureStdout();
  EXPECT_THROW(reg_read32(U(0x1A000000)), sim::MachineHalt);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Data bus error"), std::string::npos) << out;
  // U(0x1A000000) prints as 0x900000001a000000, so the halt message names the faulting virtual
  // address.
  EXPECT_NE(out.find("0x900000001a000000"), std::string::npos) << out;
}

TEST_F(MemoryTest, AHandlerThatKeepsReturningIsStoppedAtTheEighthRetry) {
  boot();
  // Static so that the captureless lambda can reach it. It is reset on each run because a static
  // keeps its value when tests are repeated.
  static int calls;
  calls = 0;
  // The handler returns without changing anything, so the same load faults again each time.
  sim::set_exception_entry([](const sim::Exception&) { ++calls; });
  testing::internal::CaptureStdout();
  EXPECT_THROW(reg_read32(U(0x1A000000)), sim::MachineHalt);
  // The captured output is read only to end the capture.
  testing::internal::GetCapturedStdout();
  // The handler is called seven times before the halt stops the next attempt.
  EXPECT_EQ(calls, 7);
}

// Each fault kind changes what the memory does, and only where it sits.
TEST_F(MemoryTest, FaultKinds) {
  struct Case {
    const char* name;
    const char* fault;
    std::function<void()> check;
    // Rows whose fault covers this page set their own healthy page. The bank-0 address-line row
    // uses 0x22400000, which is in bank 1.
    uint64_t healthy_page = 0x21400000;  // a page the fault does not reach
  };
  const Case cases[] = {
      {"stuck past ECC: the bad bit reads back, nothing latched",
       "kind = \"mem.stuck\"\naddress = 0x21000100\nbit = 3\nvalue = 1",
       [] {
         reg_write64(U(W), 0);
         // Bit 3 is forced to 1 beyond what ECC covers, so 0 reads back as 8, and the next
         // doubleword is untouched.
         EXPECT_EQ(reg_read64(U(W)), 8u);
         EXPECT_EQ(reg_read64(U(W + 8)), 0u);
         EXPECT_EQ(reg_read64(U(0x0FF10040)), 0u);
       }},
      {"stuck over a range", "kind = \"mem.stuck\"\naddress = 0x21000100\nsize = 0x100\nbit = 63\nvalue = 0",
       [] {
         reg_write64(U(W + 0xF8), ~0ull);
         // The range is 0x100 bytes from W, so W + 0xF8 loses bit 63 while W + 0x100, just past
         // it, keeps all ones.
         EXPECT_EQ(reg_read64(U(W + 0xF8)), ~0ull >> 1);
         reg_write64(U(W + 0x100), ~0ull);
         EXPECT_EQ(reg_read64(U(W + 0x100)), ~0ull);
       }},
      {"stuck cell: ECC corrects it and latches a correctable error",
       "kind = \"mem.cell\"\naddress = 0x21000100\nbit = 3\nvalue = 1",
       [] {
         reg_write64(U(W), 0);
         EXPECT_EQ(reg_read64(U(W)), 0u);
         EXPECT_EQ(reg_read64(U(0x0FF10040)) & 3, 1u);
         // The record puts the syndrome of data bit 3 at bit 34 and above, with the word's address
         // below it. Register 0x0FF000A0 holds the raw word, 8.
         EXPECT_EQ(reg_read64(U(0x0FF00098)), uint64_t{sim::kEccColumns[3]} << 34 | W);
         EXPECT_EQ(reg_read64(U(0x0FF000A0)), 8u);
         reg_write64(U(0x0FF00000), 1ull << 21);  // checking off: the raw cell shows
         EXPECT_EQ(reg_read64(U(W)), 8u);
       }},
      {"stuck check bit: data intact, correctable error latched",
       "kind = \"mem.cell\"\naddress = 0x21000100\ncheck_bit = 2\nvalue = 1",
       [] {
         reg_write64(U(W), 0);
         EXPECT_EQ(reg_read64(U(W)), 0u);
         // A stuck check bit 2 gives syndrome 4, which is 1 << 2, while the data stays 0.
         EXPECT_EQ(reg_read64(U(0x0FF00098)) >> 34 & 0xFF, 4u);
       }},
      {"planted syndrome: the controller corrects the bit the syndrome names",
       "kind = \"mem.syndrome\"\naddress = 0x21000100\ncheck_xor = 0x13",
       [] {
         // The word starts at zero, so reading 1 means the controller flipped the data bit that
         // syndrome 0x13 names.
         EXPECT_EQ(reg_read64(U(W)), 1u);
         EXPECT_EQ(reg_read64(U(0x0FF00098)) >> 34 & 0xFF, 0x13u);
         reg_write64(U(W), 0x40);  // a full store writes a good codeword
         EXPECT_FALSE(sim::Machine::current()->memory().poisoned_check(W));
       }},
      {"coupling: a rising aggressor bit flips the victim",
       "kind = \"mem.coupling\"\naggressor = 0x21000100\naggressor_bit = 0\nvictim = 0x21000200\nvictim_bit = 5",
       [] {
         reg_write64(U(W + 0x100), 0);
         reg_write64(U(W), 0);
         reg_write64(U(W), 1);
         // Bit 0 of the aggressor going from 0 to 1 flips bit 5 of the victim, giving 0x20.
         EXPECT_EQ(reg_read64(U(W + 0x100)), 0x20u);
         reg_write64(U(W), 0);  // falling: no effect
         reg_write64(U(W), 0);
         EXPECT_EQ(reg_read64(U(W + 0x100)), 0x20u);
         // Byte +7 is the least significant byte, so storing 1 there raises bit 0 again and flips
         // the victim back to 0.
         reg_write8(U(W + 7), 1);  // a narrow store raising the bit counts too
         EXPECT_EQ(reg_read64(U(W + 0x100)), 0u);
       }},
      {"alias: one address reaches another's cell",
       "kind = \"mem.alias\"\naddress = 0x21000100\ntarget = 0x21800100",
       [] {
         reg_write64(U(W), 0x1111);
         EXPECT_EQ(reg_read64(U(0x21800100)), 0x1111u);
         reg_write64(U(0x21800100), 0x2222);
         EXPECT_EQ(reg_read64(U(W)), 0x2222u);
         // Both stores landed in the target's cell, so W's own cell still holds its power-on zero.
         EXPECT_EQ(sim::Machine::current()->memory().peek64(W), 0u);
       }},
      {"read-only alias: reads see the other cell, writes land where addressed",
       "kind = \"mem.read_alias\"\naddress = 0x21000100\ntarget = 0x21800100",
       [] {
         reg_write64(U(W), 1);
         reg_write64(U(0x21800100), 2);
         EXPECT_EQ(reg_read64(U(W)), 2u);
         // The store to W did land in W's own cell; only reads are redirected.
         EXPECT_EQ(sim::Machine::current()->memory().peek64(W), 1u);
       }},
      {"address line stuck at 1: two addresses share a cell",
       "kind = \"mem.address_line\"\nbank = 0\nline = 12\nvalue = 1",
       [] {
         reg_write64(U(0x21000000), 7);
         EXPECT_EQ(reg_read64(U(0x21001000)), 7u);
         reg_write64(U(0x22000000), 9);  // bank 1 is healthy
         EXPECT_EQ(reg_read64(U(0x22001000)), 0u);
       },
       0x22400000},
      {"address lines shorted (wired-AND)",
       "kind = \"mem.address_line\"\nbank = 1\nline = 4\nshort_with = 9",
       [] {
         reg_write64(U(0x22000010), 5);  // line 4 set, line 9 clear: both read as 0
         EXPECT_EQ(reg_read64(U(0x22000000)), 5u);
         reg_write64(U(0x22000210), 6);  // both set: its own cell
         EXPECT_EQ(reg_read64(U(0x22000210)), 6u);
         EXPECT_EQ(reg_read64(U(0x22000000)), 5u);
       }},
      {"data line forced on one module",
       "kind = \"mem.data_line\"\nbank = 1\nmodule = \"odd\"\nbit = 0\nvalue = 1",
       [] {
         // 0x22000008 is an odd doubleword in bank 1, so bit 0 is forced on. The even word
         // 0x22000010 and bank 0's 0x21000008 are not.
         reg_write64(U(0x22000008), 0);
         EXPECT_EQ(reg_read64(U(0x22000008)), 1u);
         reg_write64(U(0x22000010), 0);
         EXPECT_EQ(reg_read64(U(0x22000010)), 0u);
         reg_write64(U(0x21000008), 0);
         EXPECT_EQ(reg_read64(U(0x21000008)), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // boot() takes whole fault tables, so the row's fields get their section header here.
    boot(std::string("[[fault]]\n") + c.fault + "\n");
    c.check();
    // A fault must take only its own pages off the fast path.
    EXPECT_FALSE(machine->memory().page_is_slow(c.healthy_page)) << "a healthy page left the fast path";
  }
}

TEST_F(MemoryTest, TwoStuckCellsInOneWordAreUncorrectable) {
  boot("[[fault]]\nkind = \"mem.cell\"\naddress = 0x21000100\nbit = 0\nvalue = 1\n"
       "[[fault]]\nkind = \"mem.cell\"\naddress = 0x21000100\nbit = 1\nvalue = 1\n");
  reg_write64(U(W), 0);
  auto e = trapped([] { reg_read64(U(W)); });
  ASSERT_TRUE(e);
  // Bits 0 and 1 both wrong cannot be corrected, so the load takes a bus error, with cause 2 and
  // syndrome 0x30.
  EXPECT_EQ(e->code, sim::EXC_DBE);
  EXPECT_EQ(reg_read64(U(0x0FF10040)) & 3, 2u);
  EXPECT_EQ(reg_read64(U(0x0FF00098)) >> 34 & 0xFF, 0x30u);
  // A partial store into the word is dropped without an exception.
  reg_write8(U(W), 0xFF);
  // The dropped store leaves the cell as peek64 showed it before.
  EXPECT_EQ(machine->memory().peek64(W), 0u);
}

// The Corlan plants errors on stores while MODE bit 19 or 20 is set; bit 21 turns checking off.
TEST_F(MemoryTest, PlantedErrorsAreLatchedAsTheEccTestExpects) {
  boot();
  const uint64_t patterns[] = {0xFFFFFFFFFFFFFFFFull, 0xCCCCCCCCCCCCCCCCull, 0x0F0F0F0F0F0F0F0Full, 0};
  const uint64_t mode = U(0x0FF00000), cause = U(0x0FF10040);
  for (uint64_t p : patterns) {
    SCOPED_TRACE(p);
    reg_write64(cause, ~0ull);
    reg_write64(U(W), ~p);
    reg_write64(mode, 1ull << 19);
    reg_write64(U(W), p);
    reg_write64(mode, 0);
    EXPECT_EQ(reg_read64(cause), 0u) << "a store never latches";
    EXPECT_EQ(reg_read64(U(W)), p);
    EXPECT_EQ(reg_read64(cause), 1u);
    // A single planted error flips data bit 0 in the raw word and records syndrome 0x13 with W's
    // address.
    EXPECT_EQ(reg_read64(U(0x0FF000A0)), p ^ 1);
    EXPECT_EQ(reg_read64(U(0x0FF00098)), 0x13ull << 34 | W);

    reg_write64(cause, ~0ull);
    reg_write64(mode, 1ull << 20 | 1ull << 19);  // double wins over single
    reg_write64(U(W), p);
    reg_write64(mode, 0);
    auto e = trapped([] { reg_read64(U(W)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, sim::EXC_DBE);
    EXPECT_EQ(reg_read64(cause), 2u);
    // The double error flips bits 0 and 1, and its syndrome 0x30 matches the one two stuck cells
    // give.
    EXPECT_EQ(reg_read64(U(0x0FF000A0)), p ^ 3);
    EXPECT_EQ(reg_read64(U(0x0FF00098)) >> 34 & 0xFF, 0x30u);

    reg_write64(mode, 1ull << 21);
    EXPECT_EQ(reg_read64(U(W)), p ^ 3) << "checking off reads the raw word";
    // This store is made while only bit 21 is set, so nothing is planted and the word reads back
    // clean after checking returns.
    reg_write64(U(W), p);
    reg_write64(mode, 0);
    reg_write64(cause, ~0ull);
    EXPECT_EQ(reg_read64(U(W)), p);
    EXPECT_EQ(reg_read64(cause), 0u);
  }
}

TEST_F(MemoryTest, ALatchedCorrectableErrorYieldsItsRecordToAnUncorrectableOne) {
  boot();
  // The fault is added directly to the booted memory, with the same fields a fault table row would
  // give.
  machine->memory().add_fault([] {
    sim::FaultSpec s;
    s.kind = "mem.syndrome";
    s.origin = "test";
    s.fields = {{"address", int64_t{0x21000100}, 0}, {"check_xor", int64_t{0x13}, 0}};
    return s;
  }());
  reg_read64(U(W));  // correctable, captured
  // A second correctable read leaves the first record as it was.
  reg_read64(U(W));  // again: the record stays
  EXPECT_EQ(reg_read64(U(0x0FF00098)) & 0x3FFFFFFFFull, W);
  auto e = trapped([] { reg_read64(U(0x30000000)); });  // an address error replaces it
  ASSERT_TRUE(e);
  EXPECT_EQ(reg_read64(U(0x0FF00098)), 1ull << 42 | 0x30000000);
  // 0x11 is the address-error bit 0x10 together with the correctable-error bit 1 that was latched
  // earlier.
  EXPECT_EQ(reg_read64(U(0x0FF10040)), 0x11u);
}

TEST_F(MemoryTest, PowerOnImageLaunchBlocksAndDigest) {
  boot();
  EXPECT_TRUE(firmware::image_intact());
  const uint64_t first = reg_read64(U(0x20800000));
  EXPECT_EQ(reg_read32(C(0x600)), 0xBADDEED2u);
  EXPECT_EQ(reg_read32(C(0x60C)), 0u);
  EXPECT_EQ(reg_read32(C(0x658)), 0u);
  EXPECT_EQ(reg_read32(C(0x680)), 0xBADDEED2u);
  EXPECT_EQ(reg_read32(C(0x68C)), 1u);
  EXPECT_EQ(reg_read32(C(0x6D8)), 1u);
  EXPECT_EQ(reg_read32(U(0x20E00000)), 0x24082710u);
  EXPECT_EQ(reg_read64(U(0x21000000)), 0u);
  EXPECT_EQ(reg_read64(U(0x23FFFFF8)), 0u);

  const uint64_t digest = firmware::low_digest();
  {
    // A second machine built with the same profile must produce the same low-memory words and
    // digest.
    auto again = power_on(kM64);  // the same seed gives the same low memory
    EXPECT_EQ(reg_read64(U(0x20800000)), first);
    EXPECT_EQ(firmware::low_digest(), digest);
  }
  // Powers on the fixture's own machine with its firmware again after the block above, so the
  // checks below run on it.
  power_on_with_firmware(*machine);

  // A store into 0x20400000 leaves the digest unchanged.
  reg_write64(U(0x20400000), 1);  // the DMA arena is left out
  EXPECT_EQ(firmware::low_digest(), digest);
  const uint64_t saved = reg_read64(U(0x20900000));
  // Inverting one image word must break both the image check and the digest. Restoring the word
  // restores both.
  reg_write64(U(0x20900000), ~saved);
  EXPECT_FALSE(firmware::image_intact());
  EXPECT_NE(firmware::low_digest(), digest);
  reg_write64(U(0x20900000), saved);
  EXPECT_TRUE(firmware::image_intact());
  EXPECT_EQ(firmware::low_digest(), digest);
}

TEST_F(MemoryTest, PlantingModeTakesEveryStoreOffTheFastPath) {
  boot();
  // g_page_state is indexed by page from physical 0x20000000, so W's page is its offset from there
  // shifted down by PAGE_SHIFT.
  const uint64_t page = (W - 0x20000000) >> sim::PAGE_SHIFT;
  EXPECT_EQ(sim::g_page_state[page].load(), sim::PAGE_FAST);
  reg_write64(U(0x0FF00000), 1ull << 19);
  // Setting mode bit 19 marks the page for planting while it stays fast.
  EXPECT_EQ(sim::g_page_state[page].load(), sim::PAGE_FAST | sim::PAGE_PLANTING);
  reg_write64(U(0x0FF00000), 0x800F);
  // 0x800F has bits 19 and 20 clear, so the planting mark is removed.
  EXPECT_EQ(sim::g_page_state[page].load(), sim::PAGE_FAST);
  // size >> PAGE_SHIFT indexes the first page past the end of memory.
  const uint64_t past_top = (machine->memory().size() >> sim::PAGE_SHIFT);
  EXPECT_EQ(sim::g_page_state[past_top].load(), 0u) << "no memory there";
}

}  // namespace
}  // namespace kavtest
