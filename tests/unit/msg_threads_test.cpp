// Messages printed by both processors at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "diag/msg.h"
#include "sim_fixture.h"

namespace {

using MsgThreadsTest = kavtest::MachineTest;

// Two processors printing at once: each message stays whole.
TEST_F(MsgThreadsTest, ConcurrentMessagesNeverInterleave) {
  boot();
  int64_t report = 2;
  msg_bind_report(&report);
  testing::internal::CaptureStdout();
  // Each thread prints 200 lines of 40 copies of its letter; both are host threads and print under
  // the same [CPU 0] tag.
  auto print = [](char c) {
    std::string line(40, c);
    for (int i = 0; i < 200; ++i) msg_printf(0x1001, "%s\n", line);
  };
  std::thread a(print, 'a'), b(print, 'b');
  a.join();
  b.join();
  std::string out = testing::internal::GetCapturedStdout();
  msg_bind_report(nullptr);
  size_t lines = 0, pos = 0;
  // Splits the output on "\n\r"; every piece must be one thread's whole line, so a message broken
  // by the other thread's text fails the check.
  while (pos < out.size()) {
    size_t end = out.find("\n\r", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(pos, end - pos);
    EXPECT_TRUE(line == "[CPU 0] " + std::string(40, 'a') || line == "[CPU 0] " + std::string(40, 'b')) << line;
    pos = end + 2;
    ++lines;
  }
  // 2 threads × 200 lines = 400, so no message was lost.
  EXPECT_EQ(lines, 400u);
}

}  // namespace
