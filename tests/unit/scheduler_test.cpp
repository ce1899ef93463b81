// The baton and the machine clock's events: who runs when is decided by machine time alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock.h"
#include "sim/scheduler.h"

namespace {

constexpr uint64_t Q = 10;

// Runs one body per processor on its own thread, CPU 0 holding the baton first; each body
// records what it does (only the baton holder runs, so the log needs no lock of its own).
struct TwoCpus {
  sim::Scheduler sched{2, Q};
  std::string log;
  void note(unsigned cpu, const std::string& what, uint64_t t) {
    log += std::to_string(cpu) + ":" + what + "@" + std::to_string(t) + " ";
  }
  void go(const std::function<void()>& cpu0, const std::function<void()>& cpu1) {
    sched.start(0);
    std::thread other([&] {
      if (sched.enter(1)) cpu1();
      sched.leave(1);
    });
    cpu0();
    sched.leave(0);
    other.join();
  }
};

TEST(SchedulerTest, WaitsRunInTheOrderOfTheirEnds) {
  TwoCpus r;
  r.go(
      [&] {
        for (uint64_t t = 30; t <= 90; t += 30) {
          ASSERT_TRUE(r.sched.wait(0, t));
          r.note(0, "w", t);
        }
      },
      [&] {
        for (uint64_t t = 20; t <= 80; t += 20) {
          ASSERT_TRUE(r.sched.wait(1, t));
          r.note(1, "w", t);
        }
      });
  // Equal ends (60) go to the lower number.
  EXPECT_EQ(r.log, "1:w@20 0:w@30 1:w@40 0:w@60 1:w@60 1:w@80 0:w@90 ");
}

TEST(SchedulerTest, ASliceEndsAQuantumPastTheEarliestOtherProcessor) {
  TwoCpus r;
  r.go(
      [&] {
        // CPU 1 is ready at 0 from power-on: CPU 0's slice ends at Q.
        EXPECT_FALSE(r.sched.slice_over(Q - 1));
        EXPECT_TRUE(r.sched.slice_over(Q));
        ASSERT_TRUE(r.sched.yield(0, Q));
        r.note(0, "back", Q);
        ASSERT_TRUE(r.sched.wait(0, 100));
        r.note(0, "w", 100);
      },
      [&] {
        r.note(1, "run", 0);
        // CPU 0 is ready at Q: this slice ends at 2Q.
        EXPECT_FALSE(r.sched.slice_over(2 * Q - 1));
        EXPECT_TRUE(r.sched.slice_over(2 * Q));
        ASSERT_TRUE(r.sched.wait(1, 50));
        r.note(1, "w", 50);
        // Alone with a processor waiting until 100: it may run until 110.
        EXPECT_FALSE(r.sched.slice_over(100 + Q - 1));
        EXPECT_TRUE(r.sched.slice_over(100 + Q));
      });
  EXPECT_EQ(r.log, "1:run@0 0:back@10 1:w@50 0:w@100 ");
}

TEST(SchedulerTest, AnIdleProcessorHoldsNobodyBackAndTakesUpItsWakersTime) {
  TwoCpus r;
  r.go(
      [&] {
        ASSERT_TRUE(r.sched.wait(0, 5));  // CPU 1 runs and idles
        r.note(0, "w", 5);
        EXPECT_FALSE(r.sched.slice_over(1'000'000)) << "an idle processor ends nobody's slice";
        ASSERT_TRUE(r.sched.wait(0, 1000));  // nobody else can run: time jumps
        r.note(0, "w", 1000);
        r.sched.wake_idle(1000);
        EXPECT_TRUE(r.sched.slice_over(1000 + Q)) << "the woken processor is ready at 1000";
        ASSERT_TRUE(r.sched.wait(0, 2000));
        r.note(0, "w", 2000);
      },
      [&] {
        const uint64_t resume = r.sched.idle(1, 3);
        r.note(1, "woken", resume);
        ASSERT_TRUE(r.sched.wait(1, resume + 500));
        r.note(1, "w", resume + 500);
      });
  EXPECT_EQ(r.log, "0:w@5 0:w@1000 1:woken@1000 1:w@1500 0:w@2000 ");
}

TEST(SchedulerTest, AProcessorOutsideTheMachineHoldsTheOthersToAQuantumPastIt) {
  TwoCpus r;
  r.go(
      [&] {
        r.sched.leave_machine(0, 100);  // reading the console
        // However long the host takes, CPU 1 runs up to 100 + Q and no further.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(r.sched.return_to_machine(0, 100));
        r.note(0, "back", 100);
        ASSERT_TRUE(r.sched.wait(0, 200));
        r.note(0, "w", 200);
      },
      [&] {
        for (uint64_t t = 40; t <= 200; t += 40) {
          ASSERT_TRUE(r.sched.wait(1, t));
          r.note(1, "w", t);
        }
      });
  EXPECT_EQ(r.log, "1:w@40 1:w@80 0:back@100 1:w@120 1:w@160 0:w@200 1:w@200 ");
}

TEST(SchedulerTest, AParkedProcessorHoldsNobodyBackAndReturnsAtTheStop) {
  TwoCpus r;
  r.go(
      [&] {
        ASSERT_TRUE(r.sched.wait(0, 1));  // CPU 1 parks
        ASSERT_TRUE(r.sched.wait(0, 3'600'000'000ull));
        r.note(0, "w", 3'600'000'000ull);
        r.sched.stop();
        EXPECT_FALSE(r.sched.wait(0, 3'600'000'001ull)) << "a stopped machine hands nothing on";
      },
      [&] {
        r.sched.park(1);
        r.note(1, "stopped", 0);
      });
  EXPECT_EQ(r.log, "0:w@3600000000 1:stopped@0 ");
}

// Devices' timed behaviour: in time order, equal times in the order scheduled, never early.
TEST(ClockTest, EventsRunInTimeOrderOnceTimeReachesThem) {
  sim::Clock clock;
  std::vector<std::string> ran;
  const auto note = [&](const char* name) { return [&ran, name](uint64_t at) { ran.push_back(name + std::to_string(at)); }; };
  clock.schedule(300, note("c"));
  clock.schedule(100, note("a"));
  const sim::Clock::EventId gone = clock.schedule(200, note("x"));
  clock.schedule(100, [&](uint64_t at) {
    ran.push_back("b" + std::to_string(at));
    clock.schedule(at + 50, note("d"));  // an event may schedule another, due at once if time allows
  });
  clock.cancel(gone);
  clock.set_ns(99);
  EXPECT_FALSE(clock.event_due());
  clock.run_events();
  EXPECT_TRUE(ran.empty());
  clock.set_ns(250);
  EXPECT_TRUE(clock.event_due());
  clock.run_events();
  EXPECT_EQ(ran, (std::vector<std::string>{"a100", "b100", "d150"}));
  EXPECT_EQ(clock.pending_events(), 1u);
}

TEST(ClockTest, DeviceTimeNeverGoesBackwards) {
  sim::Clock clock;
  clock.set_ns(500);
  EXPECT_EQ(clock.now_ns(), 500u);
  clock.set_ns(400);  // a processor a little behind the one that came before it
  EXPECT_EQ(clock.now_ns(), 500u);
  clock.set_ns(700);
  EXPECT_EQ(clock.now_us(), 0u);
  EXPECT_EQ(clock.now_ns(), 700u);
}

}  // namespace
