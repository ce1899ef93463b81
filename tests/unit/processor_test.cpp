// The processors as threads: CPU 1 in the firmware slave loop and the launch block protocol,
// synthetic code addresses, halting and powering off, CP0 registers, Count and interrupts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "machine/cpu.h"
#include "machine/fpu.h"
#include "firmware/firmware.h"
#include "processor_fixture.h"

namespace kavtest {
namespace {

using ProcessorTest = MachineTest;

// Holds what the function launched on CPU 1 saw, for the test thread to check later. The atomic
// flags are stored with release after the plain fields and loaded with acquire, so the fields are
// visible once a flag reads true. idle starts at 2, which is neither the 0 nor the 1 the tests
// compare it with.
struct Seen {
  std::atomic<bool> ran{false}, rendezvous{false};
  unsigned cpu = 0;
  std::thread::id thread;
  uint64_t pc = 0, sp = 0, arg = 0, rendezvous_arg = 0;
  uint32_t idle = 2;
};
Seen g_seen;

// Runs on CPU 1's thread as the launched function and records where it runs: the processor number,
// the host thread, the pc and sp the launch gave it, its argument, and the launch block's idle
// word while the function is still running.
void launched(uint64_t arg) {
  g_seen.cpu = sim::current_cpu();
  g_seen.thread = std::this_thread::get_id();
  g_seen.pc = get_pc();
  g_seen.sp = get_sp();
  g_seen.arg = arg;
  g_seen.idle = reg_read32(PHYS_TO_CACHED(LAUNCH_BLOCK_1 + LB_IDLE));
  g_seen.ran.store(true, std::memory_order_release);
}

// The rendezvous function, whose flag the launch test waits on. It runs on the same thread after
// launched, so its release store also publishes launched's fields.
void met(uint64_t arg) {
  g_seen.rendezvous_arg = arg;
  g_seen.rendezvous.store(true, std::memory_order_release);
}

// Read CPU 1's launch block through the cached window. The 32-bit idle word is 1 while the slave
// loop waits and 0 while a launched function runs.
uint64_t block(LaunchField f) { return reg_read64(PHYS_TO_CACHED(LAUNCH_BLOCK_1 + f)); }
uint32_t idle() { return reg_read32(PHYS_TO_CACHED(LAUNCH_BLOCK_1 + LB_IDLE)); }

// What the firmware prints.
struct Console {
  std::mutex lock;
  std::string text;
};
// Firmware output arrives on CPU threads while the test thread reads it, so both sides take the
// lock.
Console g_console;
void capture(const char* text) {
  std::lock_guard<std::mutex> hold(g_console.lock);
  g_console.text += text;
}
std::string printed() {
  std::lock_guard<std::mutex> hold(g_console.lock);
  return g_console.text;
}

// Sends firmware console output into g_console while a test runs. TearDown removes the hook so
// later tests do not append to a buffer that no one clears.
class FirmwareConsole : public ProcessorTest {
protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    g_console.text.clear();
    firmware::set_console(capture);
  }
  void TearDown() override {
    ProcessorTest::TearDown();
    firmware::set_console(nullptr);
  }
};

TEST_F(ProcessorTest, ALaunchRunsTheFunctionOnCpu1sThreadThenTheRendezvous) {
  boot();
  // g_seen is shared by every test, so flags left true by an earlier launch would satisfy the
  // waits below.
  g_seen.ran = g_seen.rendezvous = false;
  EXPECT_EQ(idle(), 1u) << "CPU 1 waits in the slave loop";
  const uint64_t stack = PHYS_TO_CACHED(0x20DF2000);
  launch_on_cpu1(code_address(&launched), 0x1234, stack, code_address(&met), 0x5678);
  ASSERT_TRUE(wait_for([] { return g_seen.rendezvous.load(std::memory_order_acquire); }));
  EXPECT_EQ(g_seen.cpu, 1u);
  EXPECT_NE(g_seen.thread, std::this_thread::get_id());
  EXPECT_EQ(g_seen.pc, code_address(&launched));
  // The launched function gets a stack pointer 16 bytes below the top passed to launch_on_cpu1.
  EXPECT_EQ(g_seen.sp, stack - 16);
  EXPECT_EQ(g_seen.arg, 0x1234u);
  EXPECT_EQ(g_seen.idle, 0u) << "not idle while running";
  EXPECT_EQ(g_seen.rendezvous_arg, 0x5678u);
  // Idle goes back to 1 on CPU 1's thread after the rendezvous, so the test polls for it instead
  // of checking once.
  EXPECT_TRUE(wait_for([] { return idle() == 1; }));
  EXPECT_EQ(block(LB_FN), 0u) << "the request was taken";
  EXPECT_EQ(block(LB_RENDEZVOUS), 0u);
}

TEST_F(FirmwareConsole, ABlockWithBadMagicOrVidIsClearedAndReported) {
  struct Case {
    const char* name;
    const char* fault;
    uint32_t magic;
  };
  // Each case writes its own magic word. The second also boots with a cpu.number fault that gives
  // CPU 1 processor number 0.
  const Case cases[] = {
      {"bad magic", "", 0xBADDEED3},
      {"wrong processor number", "[[fault]]\nkind = \"cpu.number\"\ncpu = 1\nvalue = 0\n", 0xBADDEED2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case boots afresh, so one case's fault does not carry into the next.
    boot(c.fault);
    g_seen.ran = false;
    g_console.text.clear();
    reg_write32(PHYS_TO_CACHED(LAUNCH_BLOCK_1 + LB_MAGIC), c.magic);
    launch_on_cpu1(code_address(&launched));
    // A cleared function field shows that the slave loop took the block. The report is awaited
    // separately because it can be printed after that.
    ASSERT_TRUE(wait_for([] { return block(LB_FN) == 0; }));
    EXPECT_TRUE(wait_for([] { return printed() == "slave_loop: Error: Invalid MPCONF block\n"; })) << printed();
    EXPECT_FALSE(g_seen.ran);
  }
}

TEST_F(FirmwareConsole, ALaunchAddressWithoutCodeIsReported) {
  boot();
  // No code is expected at this address. The report prints it in its cached-window form, and the
  // slave loop keeps running.
  launch_on_cpu1(PHYS_TO_CACHED(0x20DE0000));
  EXPECT_TRUE(wait_for([] { return !printed().empty(); }));
  EXPECT_EQ(printed(), "slave_loop: Error: no code at launch address 0xa800000020de0000\n");
  EXPECT_TRUE(wait_for([] { return idle() == 1; })) << "and the loop goes on";
}

// Set by twice: the pc on entry and the pc after run_cached. They are compared with the window the
// call came through.
uint64_t g_pc_inside, g_pc_switched;

int twice(int v) {
  g_pc_inside = get_pc();
  run_cached();
  g_pc_switched = get_pc();
  return 2 * v;
}

TEST_F(ProcessorTest, CodeAddressesReachTheirFunctionThroughEveryWindow) {
  boot();
  const uint64_t a = code_address(&twice);
  EXPECT_EQ(code_address(&twice), a) << "one function, one address";
  // Code addresses are 16-byte aligned and lie at or above the code window's physical base,
  // 0x20800000.
  EXPECT_EQ(a & 0xF, 0u);
  EXPECT_GE(kvtophys(a), 0x20800000u);
  const uint64_t pc = get_pc();
  // Calls the same physical code through the uncached window, where twice must still run and
  // return 2 * 21.
  EXPECT_EQ(call_code<int>(PHYS_TO_UNCACHED(kvtophys(a)), 21), 42);
  EXPECT_EQ(g_pc_inside, PHYS_TO_UNCACHED(kvtophys(a))) << "running in the uncached window";
  EXPECT_EQ(g_pc_switched, a) << "run_cached switched it";
  EXPECT_EQ(get_pc(), pc) << "the caller's window is back";
  // Moving the code window keeps old addresses working and gives new ones there.
  set_code_base(0x21000000);
  // Addresses given out after the move keep their offset from the base. A function at physical
  // 0x20800040 would now get 0x21000040.
  EXPECT_EQ(kvtophys(code_address(&twice)), 0x21000000 + (kvtophys(a) - 0x20800000));
  EXPECT_EQ(call_code<int>(a, 1), 2);
  EXPECT_EQ(call_code<int>(code_address(&twice), 2), 4);
  // A jump where no function of that type is raises an instruction bus error.
  auto e = trapped([&] { call_code<void>(a); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_IBE);
  EXPECT_EQ(get_cp0(C0_EPC), a);
}

void spin_on_fp(uint64_t) {
  set_sr(0x24000080);
  fp::mtc1(0, 1);  // a processor stalled at its first FP operation never returns from here
  // Reached only if the processor was not parked, so ran staying false shows that the stall held.
  g_seen.ran = true;
}

TEST_F(ProcessorTest, PoweringOffStopsAProcessorParkedByAFault) {
  for (const char* at : {"launch", "first_fp"}) {
    SCOPED_TRACE(at);
    boot(std::string("[[fault]]\nkind = \"cpu.stall\"\ncpu = 1\nat = \"") + at + "\"\n");
    g_seen.ran = false;
    launch_on_cpu1(code_address(&spin_on_fp));
    // 100 ms gives an unstalled CPU 1 time to set ran.
    us_delay(100'000);
    EXPECT_FALSE(g_seen.ran);
    // Power-off must stop CPU 1 even though it is parked. Each pass of the loop boots again.
    machine->power_off();
  }
}

void fault_on_cpu1(uint64_t) { reg_read32(0x1000); }

TEST_F(ProcessorTest, AnUnexpectedExceptionOnCpu1HaltsTheMachineThroughCpu0) {
  boot();
  sim::set_exception_entry(nullptr);  // the default entry: report and halt
  launch_on_cpu1(code_address(&fault_on_cpu1));
  try {
    // The predicate never becomes true, so the only way out is the MachineHalt that CPU 0 raises
    // once it sees CPU 1's halt. Returning normally means the halt was missed.
    wait_for([] { return false; });
    ADD_FAILURE() << "CPU 0 never noticed the halt";
  } catch (const sim::MachineHalt& h) {
    EXPECT_EQ(h.status, 1);
  }
}

void reset_on_cpu1(uint64_t) { firmware::reset_machine(); }

TEST_F(ProcessorTest, KavsResetOnCpu1HaltsTheMachineWithTheResetStatus) {
  boot();
  launch_on_cpu1(code_address(&reset_on_cpu1));
  try {
    wait_for([] { return false; });
    ADD_FAILURE() << "CPU 0 never noticed the halt";
  } catch (const sim::MachineHalt& h) {
    EXPECT_EQ(h.status, firmware::RESET_EXIT_STATUS);
  }
}

TEST_F(ProcessorTest, Cp0ComesUpWithItsResetValues) {
  boot();
  struct Reg {
    unsigned reg;
    uint64_t value;
  };
  const Reg regs[] = {
      {C0_INDEX, 0},    {C0_ENTRYLO0, 0},  {C0_ENTRYLO1, 0}, {C0_CONTEXT, 0},       {C0_PAGEMASK, 0},
      {C0_WIRED, 0},    {C0_BADVADDR, 0},  {C0_ENTRYHI, 0},  {C0_COMPARE, 0},       {C0_SR, 0x80},
      {C0_CAUSE, 0},    {C0_EPC, 0},       {C0_PRID, 0x926}, {C0_CONFIG, 0x6C012003}, {C0_XCONTEXT, 0},
      {C0_ECC, 0},      {C0_CACHEERR, 0},  {C0_TAGLO, 0},    {C0_TAGHI, 0},         {C0_ERROREPC, 0},
  };
  for (const Reg& r : regs) EXPECT_EQ(get_cp0(r.reg), r.value) << "register " << r.reg;
  // Random has no fixed reset value, only a range, so it is checked against bounds.
  const uint64_t random = get_cp0(C0_RANDOM);
  EXPECT_LE(random, 63u);
  EXPECT_EQ(icache_size(), 32768u);
  EXPECT_EQ(dcache_size(), 32768u);
  EXPECT_EQ(scache_size(), 1u << 20);
}

TEST_F(ProcessorTest, SoftwareWritesOnlyTheWritableBits) {
  boot();
  struct Reg {
    unsigned reg;
    uint64_t after_all_ones;
  };
  const Reg regs[] = {
      {C0_INDEX, 0x3F},
      {C0_ENTRYLO0, 0xC0000003FFFFFFFF},
      {C0_CONTEXT, 0xFFFFFFFFFF800000},
      {C0_PAGEMASK, 0x1FFE000},
      {C0_WIRED, 0x3F},
      {C0_BADVADDR, 0},
      {C0_ENTRYHI, 0xC00000FFFFFFE0FF},
      {C0_SR, 0xF645FFFF},
      {C0_CAUSE, 0x300},
      {C0_PRID, 0x926},
      {C0_CONFIG, 0x6C012003},
      {C0_ECC, 0x1FF},
      {C0_CACHEERR, 0},
      {C0_TAGLO, ~0ull},
  };
  for (const Reg& r : regs) {
    set_cp0(r.reg, ~0ull);
    EXPECT_EQ(get_cp0(r.reg), r.after_all_ones) << "register " << r.reg;
  }
  set_cp0(C0_SR, 0);
  EXPECT_EQ(get_sr(), 0x80u) << "KX is always set";
  // set_sr returns the previous SR: first the 0x80 left by the write above, then the 0x24000080
  // just set.
  EXPECT_EQ(set_sr(0x24000080), 0x80u);
  EXPECT_EQ(set_sr(0x80), 0x24000080u);
  // Cause still holds 0x300, the writable bits left by the all-ones write in the table. set_cause
  // returns that old value.
  EXPECT_EQ(set_cause(0x100), 0x300u);
  EXPECT_EQ(get_cause(), 0x100u);
  // With Wired at 60, each Random read must fall in 60..63.
  set_cp0(C0_WIRED, 60);
  for (int i = 0; i < 10; ++i) {
    const uint64_t r = get_cp0(C0_RANDOM);
    EXPECT_GE(r, 60u);
    EXPECT_LE(r, 63u);
  }
}

TEST_F(ProcessorTest, CountFollowsCyclesAndCompareRaisesTheTimerInterrupt) {
  boot();
  const uint32_t before = get_count();
  us_delay(1000);
  // At 200 cycles per microsecond and one tick per two cycles, 1000 us gives at least 100000
  // ticks.
  EXPECT_GE(get_count() - before, 100000u) << "200 cycles per microsecond, a tick per two";
  EXPECT_EQ(get_cause() & 0x8000, 0u) << "no timer before Compare is written";
  // 50 ticks is 100 cycles, half a microsecond. The interrupt is still off right after the write
  // and on after a 1 us delay.
  set_cp0(C0_COMPARE, get_count() + 50);
  EXPECT_EQ(get_cause() & 0x8000, 0u);
  us_delay(1);
  EXPECT_EQ(get_cause() & 0x8000, 0x8000u);
  set_cp0(C0_COMPARE, 0);
  EXPECT_EQ(get_cause() & 0x8000, 0u) << "writing Compare clears it";
}

TEST_F(ProcessorTest, InterruptsAreTakenAtMachineOperationsWhenEnabled) {
  boot();
  // A pending Cause bit is not taken while interrupts are disabled.
  set_cause(0x100);
  EXPECT_FALSE(trapped([] { reg_read32(C(0x21000000)); })) << "IE clear";
  set_sr(0x181);
  // CPU 0's pc is set so that EPC shows where the interrupt was taken.
  machine->cpu(0).pc = PHYS_TO_CACHED(0x20800020);
  auto e = trapped([] { reg_read32(C(0x21000000)); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, sim::EXC_INT);
  EXPECT_EQ(get_cp0(C0_EPC), PHYS_TO_CACHED(0x20800020));
  // The taken interrupt set EXL, which holds off the still-pending bit until SR is written again.
  EXPECT_FALSE(trapped([] { reg_read32(C(0x21000000)); })) << "EXL holds it off";
  set_cause(0);
  // With Cause cleared, enabling interrupts again leaves nothing to take.
  set_sr(0x181);
  EXPECT_FALSE(trapped([] { reg_read32(C(0x21000000)); }));
}

// A type of its own, thrown by the boot-vector entry so that EXPECT_THROW can tell it from the
// normal entry's trap.
struct BootVectorTrap {};
void boot_vector_entry(const sim::Exception&) { throw BootVectorTrap{}; }

TEST_F(ProcessorTest, WithBevSetTheBootVectorHandlerTakesExceptions) {
  boot();
  sim::set_boot_exception_entry(boot_vector_entry);
  set_sr(0x400080);
  EXPECT_THROW(reg_read32(0x1000), BootVectorTrap);
  set_sr(0x80);
  EXPECT_TRUE(trapped([] { reg_read32(0x1000); })) << "BEV clear: the normal entry";
  // Restores the default boot entry so later tests do not throw BootVectorTrap.
  sim::set_boot_exception_entry(nullptr);
}

}  // namespace
}  // namespace kavtest
