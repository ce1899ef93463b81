// Message levels against report, the failure banner and LED, the processor tag, the flash log.
#include <gtest/gtest.h>

#include "diag/msg.h"
#include "runtime/flashlog.h"
#include "sim_fixture.h"

namespace {

using MsgTest = kavtest::MachineTest;

std::string printed(int64_t report, int32_t level, const char* text) {
  msg_bind_report(&report);
  testing::internal::CaptureStdout();
  msg_printf(level, "%s", text);
  std::string out = testing::internal::GetCapturedStdout();
  msg_bind_report(nullptr);
  return out;
}

TEST_F(MsgTest, LevelsAgainstReport) {
  boot();
  struct Case {
    int64_t report;
    int32_t level;
    const char* expect;
  };
  const std::string banner = "\r" + std::string(64, ' ') + "- ERROR -\n\r";  // the console expands tabs
  const Case cases[] = {
      {0, BASIC, "m"},
      {0, USER_ERR, "[CPU 0] m"},
      {0, ALWAYS, "m"},
      {0, ERROR, ""},
      {-1, BASIC, ""},
      {-1, ALWAYS, "m"},
      {1, 0x4000, ""},
      {0x4000, 0x4000, "m"},
      {1, SUM, "m"},
      {1, DETAIL, ""},
      {2, 0x1002, "BANNER[CPU 0] m"},
      {2, 0x1005, ""},
      {5, 0x1005, "[CPU 0] m"},
  };
  for (const Case& c : cases) {
    std::string expect = c.expect;
    if (expect.rfind("BANNER", 0) == 0) expect = banner + expect.substr(6);
    EXPECT_EQ(printed(c.report, c.level, "m"), expect) << c.report << " " << c.level;
  }
}

TEST_F(MsgTest, AnErrorTurnsTheLedAmberEvenWhenNotShown) {
  boot();
  msg_clear_error_seen();
  set_led(1);
  EXPECT_EQ(machine->kelt3().led(), 1);
  EXPECT_EQ(printed(0, ERROR, "bad\n"), "");
  EXPECT_EQ(machine->kelt3().led(), 2);
  EXPECT_TRUE(msg_error_seen());
  testing::internal::CaptureStdout();
  busy(0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(machine->kelt3().led(), 2) << "busy(0) keeps amber after an error";
  msg_clear_error_seen();
  testing::internal::CaptureStdout();
  busy(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r");
  EXPECT_EQ(machine->kelt3().led(), 1);
}

TEST_F(MsgTest, InternalErrorsGoToTheFlashLog) {
  boot();
  size_t before = flash_log_entries().size();
  EXPECT_EQ(printed(2, KAV_ERR | USER_ERR | 1, "internal trouble\n"), "[CPU 0] internal trouble\n\r");
  auto entries = flash_log_entries();
  ASSERT_EQ(entries.size(), before + 1);
  EXPECT_EQ(entries.back(), "[CPU 0] internal trouble");
  printed(0, KAV_ERR | 3, "suppressed\n");
  EXPECT_EQ(flash_log_entries().size(), before + 1) << "a suppressed message is not logged";
}

}  // namespace
