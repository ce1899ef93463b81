// The operator's interrupt while KAV code runs on CPU 1: the slave's poll points leave the
// signal to the master and only set CPU 1's stop request; the handler runs on the master, at the
// master's next poll point. (Run under the thread sanitizer with the other threaded tests.)
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "machine/machine.h"
#include "processor_fixture.h"
#include "runtime/owner.h"
#include "runtime/signals.h"

namespace kavtest {
namespace {

std::atomic<int> g_handled;
std::atomic<bool> g_handled_on_master;
bool g_cpu1_saw_stop;

void record(int) {
  g_handled_on_master.store(owner_is_master());
  g_handled.fetch_add(1);
}

class InterruptOnSlave : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    boot();
    owner_set_master();
    machine::set_poll_hook(rt_poll_now);
    signal_install(SIGNAL_INTR, record);
    g_handled = 0;
  }
  void TearDown() override {
    signal_install(SIGNAL_INTR, nullptr);
    machine::set_poll_hook(nullptr);
    signal_deliver();  // nothing left pending for the next test
    MachineTest::TearDown();
  }
};

TEST_F(InterruptOnSlave, ALongWaitOnCpu1LeavesTheInterruptToTheMaster) {
  signal_raise(SIGNAL_INTR);
  on_cpu1([] {
    stop_request_clear();
    us_delay(300'000);  // long enough to pass its poll points
    g_cpu1_saw_stop = stop_requested();
    stop_request_clear();
  });
  EXPECT_TRUE(g_cpu1_saw_stop);
  EXPECT_EQ(g_handled.load(), 0) << "the handler ran on CPU 1";
  EXPECT_TRUE(signal_pending(SIGNAL_INTR));
  rt_poll_now();  // the master's poll point
  EXPECT_EQ(g_handled.load(), 1);
  EXPECT_TRUE(g_handled_on_master.load());
  EXPECT_FALSE(stop_requested()) << "the master has no stop request of its own";
}

}  // namespace
}  // namespace kavtest
