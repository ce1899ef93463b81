// The firmware console on a pipe: line limits, end of input, interrupt characters.
#include <gtest/gtest.h>

#include <string>

#include "interp_fixture.h"
#include "runtime/console.h"
#include "runtime/signals.h"

namespace {

int g_interrupts;

class ConsoleTest : public kavtest::InterpTest {
protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_interrupts = 0;
    signal_install(SIGNAL_INTR, [](int) { ++g_interrupts; });
    console_set_intr_chars("\x03\x1b", 2);
  }
  void TearDown() override {
    console_set_intr_chars("\x03", 1);
    InterpTest::TearDown();
  }
  // Every line until the end of input, with what was printed meanwhile.
  std::string lines() {
    testing::internal::CaptureStdout();
    std::string out;
    char buf[300];
    int n;
    while ((n = console_read_line(buf, sizeof buf)) >= 0) out += "[" + std::string(buf, static_cast<size_t>(n)) + "]";
    printed_ = without_cr(testing::internal::GetCapturedStdout());
    return out;
  }
  std::string printed_;
};

TEST_F(ConsoleTest, LinesEndAtNewlineOrCrLfAndTheLastNeedsNone) {
  console_input("one\ntwo\r\n\nlast");
  EXPECT_EQ(lines(), "[one][two][][last]");
}

TEST_F(ConsoleTest, ALineOf254CharactersIsRefusedWhole) {
  const std::string ok(253, 'a'), long_line(254, 'b'), very_long(10000, 'c');
  console_input(ok + "\n" + long_line + "\nnext\n" + very_long + "\nend");
  EXPECT_EQ(lines(), "[" + ok + "][][next][][end]");
  EXPECT_EQ(printed_,
            "\n*** console line longer than 253 characters ignored\n"
            "\n*** console line longer than 253 characters ignored\n");
}

TEST_F(ConsoleTest, AnInterruptCharacterDropsTheLineTypedBeforeIt) {
  console_input("first\nhalf\x03rest\nesc\x1b\nlast\n");
  EXPECT_EQ(lines(), "[first][rest][][last]");
  EXPECT_EQ(g_interrupts, 1);  // delivered once: the handler disarms itself
}

TEST_F(ConsoleTest, APollFindsAnInterruptInTypeAheadAndDiscardsWhatPrecedesIt) {
  console_input("typed ahead\n\x03kept\n");
  console_poll();
  EXPECT_TRUE(signal_pending(SIGNAL_INTR));
  signal_deliver();
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(lines(), "[kept]");
}

}  // namespace
