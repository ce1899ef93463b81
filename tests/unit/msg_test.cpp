// Message levels against report, the failure banner and LED, the processor tag, the flash log.
#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "diag/msg.h"
#include "runtime/flashlog.h"
#include "runtime/owner.h"
#include "runtime/signals.h"
#include "sim_fixture.h"

namespace {

using MsgTest = kavtest::MachineTest;

// Binds report to the caller's local only for one message and unbinds before returning, so no
// pointer to that local is left behind; the text goes through "%s", so it is printed exactly as
// given.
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
  // The failure banner that precedes a shown error-level message: a carriage return, 64 spaces,
  // then "- ERROR -"; rows mark where it is expected with the BANNER prefix.
  const std::string banner = "\r" + std::string(64, ' ') + "- ERROR -\n\r";  // the console expands tabs
  // Each row pairs a report setting with a message level and gives the exact console text. For
  // example, report 0 shows BASIC and ALWAYS bare, tags USER_ERR with the processor and hides
  // ERROR; report -1 shows only ALWAYS; level 0x4000 shows under report 0x4000 but not under
  // report 1; 0x1005 needs report 5, not 2.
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
    // rfind at position 0 tests for a prefix; substr(6) drops the six marker letters, so
    // "BANNER[CPU 0] m" becomes the banner followed by "[CPU 0] m".
    if (expect.rfind("BANNER", 0) == 0) expect = banner + expect.substr(6);
    EXPECT_EQ(printed(c.report, c.level, "m"), expect) << c.report << " " << c.level;
  }
}

TEST_F(MsgTest, AnErrorTurnsTheLedAmberEvenWhenNotShown) {
  boot();
  // Cleared first, so an error printed earlier in the run cannot already hold the LED at amber.
  msg_clear_error_seen();
  set_led(1);
  EXPECT_EQ(machine->kelt3().led(), 1);
  // Under report 0 an ERROR message prints nothing, yet the next lines show it still turned the
  // LED amber (2) and set the error-seen flag.
  EXPECT_EQ(printed(0, ERROR, "bad\n"), "");
  EXPECT_EQ(machine->kelt3().led(), 2);
  EXPECT_TRUE(msg_error_seen());
  testing::internal::CaptureStdout();
  // Whatever busy(0) prints here is captured and thrown away; only its effect on the LED matters.
  busy(0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(machine->kelt3().led(), 2) << "busy(0) keeps amber after an error";
  msg_clear_error_seen();
  testing::internal::CaptureStdout();
  busy(0);
  // With the flag cleared, busy(0) prints only a carriage return and puts the LED back to green
  // (1).
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r");
  EXPECT_EQ(machine->kelt3().led(), 1);
}

TEST_F(MsgTest, InternalErrorsGoToTheFlashLog) {
  boot();
  // Counted first because boot may already have logged entries.
  size_t before = flash_log_entries().size();
  EXPECT_EQ(printed(2, KAV_ERR | USER_ERR | 1, "internal trouble\n"), "[CPU 0] internal trouble\n\r");
  auto entries = flash_log_entries();
  ASSERT_EQ(entries.size(), before + 1);
  // The logged entry keeps the processor tag but loses the trailing newline.
  EXPECT_EQ(entries.back(), "[CPU 0] internal trouble");
  // Under report 0 a KAV_ERR message at this level is neither printed nor logged.
  printed(0, KAV_ERR | 3, "suppressed\n");
  EXPECT_EQ(flash_log_entries().size(), before + 1) << "a suppressed message is not logged";
}

}  // namespace

namespace {

// The file already holds an entry, so the expected text shows that opening the log keeps it and
// appends after it.
TEST(FlashLog, EntriesAreAppendedWholeOneLineEach) {
  char path[] = "/tmp/kav-flash-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream earlier(path);
    earlier << "an entry of an earlier run\n";
  }
  ASSERT_TRUE(flash_log_open(path));
  EXPECT_EQ(flash_pds_log("two\nlines\n"), 0);
  EXPECT_EQ(flash_pds_log(std::string(200, 'x').c_str()), 0);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The embedded newline became a space, and the 200-character entry was cut to 127 characters
  // plus its newline.
  EXPECT_EQ(text, "an entry of an earlier run\ntwo lines\n" + std::string(127, 'x') + "\n");
  std::remove(path);
}

TEST_F(MsgTest, BufferingHoldsMessagesUntilBuffoff) {
  // A graphics console is required; buffon refuses to buffer otherwise, as
  // BuffonNeedsAGraphicsConsole shows.
  boot("[environment]\nconsole = \"g\"\n");
  int64_t report = 2;
  msg_bind_report(&report);
  testing::internal::CaptureStdout();
  EXPECT_NE(buffon(1, nullptr), 0);
  EXPECT_EQ(gfx_hold, 1);
  msg_printf(1, "first\n");
  msg_printf(0x1001, "second\n");
  // Under report 2 this level is dropped, not held, so buffoff releases only the first two
  // messages.
  msg_printf(3, "suppressed\n");
  EXPECT_EQ(kav_wait(1, nullptr), 0) << "wait returns at once while buffering";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(buffoff(1, nullptr), 0);
  // Released in the order printed, each with the tagging its level would have had unbuffered.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n\r[CPU 0] second\n\r");
  msg_bind_report(nullptr);
}

TEST_F(MsgTest, BuffonNeedsAGraphicsConsole) {
  boot();
  // On the default console buffon returns 0 and leaves gfx_hold clear, so messages print at once.
  EXPECT_EQ(buffon(1, nullptr), 0);
  EXPECT_EQ(gfx_hold, 0);
  testing::internal::CaptureStdout();
  msg_printf(ALWAYS, "shown\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n\r");
}

TEST_F(MsgTest, LedCommand) {
  boot();
  struct Case {
    std::vector<const char*> words;
    int64_t result;
    int led;
  };
  // Rows run in order against one machine: the three accepted values (hex included) set the LED,
  // and the three refused rows print the usage and leave it at 0, the value the third row set.
  const Case cases[] = {
      {{"led", "2"}, 0, 2}, {{"led", "0x1"}, 0, 1}, {{"led", "0"}, 0, 0},
      {{"led", "3"}, 1, 0}, {{"led"}, 1, 0},        {{"led", "-1"}, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    // Terminated with a null pointer, as a command's argv is.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(led(static_cast<int>(c.words.size()), argv.data()), c.result);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.result ? "Usage: led n (0=off, 1=green, 2=amber)\n\r" : "");
    EXPECT_EQ(machine->kelt3().led(), c.led);
  }
}

TEST_F(MsgTest, MessageLogKeepsWhatWasPrinted) {
  boot();
  char* start[] = {const_cast<char*>("msglog_start"), nullptr};
  // The default log is 51200 bytes, as the status line below shows.
  EXPECT_EQ(msglog_start(1, start), 0);
  int64_t report = 2;
  msg_bind_report(&report);
  testing::internal::CaptureStdout();
  msg_printf(0x1001, "logged line\n");
  msg_printf(2, "failure\n");
  msglog_status();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("logged line\n\r"), std::string::npos);
  // Messages taken through the log path print without the processor tag.
  EXPECT_EQ(out.find("[CPU 0] logged"), std::string::npos) << "the log path prints no tag";
  EXPECT_NE(out.find("MsgLog Bufsize = 51200[0xc800] bytes\n\rIn Use = "), std::string::npos);
  EXPECT_NE(out.find("Status = Logging Messages\n\r"), std::string::npos);
  testing::internal::CaptureStdout();
  msglog_dump();
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("*********** START OF MESSAGE LOG ***********\n\rlogged line\n\r\r"), std::string::npos) << out;
  // In the dump the failure keeps its banner ahead of its text.
  EXPECT_NE(out.find("- ERROR -\n\rfailure\n\r************ END OF MESSAGE LOG"), std::string::npos) << out;
  // A log smaller than its reserve keeps nothing and says it overflowed; it never writes past itself.
  char* tiny[] = {const_cast<char*>("msglog_start"), const_cast<char*>("-b"), const_cast<char*>("100"), nullptr};
  // With -b 100 messages still reach the console, but the log keeps none of them: In Use stays 0
  // and the status adds Log Overflow.
  EXPECT_EQ(msglog_start(3, tiny), 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) msg_printf(2, "failure %d\n", i);
  msglog_status();
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("failure 2\n\r"), std::string::npos);
  EXPECT_NE(out.find("In Use = 0[0x0] bytes\n\rStatus = Logging Messages, Log Overflow\n\r"), std::string::npos) << out;
  char* bad[] = {const_cast<char*>("msglog_start"), const_cast<char*>("-x"), nullptr};
  testing::internal::CaptureStdout();
  // An unknown option returns 1 and prints the usage line.
  EXPECT_EQ(msglog_start(2, bad), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage: msglog_start [-b SIZE]\n\r");
  msg_bind_report(nullptr);
}

// busy's progress tick is a poll point: an interrupt pending there is taken (its handler leaves by
// its exception); the end of the work is not one.
TEST_F(MsgTest, BusyTakesAPendingInterrupt) {
  // A local type, so a throw out of busy can come only from the handler installed below.
  struct Interrupted {};
  boot();
  owner_set_master();
  signal_install(SIGNAL_INTR, [](int) { throw Interrupted{}; });
  signal_raise(SIGNAL_INTR);
  testing::internal::CaptureStdout();
  // busy(0) leaves the pending interrupt untouched; busy(1) takes it once through the handler's
  // throw, which clears it, so the next busy(1) returns normally.
  EXPECT_NO_THROW(busy(0));
  EXPECT_TRUE(signal_pending(SIGNAL_INTR));
  EXPECT_THROW(busy(1), Interrupted);
  EXPECT_FALSE(signal_pending(SIGNAL_INTR));
  EXPECT_NO_THROW(busy(1)) << "taken once";
  testing::internal::GetCapturedStdout();
  // The handler is removed so later tests do not throw out of their poll points.
  signal_install(SIGNAL_INTR, nullptr);
}

}  // namespace
