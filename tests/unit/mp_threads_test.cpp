// The slave under KAV on CPU 1's own thread: launched at start-up through its launch block, it
// runs what the master posts in its PDA and answers an interrupt of its work without the master's
// interpreter. The master's side of each exchange is written out here, bounded on the machine
// clock.
#include <gtest/gtest.h>

#include "diag/msg.h"
#include "mp/mp.h"
#include "mp/sets.h"
#include "processor_fixture.h"
#include "runtime/owner.h"

namespace kavtest {
namespace {

int64_t where_am_i(int, char**) { return 40 + cpuid(); }
int64_t interrupted_work(int, char**) {
  stop_request_set();  // as the slave's poll point does while the operator's interrupt is pending
  return 5;
}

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
  // Posts a command and waits until the slave answers; its status then.
  int64_t post(int64_t cmd) {
    kav_pda_t& p = kav_pda(1);
    p.cmd.store(cmd, std::memory_order_release);
    p.status.store(ST_PENDING, std::memory_order_release);
    EXPECT_TRUE(wait_for([&] { return p.status.load(std::memory_order_acquire) != ST_PENDING; }))
        << "the slave never answered";
    return p.status.load(std::memory_order_acquire);
  }
  // One remote call as the master makes it: wake up, run, go home.
  int64_t call(MpFn fn, int64_t* status) {
    kav_pda_t& p = kav_pda(1);
    EXPECT_EQ(post(CMD_WAKE_UP), ST_DONE);
    p.fn.store(fn, std::memory_order_release);
    p.argc.store(1, std::memory_order_release);
    p.argv.store(argv_, std::memory_order_release);
    *status = post(CMD_EXEC_FN);
    const int64_t rc = p.retval.load(std::memory_order_acquire);
    EXPECT_EQ(post(CMD_GO_HOME), ST_DONE);
    return rc;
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

TEST_F(MpThreadsTest, APostedFunctionRunsOnTheSlave) {
  int64_t status = 0;
  EXPECT_EQ(call(where_am_i, &status), 41);
  EXPECT_EQ(status, ST_DONE);
  EXPECT_EQ(call(where_am_i, &status), 41);  // and again: the slave is back in its loop
}

TEST_F(MpThreadsTest, AnInterruptedFunctionIsReportedAndTheSlaveStaysUsable) {
  kav_pda_t& p = kav_pda(1);
  EXPECT_EQ(post(CMD_WAKE_UP), ST_DONE);
  p.fn.store(interrupted_work, std::memory_order_release);
  p.argc.store(1, std::memory_order_release);
  p.argv.store(argv_, std::memory_order_release);
  testing::internal::CaptureStdout();
  EXPECT_EQ(post(CMD_EXEC_FN), ST_INTERRUPTED);
  EXPECT_EQ(post(CMD_GO_HOME), ST_DONE);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n\r--> slave interrupted, ACK and abort!\n\r"), std::string::npos) << out;
  EXPECT_TRUE(set_has(global_info().waiting_set.load(), 1));
  int64_t status = 0;
  EXPECT_EQ(call(where_am_i, &status), 41);
  EXPECT_EQ(status, ST_DONE);
}

}  // namespace
}  // namespace kavtest
