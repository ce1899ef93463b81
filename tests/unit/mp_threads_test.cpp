// The slave under KAV on CPU 1's own thread: launched at start-up through its launch block, it
// runs what the master posts in its PDA and answers an interrupt of its work without the master's
// interpreter. The master's side of each exchange is written out here, bounded on the machine
// clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include "diag/msg.h"
#include <cstring>

#include "firmware/firmware.h"
#include "mp/mp.h"
#include "runtime/console.h"
#include "runtime/fault.h"
#include "runtime/panic.h"
#include "mp/remote.h"
#include "runtime/signals.h"
#include "mp/sets.h"
#include "processor_fixture.h"
#include "runtime/owner.h"

namespace kavtest {
namespace {

int64_t where_am_i(int, char**) { return 40 + cpuid(); }
int64_t first_word_length(int argc, char** argv) { return argc == 2 ? static_cast<int64_t>(std::strlen(argv[1])) : -9; }
// A long function that polls, as a diagnostic does, with the operator's interrupt typed meanwhile.
int64_t interrupted_work(int, char**) {
  signal_raise(SIGNAL_INTR);
  for (int i = 0; i < 1000; ++i) rt_poll_now();
  return 5;
}

// A function that never ends by itself but polls, as a diagnostic does between its steps.
int64_t endless_work(int, char**) {
  for (;;) {
    us_delay(1000);
    rt_poll_now();
  }
}

int64_t faulting_work(int, char**) { return reg_read32(PHYS_TO_UNCACHED(0x30000000)); }  // nothing there
int64_t panicking_work(int, char**) { panic("%s", "slave gave up"); }

class MpThreadsTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    owner_set_master();
    boot();
    msg_bind_report(&report_);
    testing::internal::CaptureStdout();
    kav_mp_init();
    boot_output_ = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    msg_bind_report(nullptr);
    MachineTest::TearDown();
  }
  int64_t report_ = 2;
  std::string boot_output_;
  char name_[8] = "remote";
  char* argv_[2] = {name_, nullptr};
};

TEST_F(MpThreadsTest, TheLaunchedSlaveBootsAndWaitsForCommands) {
  EXPECT_EQ(boot_output_, "    KAV CPU 1 [slave]\n\r");
  EXPECT_EQ(global_info().waiting_set.load(), vid_bit(1));
  EXPECT_EQ(kav_pda(1).cmd.load(), CMD_GO_HOME);
  EXPECT_EQ(kav_pda(1).status.load(), ST_DONE);
}

TEST_F(MpThreadsTest, ALaunchRunsOnTheChosenProcessorAndReturnsItsResult) {
  char word[] = "seven!!";
  char* args[] = {name_, word, nullptr};
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41) << "the slave is back in its loop";
  EXPECT_EQ(do_launch(0, where_am_i, 1, argv_), 40) << "the master's own vid runs in place";
  EXPECT_EQ(do_launch(1, first_word_length, 2, args), 7) << "the arguments travel in the slave's own list";
  EXPECT_EQ(kav_pda(1).cmd.load(), CMD_GO_HOME);
  EXPECT_EQ(kav_pda(1).status.load(), ST_DONE);
}

TEST_F(MpThreadsTest, AnAsynchronousStartIsCollectedLater) {
  EXPECT_EQ(do_slave_asynch(0, where_am_i, 1, argv_), -1) << "the caller's own vid is not started";
  EXPECT_EQ(do_slave_asynch(1, where_am_i, 1, argv_), 0);
  EXPECT_EQ(remote_collect(1), 41);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41);
}

TEST_F(MpThreadsTest, BadTargetsAreRefused) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_launch(2, where_am_i, 1, argv_), KAV_BAD_VID);
  EXPECT_EQ(do_launch(-1, where_am_i, 1, argv_), KAV_BAD_VID);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(vid0): invalid vid '2' (0 <= vid <= 1)"), std::string::npos) << out;
}

TEST_F(MpThreadsTest, AnInterruptedFunctionIsReportedAndTheSlaveStaysUsable) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_launch(1, interrupted_work, 1, argv_), KAV_INTERRUPTED);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Interrupt: KAV CPU 1 [slave]"), std::string::npos) << out;
  EXPECT_NE(out.find("--> slave interrupted, ACK and abort!"), std::string::npos) << out;
  EXPECT_TRUE(signal_pending(SIGNAL_INTR)) << "the master still takes the interrupt at its next poll point";
  signal_deliver();  // no handler installed: dropped
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41);
}

TEST_F(MpThreadsTest, AnUnexpectedExceptionOnTheSlaveIsReportedThereAndBreaksOffItsFunction) {
  fault_entry_install();
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_launch(1, faulting_work, 1, argv_), KAV_INTERRUPTED);
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');
  EXPECT_NE(out.find("\n[CPU 1] Exception: <Normal>\nStatus register: 0x"), std::string::npos) << out;
  EXPECT_NE(out.find("Data Bus error\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  VID 1's saved user regs in hex"), std::string::npos) << out;
  EXPECT_NE(out.find("--> slave interrupted, ACK and abort!"), std::string::npos) << out;
  EXPECT_EQ(gen_pda(1).stack_mode, 0u);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41) << "the slave is back in its loop";
}

TEST_F(MpThreadsTest, APanicOnTheSlaveEndsTheRunThroughTheMaster) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[1]);  // the Enter wait meets the end of console input
  console_use_input(p[0]);
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    do_launch(1, panicking_work, 1, argv_);
  } catch (const firmware::Exit& e) {
    status = e.status;
  }
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');
  console_use_input(-1);
  close(p[0]);
  EXPECT_EQ(status, PANIC_EXIT_STATUS);
  EXPECT_NE(out.find("\nPANIC: slave gave up\n\n[Press reset or ENTER to restart.]"), std::string::npos) << out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Calls the master gives up on: a time-out, or a parallel run whose master part an interrupt
// unwound. The slave is asked to stop and is sent home before its next call, which then runs.
class LeftBehindTest : public MpThreadsTest {
protected:
  void SetUp() override {
    MpThreadsTest::SetUp();
    remote_bind(&timeout_, nullptr);
  }
  void TearDown() override {
    remote_bind(nullptr, nullptr);
    MpThreadsTest::TearDown();
  }
  int64_t timeout_ = 2;
};

TEST_F(LeftBehindTest, ATimedOutCallIsStoppedAndTheNextCallRuns) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_launch(1, endless_work, 1, argv_), KAV_SLAVE_TIMEOUT);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "master(0) timed out on vid 1 after 2 seconds"), 1u) << out;
  EXPECT_NE(out.find("Interrupt: KAV CPU 1 [slave]"), std::string::npos) << "the stop request took it: " << out;
  EXPECT_FALSE(signal_pending(SIGNAL_INTR)) << "a stop request is no interrupt of the master's";
}

TEST_F(LeftBehindTest, AnAbandonedParallelStartIsStoppedAndTheNextCallRuns) {
  EXPECT_EQ(do_slave_asynch(1, endless_work, 1, argv_), 0);
  testing::internal::CaptureStdout();
  remote_abandon(1);  // the master's own part of the run was interrupted: nobody collects vid 1
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), 41) << "no stray command is left in the slave's PDA";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("invalid task"), std::string::npos) << out;
}

class StalledSlaveTest : public MpThreadsTest {
protected:
  void SetUp() override {}  // each test boots its own fault
  void boot_stalled(const char* at) {
    MachineTest::SetUp();
    owner_set_master();
    boot(std::string("[[fault]]\nkind = \"cpu.stall\"\ncpu = 1\nat = \"") + at + "\"\n", kM64);
    msg_bind_report(&report_);
    remote_bind(&timeout_, nullptr);
    testing::internal::CaptureStdout();
    kav_mp_init();
    boot_output_ = testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    remote_bind(nullptr, nullptr);
    MpThreadsTest::TearDown();
  }
  int64_t timeout_ = 600;  // machine seconds
};

// Each stall point leaves the master a bounded wait, then the time-out line and -204 on every
// call: never a hang, never a panic.
TEST_F(StalledSlaveTest, EveryWaitOnAStalledSlaveTimesOut) {
  for (const char* at : {"launch", "wake_up", "go_home"}) {
    SCOPED_TRACE(at);
    boot_stalled(at);
    testing::internal::CaptureStdout();
    const uint64_t before = machine_seconds();
    const int64_t first = do_launch(1, where_am_i, 1, argv_);
    const uint64_t between = machine_seconds();
    const int64_t second = do_launch(1, where_am_i, 1, argv_);
    const std::string out = testing::internal::GetCapturedStdout();
    // Each call gives up after slave_timeout seconds of the master's machine time, whatever the host.
    EXPECT_NEAR(static_cast<double>(between - before), 600, 1);
    EXPECT_NEAR(static_cast<double>(machine_seconds() - between), 600, 1);
    EXPECT_NE(out.find("master(0) timed out on vid 1 after 600 seconds"), std::string::npos) << out;
    if (std::string(at) == "go_home") {
      EXPECT_EQ(first, 41) << "the function ran; only going home hangs";
    } else {
      EXPECT_EQ(first, KAV_SLAVE_TIMEOUT);
    }
    EXPECT_EQ(second, KAV_SLAVE_TIMEOUT);
    EXPECT_EQ(do_launch(0, where_am_i, 1, argv_), 40) << "the master still runs its own work";
    TearDown();
  }
}

// A slave left behind that never settles: the next call says it waits for it, and the operator's
// interrupt ends that wait at once (the interrupt stays the master's to take).
TEST_F(StalledSlaveTest, TheOperatorsInterruptEndsTheWaitForASlaveLeftBehind) {
  boot_stalled("wake_up");
  testing::internal::CaptureStdout();
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), KAV_SLAVE_TIMEOUT);
  signal_raise(SIGNAL_INTR);
  EXPECT_EQ(do_launch(1, where_am_i, 1, argv_), KAV_INTERRUPTED);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("master(0) waiting for vid 1 to come home\n"), std::string::npos) << out;
  EXPECT_EQ(count(out, "timed out on vid 1"), 1u) << "the second wait ended at the interrupt: " << out;
  EXPECT_TRUE(signal_pending(SIGNAL_INTR));
  signal_deliver();  // no handler installed: dropped
}

}  // namespace
}  // namespace kavtest
