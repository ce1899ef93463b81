// The Tavri board model seen through the machine interface: identity and straps per board kind,
// the display-control-bus ports as access sequences with the values they must give, the RAMs
// storing for real, and a board whose link is gone answering nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace kavtest {
namespace {

using TavriModelTest = MachineTest;

// Base of the device window that rd and wr use by default; it goes with slot 9, the slot
// with_board picks unless told otherwise.
constexpr uint64_t SLOT9 = 0x19000000;

// Builds one [[graphics]] table for boot() to append to the base description; with_board("KX20")
// gives a table with slot = 9 and board = "KX20".
std::string with_board(const char* board, unsigned slot = 9) {
  return std::string("[[graphics]]\nslot = ") + std::to_string(slot) + "\nboard = \"" + board + "\"\n";
}

// Reads through the uncached alias of window + off. Widths 1, 2 and 4 pick the matching access,
// and any other width reads 64 bits. The result is widened to 64 bits so one table field can hold
// every width.
uint64_t rd(uint64_t off, unsigned width, uint64_t window = SLOT9) {
  const uint64_t a = U(window + off);
  switch (width) {
    case 1: return reg_read8(a);
    case 2: return reg_read16(a);
    case 4: return reg_read32(a);
    default: return reg_read64(a);
  }
}

// Always writes into slot 9's window; the cast drops bits above the access width, so wr(off, 1,
// 0x1ff) stores 0xff.
void wr(uint64_t off, unsigned width, uint64_t v) {
  const uint64_t a = U(SLOT9 + off);
  switch (width) {
    case 1: reg_write8(a, static_cast<uint8_t>(v)); break;
    case 2: reg_write16(a, static_cast<uint16_t>(v)); break;
    case 4: reg_write32(a, static_cast<uint32_t>(v)); break;
    default: reg_write64(a, v);
  }
}

// Each case boots a new machine with one board kind, so every read sees that kind's power-on state
// and not what an earlier case left.
TEST_F(TavriModelTest, IdentityAndStrapsPerBoardKind) {
  struct Case {
    const char* board;
    uint64_t off;
    unsigned width;
    uint64_t expect;
  };
  const Case cases[] = {
      {"KX20", 0x0, 4, 0x2c003555},      {"KX20", 0x4, 4, 0x2c003555},  {"KX20", 0x20, 4, 9},
      {"KX20", 0x24, 4, 9},              {"KX20", 0x80, 4, 0},          {"KX20", 0x72488, 4, 0x64000000},
      {"KX20", 0x72408, 4, 0},           {"KX10", 0x72488, 4, 0x44000000}, {"KX20-Lorfa", 0x72408, 4, 0x05000000},
      {"KX20", 0x71308, 1, 0x03},        {"KX20", 0x71708, 1, 0x43},    {"KX20", 0x11008, 4, 0xa},
      {"KX20", 0x20100, 4, 0},           {"Brevik", 0x0, 4, 0x2c013555}, {"Brevik", 0x4, 4, 0x2c013555},
      {"Brevik", 0x72488, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " +" + std::to_string(c.off));
    boot(with_board(c.board));
    EXPECT_EQ(rd(c.off, c.width), c.expect);
  }
}

// One access of a sequence: a write, or a read that must give `value`.
struct Step {
  bool write;
  uint64_t off;
  unsigned width;
  uint64_t value;
};
constexpr Step W(uint64_t off, unsigned width, uint64_t v) { return {true, off, width, v}; }
constexpr Step R(uint64_t off, unsigned width, uint64_t v) { return {false, off, width, v}; }

// Every sequence starts from a fresh KX20 boot, so index registers, auto-incremented addresses and
// stored values from an earlier sequence cannot change its reads.
TEST_F(TavriModelTest, DisplayControlBusPorts) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // In the palette case the first write, 0x80ff, reads back as 0x8003: only bits 1..0 of the low
  // byte are kept and the high byte is kept whole. In the PLIX case 0xffffffff reads back as
  // 0x7fffff, its low 23 bits. In the auto-increment case the read after loading 0x0600 gives the
  // second data word.
  const Case cases[] = {
      {"colour-map address is byte-swapped; data lands in both maps",
       {W(0x70c30, 2, 0x3412), W(0x70d18, 4, 0xa1b2c300), W(0x70c30, 2, 0x3412), R(0x71118, 4, 0xa1b2c300),
        R(0x71518, 4, 0xa1b2c300)}},
      {"colour-map data auto-increments the address",
       {W(0x70c30, 2, 0x0500), W(0x70d18, 4, 0x11111100), W(0x70d18, 4, 0x22222200), W(0x70c30, 2, 0x0600),
        R(0x71518, 4, 0x22222200)}},
      {"DAC address register lanes", {W(0x71810, 2, 0x0402), R(0x71810, 2, 0x0402), W(0x71811, 1, 0x07),
                                      R(0x71810, 2, 0x0702)}},
      {"DAC identity and revision", {W(0x71810, 2, 0x0300), R(0x71910, 1, 0x79), W(0x71810, 2, 0x0b00),
                                     R(0x71910, 1, 0x01)}},
      {"DAC control register stores per index",
       {W(0x71810, 2, 0x0402), W(0x71910, 1, 0x5a), W(0x71810, 2, 0x0400), W(0x71910, 1, 0xa5),
        W(0x71810, 2, 0x0402), R(0x71910, 1, 0x5a)}},
      {"palette: R, G, B, then the next entry; low-byte bits 7..2 ignored",
       {W(0x71810, 2, 0x0700), W(0x71890, 2, 0x80ff), W(0x71890, 2, 0x0101), W(0x71890, 2, 0xff00),
        W(0x71890, 2, 0x1203), W(0x71810, 2, 0x0700), R(0x71890, 2, 0x8003), R(0x71890, 2, 0x0101),
        R(0x71890, 2, 0xff00), R(0x71890, 2, 0x1203)}},
      {"PLIX: two-stage index into the main mode file, 23 bits",
       {W(0x71c08, 1, 2), W(0x71c88, 1, 5), W(0x71c88, 1, 0), W(0x71e00, 4, 0xffffffff), W(0x71c88, 1, 5),
        W(0x71c88, 1, 0), R(0x71e00, 4, 0x7fffff), W(0x71c88, 1, 6), W(0x71c88, 1, 0), R(0x71e00, 4, 0)}},
      {"PLIX revision and capacity", {W(0x71c08, 1, 6), W(0x71c88, 1, 4), R(0x71d00, 4, 1), W(0x71c88, 1, 8),
                                      R(0x71d00, 4, 1)}},
      {"PLIX broadcast reaches PLIX 3; PLIX 4 is absent on a KX20",
       {W(0x71c08, 1, 1), W(0x71c88, 1, 0), W(0x71d80, 4, 0x12345678), W(0x71c08, 1, 6), R(0x71d80, 4, 0x12345678),
        W(0x71c08, 1, 8), R(0x71d80, 4, 0xffffffff)}},
      {"Jorl3 register through the index, read through the select",
       {W(0x72038, 4, 0x03abcd00), W(0x72008, 1, 3), R(0x720b0, 2, 0xabcd), W(0x72008, 1, 0x1f), R(0x720b0, 2, 1)}},
      {"Jorl3 SRAM pointer loads from register 7 and auto-increments, 64 bits most significant first",
       {W(0x72038, 4, 0x07010000), W(0x72190, 2, 0x1111), W(0x72190, 2, 0x2222), W(0x72190, 2, 0x3333),
        W(0x72190, 2, 0x4444), W(0x72038, 4, 0x07010000), R(0x72180, 8, 0x1111222233334444)}},
      {"Jorl3 SRAM pointer wraps at 8192 words",
       {W(0x72038, 4, 0x07200000), W(0x72190, 2, 0x5a5a), W(0x72038, 4, 0x07000000), R(0x72190, 2, 0x5a5a)}},
      {"board versions ignore writes", {W(0x72408, 4, 0xe8000000), R(0x72408, 4, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot(with_board("KX20"));
    // Steps run in table order because each write sets up state that later reads depend on; the
    // step index in the trace points at the read that failed.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (s.write) wr(s.off, s.width, s.value);
      else EXPECT_EQ(rd(s.off, s.width), s.value);
    }
  }
}

// Stores a value derived from each cell's index into every cell of five named RAMs, then reads
// them all back. The mask trims each value to the RAM's cell width, so 8-bit cells give a mask of
// 0xff. Counting mismatches reports one failure per RAM instead of one per cell.
TEST_F(TavriModelTest, TheRamsStoreEveryCell) {
  sim::Machine& m = boot(with_board("KX20"));
  sim::Tavri& b = *m.boards()[0];
  for (const char* name : {"tull0", "tull1", "palette", "jorl3_sram", "jorl3_reg"}) {
    SCOPED_TRACE(name);
    sim::Ram& r = *b.ram(name);
    const uint32_t mask = (1u << r.bits()) - 1;
    for (unsigned i = 0; i < r.cells(); ++i) r.store(i, (i * 0x9e3779b9u) & mask);
    unsigned bad = 0;
    for (unsigned i = 0; i < r.cells(); ++i) bad += r.load(i) != ((i * 0x9e3779b9u) & mask);
    EXPECT_EQ(bad, 0u);
  }
}

TEST_F(TavriModelTest, RamFaultsActOnTheirCellsAndLines) {
  struct Case {
    const char* fault;
    const char* ram;
    unsigned write_at, read_at;
    uint32_t write, expect;
  };
  const Case cases[] = {
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"tull1\"\nbit = 4\nvalue = 1\n", "tull1", 7, 7, 0, 0x10},
      {"kind = \"gfx.ram_stuck\"\nslot = 9\nram = \"tull1\"\nbit = 4\nvalue = 1\nindex = 8\n", "tull1", 7, 7, 0, 0},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"jorl3_sram\"\nline = 12\nvalue = 0\n", "jorl3_sram", 0x1005,
       0x5, 0x77, 0x77},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"jorl3_sram\"\nline = 0\nvalue = 1\n", "jorl3_sram", 0x4, 0x5,
       0x66, 0x66},
      {"kind = \"gfx.ram_address\"\nslot = 9\nram = \"palette\"\nline = 0\nshort_with = 1\nwiring = \"and\"\n",
       "palette", 0x1, 0x0, 0x123, 0x123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    sim::Machine& m = boot(with_board("KX20") + "[[fault]]\n" + c.fault);
    sim::Ram& r = *m.boards()[0]->ram(c.ram);
    // Clearing read_at first means a nonzero value there can only come from the faulty write to
    // write_at.
    r.store(c.read_at, 0);
    r.store(c.write_at, c.write);
    EXPECT_EQ(r.load(c.read_at), c.expect);
  }
}

// With the link fault on port 9, both a read and a write in the board's window raise an exception
// instead of answering.
TEST_F(TavriModelTest, ABoardWithoutItsLinkAnswersNothing) {
  boot(with_board("KX20") + "[[fault]]\nkind = \"widget.missing\"\nport = 9\n");
  EXPECT_TRUE(trapped([] { rd(0x4, 4); }));
  EXPECT_TRUE(trapped([] { wr(0x71988, 1, 1); }));
}

// 0x1a000000 is a window with no board configured, so reading it must trap.
TEST_F(TavriModelTest, AnEmptySlotsWindowBusErrors) {
  boot(with_board("KX20"));
  EXPECT_TRUE(trapped([] { rd(0x4, 4, 0x1a000000); }));
}

}  // namespace
}  // namespace kavtest
