// The system error-state report: each unit's latched errors shown with their exact lines and
// cleared; nothing at all for a healthy machine; the memory-error decode it shares; and the
// correctable memory error and PROM write error an unexpected exception goes on after.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/cpu.h"
#include "runtime/errstate.h"
#include "runtime/fault.h"
#include "runtime/gpda.h"
#include "runtime/owner.h"
#include "sim/memory.h"
#include "diag_run.h"
#include "sim_fixture.h"

namespace kavtest {
namespace {

// W is a word of bank 0; address_error loads at W + 2, which is not 4-byte aligned.
constexpr uint64_t W = 0x21000100;  // a word of bank 0
constexpr uint64_t CAUSE = 0x0FF10040, ISR = 0x0FF10030, IMR0 = 0x0FF10000, MEM_ERR = 0x0FF00098;
// KAV_SR is the status set before each report. ERROR_STATE_SR is what show_error_state leaves on a
// healthy machine. show_caught_fault leaves KAV_SR in place instead (last test).
constexpr uint32_t KAV_SR = 0x24000080, ERROR_STATE_SR = 0x34005081;

struct Recovered {};
// Installed as the fault recovery, it throws so that a handled unexpected exception unwinds back
// into the test's try block; it never returns.
[[noreturn]] void recover_here() { throw Recovered{}; }

using kavtest::output_of;

// The console's rendering of a text: tabs to the next multiple of 8 columns.
std::string console_text(const std::string& text) {
  // A tab advances to the next multiple of 8 and always emits at least one space. "CORLAN ISR :"
  // is 12 characters, so its tab becomes 4 spaces to column 16, and a tab at the start of a line
  // becomes 8 spaces. A newline resets the column.
  std::string out;
  size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      do out.push_back(' '); while (++column % 8);
    } else {
      out.push_back(c);
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character past each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An access that faults the same way each time it is retried: a misaligned load.
void address_error() { reg_read32(U(W) + 2); }

class ErrorStateTest : public MachineTest {
protected:
  // The fixture installs fault entry, takes master ownership, and routes recovery through
  // recover_here, with show_error_state as the first reporter. TearDown clears the recovery and
  // reporters before the base TearDown.
  void SetUp() override {
    MachineTest::SetUp();
    fault_entry_install();
    owner_set_master();
    fault_set_recovery(recover_here);
    fault_set_reporters({show_error_state, nullptr});
  }
  void TearDown() override {
    fault_set_recovery(nullptr);
    fault_set_reporters({nullptr, nullptr});
    MachineTest::TearDown();
  }

public:
  // The first register block whose find(pa) is non-negative owns the address; an address no block
  // holds throws logic_error naming it in decimal. poke and peek go straight to that block rather
  // than through a processor access.
  sim::RegBlock& block_of(uint64_t pa) {
    for (sim::RegBlock* b : machine->register_blocks())
      if (b->find(pa) >= 0) return *b;
    throw std::logic_error("no register at " + std::to_string(pa));
  }
  void poke(uint64_t pa, uint64_t v) { block_of(pa).poke(pa, v); }
  uint64_t peek(uint64_t pa) { return block_of(pa).peek(pa); }
  // An unexpected exception, reported; the processor back at its recovery point.
  std::string unexpected_exception() {
    // No FaultHook is in scope, so the misaligned load is an unexpected exception. The reporters
    // print, then recovery throws Recovered, caught here. The EXPECT fails if recovery never
    // happened.
    set_sr(KAV_SR);
    bool recovered = false;
    std::string out = output_of([&] {
      try {
        address_error();
      } catch (const Recovered&) {
        recovered = true;
      }
    });
    EXPECT_TRUE(recovered);
    return out;
  }
};

// Reporting on a healthy machine prints nothing but still arms the power switch. The low byte of
// an INT_ADDR entry is its vector: 0x29 is 41, the bit then set in IMR0, as INT_ADDR(2) = 0x2A is
// vector 42 in the ethernet test. Entries are 8 bytes apart, pin 2 at 0x1F000144 and pin 6 at
// 0x1F000164, and INT_ENABLE bits 6 and 7 give 0xC0.
TEST_F(ErrorStateTest, AHealthyMachinePrintsNothingAndArmsThePowerSwitch) {
  boot();
  set_sr(KAV_SR);
  EXPECT_EQ(output_of(show_error_state), "");
  EXPECT_EQ(get_sr(), ERROR_STATE_SR);
  EXPECT_EQ(peek(0x1F000164) & 0xFF, 0x29u) << "pin 6 to the POWER interrupt";
  EXPECT_EQ(peek(0x1F00016C) & 0xFF, 0x39u) << "pin 7 too: the Corlan's revision is 2";
  EXPECT_EQ(peek(0x1F00010C) & 0xC0, 0xC0u);
  EXPECT_EQ(peek(IMR0), 1ull << 41);
  EXPECT_EQ(output_of(show_error_state), "") << "arming the switch raises nothing";
}

// Each case latches errors in the model, then shows the report's exact lines and the registers
// that read back cleared (or, where nothing is to be cleared, as they were).
struct Latched {
  const char* name;
  const char* machine;  // added to the description
  // Receives the fixture so it can poke registers or make processor accesses.
  std::function<void(ErrorStateTest&)> latch;
  const char* lines;
  std::vector<std::pair<uint64_t, uint64_t>> after;  // register, value read back
};

// With a FaultHook in scope the faulting read raises FaultTaken instead of an unexpected
// exception, and eret_return returns from that exception. The uncorrectable case reads through
// this, since its read faults (BERR0 in the report).
void read_under_hook(uint64_t va) {
  try {
    FaultHook hook;
    reg_read64(va);
  } catch (const FaultTaken&) {
    eret_return();
  }
}

// A KX20 in slot 9 gives the report a widget to name for the WID9 interrupt, ISR bit 51.
const char kGraphics9[] = "[[graphics]]\nslot = 9\nboard = \"KX20\"\n";

// Each case boots with its own extra description, sets KAV_SR, latches errors, then compares the
// whole report after console rendering and the registers afterwards. A memory error record is
// syndrome << 34 | address: 0x13 << 34 = 0x4C00000000, plus 0x21000100, prints as 0x4c21000100.
TEST_F(ErrorStateTest, LatchedErrorsAreShownAndCleared) {
  const Latched cases[] = {
      {"correctable memory error", "[[fault]]\nkind = \"mem.syndrome\"\naddress = 0x21000100\ncheck_xor = 0x13\n",
       [](ErrorStateTest&) { reg_read64(U(W)); },
       "CORLAN ISR :\t0x8000000000000000<CORLAN_EXC>\n"
       "CORLAN IMSR:\t0x0\n"
       "     Cause: 0x1<COR_MEM_ERR>\n"
       "\tMemory error: 0x4c21000100<SRC=0x0,SYNDROME=0x13,ADDR=0x21000100>\n"
       "\tBad memory data: 0x0, (DIMM S1, DB0)\n",
       {{CAUSE, 0}, {ISR, 0}}},
      {"uncorrectable memory error", "[[fault]]\nkind = \"mem.syndrome\"\naddress = 0x21000108\ncheck_xor = 0x03\n",
       [](ErrorStateTest&) { read_under_hook(U(W + 8)); },
       "CORLAN ISR :\t0x8800000000000000<CORLAN_EXC,BERR0>\n"
       "CORLAN IMSR:\t0x0\n"
       "     Cause: 0x2<NCOR_MEM_ERR>\n"
       "\tMemory error: 0xc21000108<SRC=0x0,SYNDROME=0x3,ADDR=0x21000108>\n"
       "\tBad memory data: 0x0, (DIMM S2)\n",
       {{CAUSE, 0}, {ISR, 0}}},
      {"widget error with a PIO write time-out", "",
       [](ErrorStateTest& t) {
         t.poke(ISR, 1ull << 63);
         t.poke(CAUSE, 1ull << 16);
         // The widget error type 0x4 picks the PIO write time-out, so the report decodes the write
         // address.
         t.poke(0x18000060, 0x4);
         // High and low words combine into one address: 0x00401200 << 32 | 0x1F000104 prints as
         // 0x4012001f000104.
         t.poke(0x18000070, 0x00401200);
         t.poke(0x18000078, 0x1F000104);
       },
       "CORLAN ISR :\t0x8000000000000000<CORLAN_EXC>\n"
       "CORLAN IMSR:\t0x0\n"
       "     Cause: 0x10000<WIDGET_ERR>\n"
       "        Widget Error type: 0x4<PIO_WR_TIMEOUT>\n"
       "        PIO error address: 0x4012001f000104<CPU=1,UNCACHED_ATTRIB=0x0,SYSCMD=0x12,ADDR=0x1f000104>\n",
       {{CAUSE, 0}, {ISR, 0}, {0x18000060, 0}}},
      {"widget error with a PIO read time-out only", "",
       [](ErrorStateTest& t) {
         t.poke(ISR, 1ull << 63);
         t.poke(CAUSE, 1ull << 16);
         t.poke(0x18000060, 0x8);
         t.poke(0x18000090, 0x4F123);
       },
       "CORLAN ISR :\t0x8000000000000000<CORLAN_EXC>\n"
       "CORLAN IMSR:\t0x0\n"
       "     Cause: 0x10000<WIDGET_ERR>\n"
       "        Widget Error type: 0x8<PIO_RD_TIMEOUT>\n"
       "        PIO rd timeout address: 0x4f123<CPU=1,IO_SPACE=0x0,DIDN=0xf,ADDR=0x123>\n",
       {{CAUSE, 0}, {0x18000060, 0}}},
      {"widget error with a command word", "",
       [](ErrorStateTest& t) {
         t.poke(ISR, 1ull << 63);
         t.poke(CAUSE, 1ull << 16 | 1ull << 42);
         t.poke(0x0FF000A8, 0x512345);
         t.poke(0x18000060, 0x800000);
         t.poke(0x18000040, 0x8F22A200);
         // 0x12 << 32 | 0x34567890 gives the error address 0x1234567890.
         t.poke(0x18000010, 0x12);
         t.poke(0x18000018, 0x34567890);
       },
       "CORLAN ISR :\t0x8000000000000000<CORLAN_EXC>\n"
       "CORLAN IMSR:\t0x0\n"
       "     Cause: 0x40000010000<PIU_REG_ACC_ERR,WIDGET_ERR>\n"
       "\tPIUR access error: 0x512345<TYPE,CPU=1,ADDR=0x12345>\n"
       "        Widget Error type: 0x800000<IOR_CMD_ERR>\n"
       "        Error command word: 0x8f22a200<DIDN=0x8,SIDN=0xf,PACTYPE=WR REQ W/ RESP,TNUM=0x5,DS=FULL "
       "CACHELINE,ERROR>\n"
       "        Error address: 0x1234567890\n",
       {{CAUSE, 0}, {0x18000060, 0}, {0x18000040, 0}}},
      {"pending interrupts without a cause", "",
       [](ErrorStateTest& t) {
         t.poke(IMR0, 1ull << 15);
         // IMSR is the pending ISR bits under IMR0: 0xC000 with only bit 15 enabled shows 0x8000.
         // ISR reads back unchanged, since no error was latched to clear.
         t.poke(ISR, 0xC000);
       },
       "CORLAN ISR :\t0xc000<ETHER,SERIAL>\n"
       "CORLAN IMSR:\t0x8000<ETHER>\n",
       {{ISR, 0xC000}}},
      {"a link error on the crossbar", "",
       [](ErrorStateTest& t) {
         // Afterwards VEXA status keeps only 0x20 and the link status only 0x80000000: the latched
         // error bits clear, the rest stay.
         t.poke(0x1000000C, 0x01000020);
         t.poke(0x10000114, 0x80020000);
         t.poke(0x10000044, 0x08400000);
         t.poke(0x1000001C, 0x1F0000F8);
       },
       "VEXA status: 0x1000020<LINK_8,REG_ACC>\n"
       "   Link 0x8 status: 0x80020000<LINK_ALIVE,ILLEGAL_DST,BANDWIDTH_ALLOC_PORT=0x0>\n"
       "      Aux status: 0x20<RCV_RETRIES=0,XMT_RETRIES=0,TIMEOUT_SRC=0x0,PORT=ON,PORT_SIZE=16>\n"
       "\tError command word: 0x8400000<DIDN=0x0,SIDN=0x8,PACTYPE=WR REQ W/O RESP,TNUM=0x0,DS=DOUBLE WORD>\n"
       "        Error address: 0x1f0000f8\n",
       {{0x1000000C, 0x20}, {0x10000114, 0x80000000}, {0x10000044, 0}}},
      {"base Pelmo errors", "",
       [](ErrorStateTest& t) {
         t.poke(0x1F000104, 0x01008000);
         t.poke(0x1F000044, 0x2F000000);
         t.poke(0x1F00001C, 0x00A00000);
         // The PCI/KESH error is 0x00130000 << 32 | 0x80001000 = 0x13000080001000.
         t.poke(0x1F0000D4, 0x00130000);
         t.poke(0x1F0000DC, 0x80001000);
       },
       "Pelmo(id=0xf) ISR: 0x1008000<INVLD_ADDR,PCI_ABORT>\n"
       "  Error command word: 0x2f000000<DIDN=0x2,SIDN=0xf,PACTYPE=RD REQ,TNUM=0x0,DS=DOUBLE WORD>\n"
       "  Error address: 0xa00000\n"
       "  PCI/KESH error: 0x13000080001000<DEV_MASTER,DEV_NUM=0x3,ADDR=0x80001000>\n",
       {{0x1F000104, 0}}},
      {"KELT3 PCI errors", "",
       [](ErrorStateTest& t) {
         t.poke(0x1F600004, 0x20010006);
         // With the next register's 1 as the high word, this prints as 0x112345661. ADDR drops the
         // low six bits (0x...661 to 0x...640), and clearing reads it back without bit 0.
         t.poke(0x1F600014, 0x12345661);
         t.poke(0x1F600018, 0x1);
       },
       "KELT3 PCI status register: 0x20010006<RX_SERR,SIG_MST_ABRT>\n"
       "KELT3 PCI error address registers: 0x112345661<VALID,MASTER_ID=0x0,MUL_ERR,ADDR=0x112345640>\n",
       {{0x1F600004, 0x6}, {0x1F600014, 0x12345660}}},
      {"a graphics board's interrupt", kGraphics9,
       [](ErrorStateTest& t) {
         t.poke(IMR0, 1ull << 51);
         // After the report IMR0 holds only bit 41, the power switch's bit from the healthy case,
         // while the board's ISR bit 51 stays set.
         t.poke(ISR, 1ull << 51);
       },
       "CORLAN ISR :\t0x8000000000000<WID9>\n"
       "CORLAN IMSR:\t0x8000000000000<WID9>\n"
       "Widget(id=0x9) : partno 0xc003\n",
       {{IMR0, 1ull << 41}, {ISR, 1ull << 51}}},
  };
  for (const Latched& c : cases) {
    SCOPED_TRACE(c.name);
    boot(c.machine);
    set_sr(KAV_SR);
    c.latch(*this);
    // Expected lines are written with tabs and rendered the way the console prints them before
    // comparing.
    EXPECT_EQ(output_of(show_error_state), console_text(c.lines));
    for (const auto& [pa, value] : c.after) EXPECT_EQ(peek(pa), value) << std::hex << pa;
  }
}

// Syndromes map to a class name and, for single data or check bits, the bit. Module names come
// from a record built like MEM_ERR (syndrome << 34 | address), taken on a booted machine.
// 0x22000008 names S4, 0x21000000 names S1, and 0x30000000 gives "S?".
TEST_F(ErrorStateTest, SyndromeClassesAndModuleNames) {
  struct Syndrome {
    uint8_t s;
    const char* name;
    int bit;
  };
  const Syndrome syndromes[] = {{0x00, "OK", 0},    {0x13, "DB", 0},    {0xF1, "DB", 5},   {0xC8, "DB", 63},
                                {0x01, "CB", 0},    {0x80, "CB", 7},    {0x03, "2 Bit", 0}, {0xFF, "2 Bit", 0},
                                {0x37, "3 Bit", 0}, {0x7F, "Fatal", 0}};
  for (const Syndrome& s : syndromes) {
    SCOPED_TRACE(s.s);
    const EccClass c = ecc_syndrome_class(s.s);
    EXPECT_STREQ(c.name, s.name);
    EXPECT_EQ(c.bit, s.bit);
  }
  boot();
  struct Module {
    uint64_t record;
    const char* text;
  };
  const Module modules[] = {
      {0xF1ull << 34 | 0x22000008, "DIMM S4, DB5"}, {0x03ull << 34 | 0x22000008, "DIMM S4"},
      {0x01ull << 34 | 0x21000000, "DIMM S1, CB0"}, {0x13ull << 34 | 0x30000000, "DIMM S?, DB0"},
  };
  for (const Module& m : modules) EXPECT_STREQ(mem_module_text(m.record), m.text);
}

// A correctable error latched before an unexpected exception: the word is written back, the
// exception goes on once and, as the operation faults again, is then reported.
TEST_F(ErrorStateTest, ACorrectableMemoryErrorIsFixedBeforeTheReport) {
  // A correctable error latched by an ordinary read is written back and reported as fixed before
  // the unexpected exception is reported. In the hard case bit 3 is stuck at 1 in a zeroed word,
  // so the data reads 8 (DB3) and the record is 0x83 << 34 | 0x21000100 = 0x20c21000100.
  struct Case {
    const char* name;
    const char* fault;
    const char* fixed;
    bool soft;  // a rewrite mends it: the word's check byte is good again
  };
  const Case cases[] = {
      {"soft error", "kind = \"mem.syndrome\"\naddress = 0x21000100\ncheck_xor = 0x13\n",
       "*** Fixed correctable memory error!\n"
       "    MemData 0x0000000000000000 DIMM S1, DB0\n"
       "    MemErr 0x4c21000100<SRC=0x0,SYNDROME=0x13,ADDR=0x21000100>\n",
       true},
      {"hard error", "kind = \"mem.cell\"\naddress = 0x21000100\nbit = 3\nvalue = 1\n",
       "*** Fixed correctable hard memory error!\n"
       "    MemData 0x0000000000000008 DIMM S1, DB3\n"
       "    MemErr 0x20c21000100<SRC=0x0,SYNDROME=0x83,ADDR=0x21000100>\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boot(std::string("[[fault]]\n") + c.fault);
    // Zeroing the word first gives the stuck cell a known value to differ from.
    if (!c.soft) reg_write64(U(W), 0);
    const uint64_t data = reg_read64(U(W));  // corrected, latched
    // CAUSE 1 is the COR_MEM_ERR bit the read just latched.
    ASSERT_EQ(reg_read64(U(CAUSE)), 1u);
    const std::string out = unexpected_exception();
    // The fix message must open the output, ahead of any exception lines, and appear exactly once.
    EXPECT_EQ(out.find(c.fixed), 0u) << out;
    EXPECT_EQ(count_of(out, "*** Fixed"), 1u) << out;
    EXPECT_NE(out.find("\nException: <Normal>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Read address error exception, bad address: 0x9000000021000102\n"), std::string::npos);
    // Fixing the word also clears the cause.
    EXPECT_EQ(reg_read64(U(CAUSE)), 0u);
    EXPECT_EQ(reg_read64(U(W)), data) << "the word keeps its corrected value";
    if (c.soft) {
      // Only the soft error has its check byte made good by the rewrite.
      EXPECT_FALSE(machine->memory().poisoned_check(W).has_value());
    }
  }
}

// A correctable error that never clears (the cause bit stuck) would make every retry of the
// faulting operation look like one more: it is fixed once, then the exception is reported.
TEST_F(ErrorStateTest, AnErrorThatComesBackAtOnceIsToleratedOnlyOnce) {
  // CAUSE bit 0 stuck at 1 keeps a correctable error pending through every retry, and MEM_ERR
  // holds W with syndrome 0. The count checks below show it is fixed once and the exception is
  // reported once, not repeated.
  boot("[[fault]]\nkind = \"reg.stuck\"\naddress = 0x0FF10040\nbit = 0\nvalue = 1\n");
  poke(MEM_ERR, W);
  const std::string out = unexpected_exception();
  EXPECT_EQ(out.find("*** Fixed correctable hard memory error!\n"), 0u) << out;
  EXPECT_EQ(count_of(out, "*** Fixed"), 1u) << out;
  EXPECT_NE(out.find("Read address error exception"), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "\nException: "), 1u) << out;
}

// A store into the PROM latches INVLD_ADDR (1 << 24) in the Pelmo ISR and the address's low 24
// bits (0x1FC00040 to 0xC00040) in its error address; the PROM keeps reading all ones. The
// following exception reports the PROM write once, after acknowledging the Pelmo ISR, so no Pelmo
// block appears. A repeat from the same address, PC and RA is silent, while a new cacheline is
// reported again.
TEST_F(ErrorStateTest, AStoreIntoThePromIsToleratedAndSaidOncePerPlace) {
  boot();
  reg_write32(U(0x1FC00040), 0x12345678);
  EXPECT_EQ(peek(0x1F000104), 1u << 24) << "INVLD_ADDR";
  EXPECT_EQ(peek(0x1F00001C), 0xC00040u);
  EXPECT_EQ(reg_read32(U(0x1FC00040)), 0xFFFFFFFFu) << "the store went nowhere";
  const std::string first = unexpected_exception();
  EXPECT_EQ(first.find("\n*** PROM write error on cacheline 0x1fc00040 at PC=0x"), 0u) << first;
  EXPECT_EQ(count_of(first, "PROM write error"), 1u);
  EXPECT_EQ(count_of(first, "\nException: "), 1u) << first;
  EXPECT_EQ(first.find("Pelmo("), std::string::npos) << "acknowledged before the report";
  EXPECT_EQ(peek(0x1F000104), 0u);

  reg_write32(U(0x1FC00040), 0x12345678);
  const std::string again = unexpected_exception();
  EXPECT_EQ(count_of(again, "PROM write error"), 0u) << "the same address, PC and RA: said once";
  EXPECT_EQ(peek(0x1F000104), 0u);
  reg_write32(U(0x1FC00080), 0x12345678);
  EXPECT_EQ(count_of(unexpected_exception(), "PROM write error on cacheline 0x1fc00080"), 1u);
}

// show_caught_fault, called from a FaultHook's catch, reports the fault but leaves the status
// register as the catching code set it, KAV_SR, unlike show_error_state, which leaves
// ERROR_STATE_SR.
TEST_F(ErrorStateTest, ACaughtFaultsReportKeepsTheStatusOfTheCodeThatCaughtIt) {
  boot();
  set_sr(KAV_SR);
  const std::string out = output_of([] {
    try {
      FaultHook hook;
      address_error();
    } catch (const FaultTaken&) {
      show_caught_fault();
      eret_return();
    }
  });
  EXPECT_NE(out.find("Read address error exception"), std::string::npos) << out;
  EXPECT_EQ(get_sr(), KAV_SR);
}

}  // namespace
}  // namespace kavtest
