// The firmware console on a pipe: line limits, end of input, interrupt characters.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "interp_fixture.h"
#include "runtime/console.h"
#include "runtime/signals.h"

namespace {

int g_interrupts;

// Whether the host's SIGINT was already held while the dynamic initialisers ran, as early as any
// ordinary code of the process: a Ctrl-C then must not end it.
const bool g_sigint_held_at_start = [] {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) == 1;
}();

TEST(HostSignals, SigintIsHeldBeforeTheDynamicInitialisersRun) { EXPECT_TRUE(g_sigint_held_at_start); }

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
    if (file_fd_ >= 0) close(file_fd_);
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
  // The console's whole input from now on, read from a file.
  void console_file(const std::string& text) {
    char name[] = "/tmp/kav-console-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    unlink(name);
    lseek(fd, 0, SEEK_SET);
    if (file_fd_ >= 0) close(file_fd_);
    file_fd_ = fd;
    console_use_input(fd);
  }
  std::string printed_;
  int file_fd_ = -1;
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

// The read-ahead holds 4096 bytes; an interrupt character queued after more than that is still
// found, from a pipe as from a file, and nothing queued is lost when there is none.
TEST_F(ConsoleTest, APollFindsAnInterruptBeyondAFullReadAhead) {
  std::string lines_700;
  for (int i = 0; i < 700; ++i) lines_700 += "print " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string input;
    bool interrupted;
  };
  const Case cases[] = {
      {"a long line", std::string(4100, '#') + "\n\x03kept\n", true},
      {"many lines", lines_700 + "\x03kept\n", true},
      {"no interrupt", lines_700 + "kept\n", false},
  };
  for (const bool from_file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (from_file ? " from a file" : " from a pipe"));
      g_interrupts = 0;
      signal_install(SIGNAL_INTR, [](int) { ++g_interrupts; });
      if (from_file) console_file(c.input);
      else console_input(c.input);
      console_poll();
      console_poll();  // looking again finds nothing more
      signal_deliver();
      EXPECT_EQ(g_interrupts, c.interrupted ? 1 : 0);
      std::string want = "[kept]";
      if (!c.interrupted) {
        want.clear();
        for (int i = 0; i < 700; ++i) want += "[print " + std::to_string(i) + "]";
        want += "[kept]";
      }
      EXPECT_EQ(lines(), want);
    }
  }
}

}  // namespace
