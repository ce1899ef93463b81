// The register engine's rules on small fixture blocks: masks, lanes, hooks, undefined offsets,
// and each reg.* fault kind applied as a description entry.
#include <gtest/gtest.h>

#include <string>

#include "sim/memory.h"
#include "sim/processor_faults.h"
#include "sim/regblock.h"

namespace {

using sim::RegBlock;
using sim::RegHooks;
using sim::RegInfo;

// Block A: 64-bit registers at 0x40000000, undefined offsets read 0.
constexpr uint64_t A = 0x40000000, RW = A, RO = A + 0x08, W1C = A + 0x10, WC = A + 0x18, COR = A + 0x20,
                   RSVD = A + 0x28, HOOKED = A + 0x30, LOG = A + 0x38, SUM = A + 0x40, DEAD = A + 0x48;
// Block B: 32-bit registers in the low words of 64-bit slots at 0x41000000, undefined offsets bus-error.
constexpr uint64_t B = 0x41000000, LOW = B + 0x04, LOW2 = B + 0x0C;
// Block C: 32-bit registers at 0x42000000, undefined offsets master-abort.
constexpr uint64_t C = 0x42000000, WORD = C, WORD2 = C + 0x04;

// Gives the row index of the register at pa. get and set address registers by row: get(1) further
// down means a block's second register.
unsigned row(const RegBlock& b, uint64_t pa) { return static_cast<unsigned>(b.find(pa)); }

// HOOKED: a write of 0x5A is vetoed, any other sets bit 7 too; each write adds 0x100 to LOG,
// each read 1. SUM reads RW + RO.
uint64_t hooked_pre(RegBlock&, unsigned, uint64_t old, uint64_t next) { return next == 0x5A ? old : next | 0x80; }
// The hooks change LOG through set, so each hook's side effect shows up as LOG's stored value when
// the tests peek at it.
void hooked_post(RegBlock& b, unsigned, uint64_t, uint64_t) { b.set(row(b, LOG), b.get(row(b, LOG)) + 0x100); }
void hooked_read(RegBlock& b, unsigned, uint64_t) { b.set(row(b, LOG), b.get(row(b, LOG)) + 1); }
// SUM has no stored value that decides its reads. With reset values it reads 0x11 + 0xAB = 0xBC.
uint64_t sum(const RegBlock& b, unsigned, uint64_t) { return b.get(row(b, RW)) + b.get(row(b, RO)); }

// Designated initializers leave the other hooks null. HOOKED gets pre-write, post-write and
// post-read hooks but no value hook; SUM gets only a value hook.
constexpr RegHooks kHooked{.pre_write = hooked_pre, .post_write = hooked_post, .post_read = hooked_read};
constexpr RegHooks kSum{.value = sum};

// Writable bits take written values. w1c bits clear where a one is written, wc bits clear on any
// write, and cor bits clear in the lanes read. Reserved bits read 0 and ignore writes, so DEAD
// reads 0 whatever it stores.
constexpr RegInfo kA[] = {
    {.name = "RW", .at = 0x00, .reset = 0x11, .writable = ~0xFFull},
    {.name = "RO", .at = 0x08, .reset = 0xAB},
    {.name = "W1C", .at = 0x10, .writable = 0x0F, .w1c = 0xF0},
    {.name = "WC", .at = 0x18, .wc = ~0ull},
    {.name = "COR", .at = 0x20, .cor = 0xFF00},
    {.name = "RSVD", .at = 0x28, .writable = ~0ull, .reserved = 0xFF00000000000000ull},
    {.name = "HOOKED", .at = 0x30, .writable = 0xFF, .hooks = &kHooked},
    {.name = "LOG", .at = 0x38},
    {.name = "SUM", .at = 0x40, .hooks = &kSum},
    {.name = "DEAD", .at = 0x48, .writable = ~0ull, .reserved = ~0ull},
};
// Each 32-bit register sits at +4 of its 64-bit slot, so B and B + 8 are upper words with no
// register.
constexpr RegInfo kB[] = {
    {.name = "LOW", .at = 0x04, .width = 4, .writable = 0xFFFFFFFF},
    {.name = "LOW2", .at = 0x0C, .width = 4, .writable = 0xFFFFFFFF},
};
// C's registers fill consecutive words, so WORD2 sits at offset 4, the index the by-index fault
// case names.
constexpr RegInfo kC[] = {
    {.name = "WORD", .at = 0x00, .width = 4, .writable = 0xFFFFFFFF},
    {.name = "WORD2", .at = 0x04, .width = 4, .writable = 0xFFFFFFFF},
};

// Block F: an indexed file (no address): a 16-bit register at 0, two 1-byte cells sharing a name.
constexpr RegInfo kF[] = {
    {.name = "HALF", .at = 0x00, .width = 2, .writable = 0xFFFF},
    {.name = "CELL", .at = 0x02, .width = 1, .writable = 0xFF},
    {.name = "CELL", .at = 0x03, .width = 1, .writable = 0xFF},
};

// A fresh set of the four blocks. all is the list that fault entries are applied to. at picks a
// block by address, so F, which has no address, is reached only through all or by name.
struct Blocks {
  RegBlock a{"A", A, kA, sim::RegLanes::Natural, sim::RegUndefined::ReadsZero};
  RegBlock b{"B", B, kB, sim::RegLanes::LowWord, sim::RegUndefined::BusError};
  RegBlock c{"C", C, kC, sim::RegLanes::Natural, sim::RegUndefined::ReadsOnes};
  RegBlock f{"F", kF};
  RegBlock* all[4] = {&a, &b, &c, &f};
  RegBlock& at(uint64_t pa) { return pa >= C ? c : pa >= B ? b : a; }
};

class RegBlockTest : public ::testing::Test {
protected:
  // The reg.* area applies an entry to the blocks; memory and processors are not involved.
  void apply(Blocks& blocks, const std::string& fault) {
    // add_fault_option adds the parsed entry to d.faults, and back() is the entry just added. A
    // bad entry or target throws DescError, which the error test relies on.
    sim::MachineDesc d;
    sim::add_fault_option(d, fault);
    sim::ProcessorFaultPlan plan;
    sim::FaultTargets to{memory_, plan, 1, blocks.all};
    sim::apply_fault(d.faults.back(), to);
  }
  // A single bank at MEM_BASE, enough to build the fault targets.
  sim::Memory memory_{{{sim::MEM_BASE, sim::BANK_UNIT}}, 0};
};

constexpr uint64_t NONE = 0xDEADull << 48;  // no preset: the register keeps its reset value

// Fault traces. Stuck at 0 on bit 0 of RO turns 0xAB into 0xAA, both stored and read. A stuck bit
// on SUM changes only the read, 0xBC becoming 0x80000000000000BC, while peek still gives 0xBC.
// Ignoring 0xFF00 of RW, preset 0x1111, lets ~0 set only the other writable bits:
// 0xFFFFFFFFFFFF1111. With HOOKED's writes ignored, its pre-write hook gets the old 0x3 as the new
// value and still ORs in 0x80, giving 0x83.
TEST_F(RegBlockTest, RulesLanesHooksAndFaults) {
  enum Op { READ, WRITE };
  // check names the register whose stored value is compared with after. It need not be the
  // register accessed: the hook cases check LOG. read is compared only for reads.
  struct Case {
    const char* what;
    const char* fault;  // a --fault entry, or ""
    uint64_t pa;        // the access
    uint64_t preset;    // poked into `check` first, unless NONE
    Op op;
    unsigned width;
    uint64_t data;      // written
    bool answers;       // false: a bus error
    uint64_t read;      // the value a read returns
    uint64_t check;     // afterwards this register holds `after` (peek)
    uint64_t after;
  };
  // Traces. W1C, preset 0xF5, written 0x3A: the ones at 0x30 clear bits 5..4 of 0xF0, leaving
  // 0xC0, and the writable nibble takes 0xA, giving 0xCA. Lanes are big-endian: two bytes at COR +
  // 6 cover bits 15..0, so cor 0xFF00 clears to 0xFF, while four bytes at COR cover 63..32 and
  // clear nothing. A byte at RW + 7 is bits 7..0, outside RW's writable mask, so RW keeps 0x11.
  const Case cases[] = {
      // Masks.
      {"writable bits take a write, the others keep", "", RW, NONE, WRITE, 8, ~0ull, true, 0, RW, ~0xFFull | 0x11},
      {"read-only ignores writes", "", RO, NONE, WRITE, 8, ~0ull, true, 0, RO, 0xAB},
      {"W1C: written ones clear, writable bits store", "", W1C, 0xF5, WRITE, 8, 0x3A, true, 0, W1C, 0xCA},
      {"clear-on-write: any write clears, in any lane", "", WC, 0x1234, WRITE, 1, 0, true, 0, WC, 0},
      {"clear-on-read clears in the lanes read", "", COR + 6, 0xFFFF, READ, 2, 0, true, 0xFFFF, COR, 0xFF},
      {"clear-on-read leaves the lanes not read", "", COR, 0xFFFF, READ, 4, 0, true, 0, COR, 0xFFFF},
      {"reserved bits read 0", "", RSVD, 0xAB00000000000001ull, READ, 8, 0, true, 1, RSVD, 0xAB00000000000001ull},
      {"reserved bits ignore writes", "", RSVD, 0, WRITE, 8, ~0ull, true, 0, RSVD, 0x00FFFFFFFFFFFFFFull},
      // Lanes of 64-bit registers.
      {"32 bits at +0 reach 63..32", "", RW, NONE, WRITE, 4, 0xAABBCCDD, true, 0, RW, 0xAABBCCDD00000011ull},
      {"16 bits at +4 reach 31..16", "", RW + 4, NONE, WRITE, 2, 0x1234, true, 0, RW, 0x12340011},
      {"a byte in a lane the mask refuses", "", RW + 7, NONE, WRITE, 1, 0x55, true, 0, RW, 0x11},
      {"W1C: unwritten lanes count as 0", "", W1C, 0xF0, WRITE, 4, 0xFFFFFFFF, true, 0, W1C, 0xF0},
      {"a byte read takes its lane", "", RW + 3, 0x0102030405060708ull, READ, 1, 0, true, 0x04, RW, 0x0102030405060708ull},
      {"a 32-bit read at +4 is the low half", "", RW + 4, 0x0102030405060708ull, READ, 4, 0, true, 0x05060708, RW,
       0x0102030405060708ull},
      // The low word of a 64-bit slot.
      {"low word: 32 bits at +4", "", LOW, NONE, WRITE, 4, 0xCAFEF00D, true, 0, LOW, 0xCAFEF00D},
      {"low word: the upper word ignores writes", "", B, 7, WRITE, 4, 0xFFFFFFFF, true, 0, LOW, 7},
      {"low word: the upper word reads 0", "", B, 0x89ABCDEF, READ, 4, 0, true, 0, LOW, 0x89ABCDEF},
      {"low word: 64 bits read the low word zero-extended", "", B, 0x89ABCDEF, READ, 8, 0, true, 0x89ABCDEF, LOW,
       0x89ABCDEF},
      {"low word: a byte at +7", "", LOW + 3, 0x89ABCDEF, READ, 1, 0, true, 0xEF, LOW, 0x89ABCDEF},
      {"low word: 64 bits write the low word", "", LOW2 - 4, NONE, WRITE, 8, 0x1111111122222222ull, true, 0, LOW2,
       0x22222222},
      // 32-bit registers reached wider and narrower.
      {"32-bit register: a 64-bit read zero-extends", "", WORD, 0x89ABCDEF, READ, 8, 0, true, 0x89ABCDEF, WORD,
       0x89ABCDEF},
      {"32-bit register: 16 bits at +2", "", WORD + 2, 0x89ABCDEF, READ, 2, 0, true, 0xCDEF, WORD, 0x89ABCDEF},
      // Undefined offsets.
      {"undefined: reads 0", "", A + 0x100, NONE, READ, 8, 0, true, 0, RW, 0x11},
      {"undefined: a write is ignored", "", A + 0x100, NONE, WRITE, 8, ~0ull, true, 0, RW, 0x11},
      {"undefined: bus error on read", "", B + 0x14, NONE, READ, 4, 0, false, 0, LOW, 0},
      {"undefined: bus error on write", "", B + 0x14, NONE, WRITE, 4, 0, false, 0, LOW, 0},
      {"undefined: master abort reads all ones", "", C + 0x10, NONE, READ, 2, 0, true, 0xFFFF, WORD, 0},
      {"undefined: master abort drops writes", "", C + 0x10, NONE, WRITE, 4, 1, true, 0, WORD, 0},
      // Hooks.
      {"pre-write transforms", "", HOOKED, 0, WRITE, 8, 0x01, true, 0, HOOKED, 0x81},
      {"pre-write vetoes", "", HOOKED, 0x3, WRITE, 8, 0x5A, true, 0, HOOKED, 0x3},
      {"post-write side effect", "", HOOKED, 0, WRITE, 8, 0x01, true, 0, LOG, 0x100},
      {"post-read side effect", "", HOOKED, 0, READ, 4, 0, true, 0, LOG, 1},
      {"a computed register", "", SUM, NONE, READ, 8, 0, true, 0x11 + 0xAB, SUM, 0x11 + 0xAB},
      // Faults.
      {"stuck at 1: stored", "kind = \"reg.stuck\", address = 0x40000000, bit = 8, value = 1", RW, 0, WRITE, 8, 0,
       true, 0, RW, 0x100},
      {"stuck at 0: the cell and the read", "kind = \"reg.stuck\", address = 0x40000008, bit = 0, value = 0", RO, NONE,
       READ, 8, 0, true, 0xAA, RO, 0xAA},
      {"stuck bit of a computed register", "kind = \"reg.stuck\", address = 0x40000040, bit = 63, value = 1", SUM,
       NONE, READ, 8, 0, true, 0x80000000000000BCull, SUM, 0xBC},
      {"ignore writes under a mask", "kind = \"reg.ignore_writes\", address = 0x40000000, mask = 0xFF00", RW, 0x1111,
       WRITE, 8, ~0ull, true, 0, RW, 0xFFFFFFFFFFFF1111ull},
      {"ignore writes: no W1C clear either", "kind = \"reg.ignore_writes\", address = 0x40000010", W1C, 0xF5, WRITE, 8,
       0xFF, true, 0, W1C, 0xF5},
      {"ignore writes: the hook sees the old value", "kind = \"reg.ignore_writes\", address = 0x40000030", HOOKED,
       0x3, WRITE, 8, 0x01, true, 0, HOOKED, 0x83},
      {"constant read", "kind = \"reg.constant\", address = 0x40000000, value = 0x77", RW, NONE, READ, 8, 0, true,
       0x77, RW, 0x11},
      {"constant read of a 32-bit register", "kind = \"reg.constant\", address = 0x42000004, value = 0xFFFFFFFF",
       WORD2, NONE, READ, 2, 0, true, 0xFFFF, WORD2, 0},
      {"alias: a write lands in the target", "kind = \"reg.alias\", address = 0x40000010, target = 0x40000000", W1C,
       NONE, WRITE, 8, ~0ull, true, 0, RW, ~0xFFull | 0x11},
      {"alias: a read returns the target", "kind = \"reg.alias\", address = 0x4100000C, target = 0x41000004", LOW2,
       0x12345678, READ, 4, 0, true, 0x12345678, LOW, 0x12345678},
      {"alias: the target's lanes", "kind = \"reg.alias\", address = 0x42000004, target = 0x42000000", WORD2 + 3,
       NONE, WRITE, 1, 0x5A, true, 0, WORD, 0x5A},
      {"no clear: a W1C bit", "kind = \"reg.no_clear\", address = 0x40000010, bit = 4", W1C, 0xF0, WRITE, 8, 0xF0,
       true, 0, W1C, 0x10},
      {"no clear: a clear-on-write bit", "kind = \"reg.no_clear\", address = 0x40000018, bit = 2", WC, 0x1234, WRITE,
       8, 0, true, 0, WC, 0x4},
      {"no clear: a clear-on-read bit", "kind = \"reg.no_clear\", address = 0x40000020, bit = 8", COR + 6, 0xFFFF,
       READ, 2, 0, true, 0xFFFF, COR, 0x1FF},
      {"no clear: a storage bit still takes writes", "kind = \"reg.no_clear\", address = 0x40000000, bit = 8", RW,
       0x100, WRITE, 8, 0, true, 0, RW, 0},
  };
  // Fresh blocks for each case keep one case's fault or preset from reaching the next. The preset
  // is poked into the check register of whichever block holds it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks blocks;
    RegBlock& block = blocks.at(c.pa);
    if (*c.fault) apply(blocks, c.fault);
    if (c.preset != NONE) blocks.at(c.check).poke(c.check, c.preset);
    uint64_t value = 0;
    // Both return false for a bus error, block B's rule for undefined offsets. Block C answers
    // undefined reads with all ones instead.
    const bool answered = c.op == READ ? block.read(c.pa, c.width, value) : block.write(c.pa, c.width, c.data);
    EXPECT_EQ(answered, c.answers);
    if (c.op == READ) {
      EXPECT_EQ(value, c.read);
    }
    // More traces. With no_clear on bit 8 of COR, the two-byte read at COR + 6 leaves 0x1FF
    // instead of 0xFF. On RW, bit 8 is plain storage, so writing 0 still clears the preset 0x100.
    // An alias write of a byte at WORD2 + 3 lands in WORD's low byte, because the target's lanes
    // apply.
    EXPECT_EQ(blocks.at(c.check).peek(c.check), c.after);
  }
}

// A fixed read (served without the bus lock or the block's) exists only where no cell and no hook
// decides the value, and then agrees with the locked read.
TEST_F(RegBlockTest, FixedReadsOnlyWhereNothingCanChangeTheValue) {
  struct Case {
    const char* what;
    const char* fault;  // a --fault entry, or ""
    uint64_t pa;
    unsigned width;
    bool fixed;
    uint64_t value;
  };
  // Clear-on-read and aliases onto a live register are never fixed, even under a constant fault or
  // with every bit reserved, since the read changes or depends on a cell. An alias onto DEAD is
  // fixed at 0.
  const Case cases[] = {
      {"a writable register", "", RW, 8, false, 0},
      {"a read-only latch", "", RO, 8, false, 0},
      {"clear-on-read", "", COR, 8, false, 0},
      {"read hooks", "", HOOKED, 8, false, 0},
      {"a computed register", "", SUM, 8, false, 0},
      {"some bits reserved", "", RSVD, 8, false, 0},
      {"every bit reserved", "", DEAD, 8, true, 0},
      {"every bit reserved, a 16-bit lane", "", DEAD + 2, 2, true, 0},
      {"every bit reserved, stuck at 1 all the same", "kind = \"reg.stuck\", address = 0x40000048, bit = 3, value = 1",
       DEAD, 8, true, 0},
      {"a constant-read fault", "kind = \"reg.constant\", address = 0x40000008, value = 0x1122334455667788", RO, 8,
       true, 0x1122334455667788ull},
      {"a constant-read fault, the byte at +6", "kind = \"reg.constant\", address = 0x40000008, value = 0x1122334455667788",
       RO + 6, 1, true, 0x77},
      {"a constant-read fault on clear-on-read", "kind = \"reg.constant\", address = 0x40000020, value = 1", COR, 8,
       false, 0},
      {"every bit reserved, aliased to a live register", "kind = \"reg.alias\", address = 0x40000048, target = 0x40000000",
       DEAD, 8, false, 0},
      {"a live register aliased to a dead one", "kind = \"reg.alias\", address = 0x40000000, target = 0x40000048", RW,
       4, true, 0},
      {"an undefined offset", "", A + 0x100, 8, false, 0},
      {"the dead upper word of a low-word slot", "", B, 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blocks blocks;
    RegBlock& block = blocks.at(c.pa);
    if (*c.fault) apply(blocks, c.fault);
    // These stored values differ from what a fixed read may report. DEAD must still read 0, and
    // the constant fault on RO must win over 0x5555: 0x1122334455667788, whose byte at +6 is 0x77.
    block.poke(RO, 0x5555);
    block.poke(DEAD, ~0ull);
    // 0xBAD shows whether fixed_read wrote its output.
    uint64_t fixed = 0xBAD;
    EXPECT_EQ(block.fixed_read(c.pa, c.width, fixed), c.fixed);
    // For cases that are not fixed, the test checks only that fixed_read declines.
    if (!c.fixed) continue;
    EXPECT_EQ(fixed, c.value);
    uint64_t locked = 0xBAD;
    // The locked read must give the same value, so a fixed answer never differs from an ordinary
    // read.
    ASSERT_TRUE(block.read(c.pa, c.width, locked));
    EXPECT_EQ(locked, fixed);
  }
}

// Each entry must be refused with exactly this message. An address must be a register's own start,
// a bit must lie within the register's width, a value must fit it, and an alias target must be
// another register of the same device.
TEST_F(RegBlockTest, FaultsNameARegisterTheBlocksDescribe) {
  const struct {
    const char* fault;
    const char* error;
  } cases[] = {
      {"kind = \"reg.stuck\", address = 0x40000100, bit = 0, value = 1",
       "--fault: fault.address: no device register at 0x40000100"},
      {"kind = \"reg.stuck\", address = 0x40000004, bit = 0, value = 1",
       "--fault: fault.address: 0x40000004 is inside RW (0x40000000): name the register's own address"},
      {"kind = \"reg.stuck\", address = 0x41000000, bit = 0, value = 1",
       "--fault: fault.address: no device register at 0x41000000"},
      {"kind = \"reg.stuck\", address = 0x41000004, bit = 32, value = 1",
       "--fault: fault.bit: must be a bit number from 0 to 31 of LOW"},
      {"kind = \"reg.stuck\", address = 0x40000000, bit = 1, value = 2", "--fault: fault.value: must be 0 or 1"},
      {"kind = \"reg.no_clear\", address = 0x40000000, bit = 64",
       "--fault: fault.bit: must be a bit number from 0 to 63 of RW"},
      {"kind = \"reg.constant\", address = 0x42000000, value = 0x100000000",
       "--fault: fault.value: does not fit WORD, a 32-bit register"},
      {"kind = \"reg.ignore_writes\", address = 0x40000000, mask = 0", "--fault: fault.mask: names no bit"},
      {"kind = \"reg.alias\", address = 0x40000000, target = 0x42000000",
       "--fault: fault.target: is a register of another device"},
      {"kind = \"reg.alias\", address = 0x40000000, target = 0x40000000", "--fault: fault.target: is the register itself"},
      {"kind = \"reg.stuck\", bit = 0, value = 1", "--fault: fault.address: give either address, or block with register or index"},
      {"kind = \"reg.stuck\", block = \"A\", register = \"RW\", address = 0x40000000, bit = 0, value = 1",
       "--fault: fault.address: give either address, or block with register or index"},
      {"kind = \"reg.stuck\", block = \"D\", register = \"RW\", bit = 0, value = 1",
       "--fault: fault.block: no block D (blocks: \"A\", \"B\", \"C\", \"F\")"},
      {"kind = \"reg.stuck\", block = \"A\", register = \"NOPE\", bit = 0, value = 1",
       "--fault: fault.register: no register NOPE in A"},
      {"kind = \"reg.stuck\", block = \"A\", bit = 0, value = 1",
       "--fault: fault.register: missing: name the register, or give its index"},
      {"kind = \"reg.stuck\", block = \"F\", register = \"CELL\", bit = 0, value = 1",
       "--fault: fault.register: CELL names several registers: give the index too"},
      {"kind = \"reg.stuck\", block = \"F\", register = \"HALF\", index = 3, bit = 0, value = 1",
       "--fault: fault.register: is not the register at that index (CELL)"},
      {"kind = \"reg.stuck\", block = \"F\", index = 9, bit = 0, value = 1", "--fault: fault.index: no register of F at 0x9"},
      {"kind = \"reg.stuck\", block = \"A\", instance = 2, register = \"RW\", bit = 0, value = 1",
       "--fault: fault.instance: no block A 2 (blocks: \"A\", \"B\", \"C\", \"F\")"},
      {"kind = \"reg.alias\", block = \"A\", register = \"RW\", target = 0x40000008, target_register = \"RO\"",
       "--fault: fault.target: give either target (an address) or target_register"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Blocks blocks;
    // "(no error)" makes a missing throw show up as a mismatch rather than as an empty string.
    std::string got = "(no error)";
    try {
      apply(blocks, c.fault);
    } catch (const sim::DescError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.error);
  }
}

// A register named by its block (and the block's instance) with its name or index reaches the
// same cell the address would; a file without addresses is reached only that way.
TEST_F(RegBlockTest, FaultsNameARegisterByBlockAndNameOrIndex) {
  const struct {
    const char* fault;
    // Selects the block to write and read, since F has no address that Blocks::at could pick.
    RegBlock& (*block)(Blocks&);
    uint64_t at;  // offset in the block
    // written goes in through write_at at offset at, and expect is what read_at returns. HALF
    // stuck at bit 15 turns 0x0001 into 0x8001. Ignoring 0xF0 of the CELL at 3 leaves 0x0F of
    // 0xFF, while the CELL at 2 takes all of it.
    uint64_t written, expect;
  } cases[] = {
      {"kind = \"reg.stuck\", block = \"A\", register = \"RW\", bit = 8, value = 1", [](Blocks& b) -> RegBlock& { return b.a; }, 0x00, 0, 0x111},
      {"kind = \"reg.stuck\", block = \"C\", index = 4, bit = 0, value = 1", [](Blocks& b) -> RegBlock& { return b.c; }, 0x04, 0, 1},
      {"kind = \"reg.stuck\", block = \"F\", register = \"HALF\", bit = 15, value = 1", [](Blocks& b) -> RegBlock& { return b.f; }, 0x00, 0x0001, 0x8001},
      {"kind = \"reg.ignore_writes\", block = \"F\", register = \"CELL\", index = 3, mask = 0xF0", [](Blocks& b) -> RegBlock& { return b.f; }, 0x03, 0xFF, 0x0F},
      {"kind = \"reg.ignore_writes\", block = \"F\", register = \"CELL\", index = 3, mask = 0xF0", [](Blocks& b) -> RegBlock& { return b.f; }, 0x02, 0xFF, 0xFF},
      {"kind = \"reg.alias\", block = \"C\", register = \"WORD\", target_register = \"WORD2\"", [](Blocks& b) -> RegBlock& { return b.c; }, 0x00, 0x1234, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Blocks blocks;
    // B gets instance 1, as in the named case at the end, so a block with an instance number is
    // present during every lookup.
    blocks.b.set_instance(1);
    apply(blocks, c.fault);
    RegBlock& b = c.block(blocks);
    b.write_at(c.at, c.written);
    EXPECT_EQ(b.read_at(c.at), c.expect);
  }
  Blocks aliased;
  apply(aliased, "kind = \"reg.alias\", block = \"C\", register = \"WORD\", target_register = \"WORD2\"");
  aliased.c.write_at(0x00, 0x77);
  // Row 1 of C is WORD2, so its cell shows where the write to WORD went.
  EXPECT_EQ(aliased.c.get(1), 0x77u) << "the alias reaches WORD2's cell";
  Blocks named;
  named.b.set_instance(1);
  apply(named, "kind = \"reg.stuck\", block = \"B\", instance = 1, register = \"LOW\", bit = 3, value = 1");
  // With LOW stuck at bit 3 and nothing written, LOW reads 0x8.
  EXPECT_EQ(named.b.read_at(0x04), 0x8u);
}

// PCI space: a 32-bit access passes unchanged; a 16-bit one at CPU offset a reaches PCI offset
// a ^ 2, an 8-bit one a ^ 3; a narrower access to a 32-bit register takes its bytes from the
// least significant up, so the word reads as the CPU's big-endian view either way.
TEST_F(RegBlockTest, PciLaneSwapReachesRegistersAtTheirPciOffsets) {
  static constexpr RegInfo regs[] = {
      {.name = "WORD", .at = 0x00, .width = 4, .reset = 0x11223344, .writable = 0xFFFFFFFF},
      {.name = "LOW16", .at = 0x04, .width = 2, .reset = 0x5566, .writable = 0xFFFF},
      {.name = "HIGH16", .at = 0x06, .width = 2, .reset = 0x7788, .writable = 0xFFFF},
      {.name = "B8", .at = 0x08, .width = 1, .reset = 0x99, .writable = 0xFF},
      {.name = "B9", .at = 0x09, .width = 1, .reset = 0xAA, .writable = 0xFF},
  };
  // Undefined offsets of this block read all ones, as the read at 0x0C checks.
  RegBlock pci{"P", 0x50000000, regs, sim::RegLanes::PciSwap, sim::RegUndefined::ReadsOnes};
  // Traces: two bytes at CPU 0 reach PCI 2, WORD's high half 0x1122. Two bytes at CPU 6 reach PCI
  // 4, LOW16 = 0x5566. A byte at CPU 0x0B reaches PCI 8, B8 = 0x99. Four bytes at 0x0C reach no
  // register.
  const struct {
    uint64_t off;
    unsigned width;
    uint64_t expect;
  } reads[] = {
      {0x00, 4, 0x11223344}, {0x00, 2, 0x1122}, {0x02, 2, 0x3344}, {0x03, 1, 0x44}, {0x00, 1, 0x11},
      {0x06, 2, 0x5566},     {0x04, 2, 0x7788}, {0x0B, 1, 0x99},   {0x0A, 1, 0xAA}, {0x0C, 4, 0xFFFFFFFF},
  };
  for (const auto& r : reads) {
    // The offset and width are printed in decimal.
    SCOPED_TRACE(std::to_string(r.off) + "/" + std::to_string(r.width));
    uint64_t v = 0;
    ASSERT_TRUE(pci.read(0x50000000 + r.off, r.width, v));
    EXPECT_EQ(v, r.expect);
  }
  ASSERT_TRUE(pci.write(0x50000006, 2, 0xBEEF));
  // Row 1 is LOW16, the register at PCI offset 4.
  EXPECT_EQ(pci.get(1), 0xBEEFu) << "16 bits at CPU +6 reach PCI 4";
  ASSERT_TRUE(pci.write(0x50000003, 1, 0xCC));
  EXPECT_EQ(pci.get(0), 0x112233CCu) << "8 bits at CPU +3 reach PCI 0, the word's low byte";
}

}  // namespace
