// The input sources: the embedded script in chunks, sourced files, then the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "interp/input.h"
#include "interp/parser.h"
#include "interp_fixture.h"

namespace {

// Adds to the interpreter fixture temporary files for `source`, a way to run `source` with an
// argument list, and a drain of `input_fill`, so each test can check which texts reach the parser
// and what was printed meanwhile.
class InputTest : public kavtest::InterpTest {
protected:
  void TearDown() override {
    // Removes every file that file() created, even when the test failed, before the base fixture
    // shuts the interpreter down.
    for (const std::string& f : files_) std::remove(f.c_str());
    InterpTest::TearDown();
  }
  // Writes `content` to a new temporary file and returns its path; EXPECT rather than ASSERT is
  // used because gtest's ASSERT macros only work in functions that return void.
  std::string file(const std::string& content) {
    char name[] = "/tmp/kav-input-XXXXXX";
    // mkstemp replaces the XXXXXX in `name` in place and creates the file, so the returned string
    // is the real path.
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    files_.push_back(name);
    return name;
  }
  // Runs do_source as the command dispatcher would: `words` is taken by value so its strings can
  // lend non-const char pointers, argv ends in a null, and argc counts only the words.
  int64_t source(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return do_source(static_cast<int>(words.size()), argv.data());
  }
  // The texts input_fill loads until the console's end of input.
  std::vector<std::string> loads() {
    std::vector<std::string> out;
    // Stdout is captured across the whole drain, so printed_ collects the prompts and messages
    // printed between loads. Each load is copied by fill_len, so its text need not be
    // NUL-terminated.
    testing::internal::CaptureStdout();
    while (input_fill(ps_) >= 0) out.emplace_back(ps_.input.line_buf, static_cast<size_t>(ps_.input.fill_len));
    printed_ = without_cr(testing::internal::GetCapturedStdout());
    return out;
  }
  std::string printed_;

private:
  std::vector<std::string> files_;
};

using Loads = std::vector<std::string>;

// 255 characters fit in one chunk; 256 come back as 255 and then the single last character.
TEST_F(InputTest, TheScriptIsFedInChunksOf255Characters) {
  const std::string s255(255, 'a'), s256(256, 'b');
  input_set_script(ps_.input, s255.c_str());
  EXPECT_EQ(loads(), Loads{s255});
  input_set_script(ps_.input, s256.c_str());
  EXPECT_EQ(loads(), (Loads{std::string(255, 'b'), "b"}));
}

// 250 blanks put '$' at offset 250 and "abcd" at offsets 251 to 254, the end of the first
// 255-character chunk, so "efghij" arrives in the next chunk. The runner does nothing, so finding
// the whole name comes from parsing alone.
TEST_F(InputTest, AWordAcrossAChunkBoundaryIsOneToken) {
  parser_set_runner(ps_, [](parse_node*) {});
  const std::string script = std::string(250, ' ') + "$abcdefghij = 1\n";
  run_script(script);
  EXPECT_NE(findsym("abcdefghij"), nullptr);
}

// The console text is queued first, yet it is loaded only after both file lines. The file's last
// line has no newline and is loaded as "two\n".
TEST_F(InputTest, SourcedLinesComeBeforeTheConsoleAndTheLastLineGetsItsNewline) {
  console_input("console\n");
  ASSERT_EQ(source({"source", "-f", file("one\ntwo")}), 0);
  EXPECT_TRUE(input_sourcing(ps_.input));
  EXPECT_EQ(loads(), (Loads{"one\n", "two\n", "console\n"}));
  EXPECT_EQ(printed_, "kav>> kav>> ");
  EXPECT_FALSE(input_sourcing(ps_.input));
}

// Four refusals, each returning 1 with a message: no option, a wrong option, a path that does not
// exist and a directory; none leaves sourcing on.
TEST_F(InputTest, SourceNeedsTheOptionAndAFileItCanOpen) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(source({"source", file("x\n")}), 1);
  EXPECT_EQ(source({"source", "-g", file("x\n")}), 1);
  EXPECT_EQ(source({"source", "-f", "/nonexistent/kav"}), 1);
  EXPECT_EQ(source({"source", "-f", "/tmp"}), 1);
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStdout()),
            "[CPU 0] usage: source -f FILESPEC\n[CPU 0] usage: source -f FILESPEC\n"
            "[CPU 0] can't open /nonexistent/kav\n[CPU 0] can't open /tmp\n");
  EXPECT_FALSE(input_sourcing(ps_.input));
}

// After the first load "a2" is still unread, so the second source warns, and only the new file's
// line is loaded afterwards.
TEST_F(InputTest, ASecondSourceReplacesTheFirstAndWarnsWhenItWasHalfRead) {
  ASSERT_EQ(source({"source", "-f", file("a1\na2\n")}), 0);
  testing::internal::CaptureStdout();
  input_fill(ps_);  // a1 (the whole file is in the read buffer now)
  EXPECT_EQ(source({"source", "-f", file("b1\n")}), 0);
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStdout()),
            "[CPU 0] WARNING: sourcing a new file before the end of old\n");
  EXPECT_EQ(loads(), Loads{"b1\n"});
}

TEST_F(InputTest, ALineLongerThan255CharactersIsRefusedWithItsStatement) {
  const std::string ok(255, 'k');
  ASSERT_EQ(source({"source", "-f", file(ok + "\n" + std::string(256, 'l') + "\nafter\n")}), 0);
  // The 255-character line plus its newline is accepted; the 256-character one is loaded as a bare
  // "\n", which ends its statement, and sets badflag; "after" is read as usual.
  ps_.badflag = 0;
  EXPECT_EQ(loads(), (Loads{ok + "\n", "\n", "after\n"}));
  EXPECT_EQ(ps_.badflag, 1);
  EXPECT_EQ(printed_, "source: line longer than 255 characters ignored\nkav>> ");
}

// The file's text is abandoned: the input ends for the parse in progress, and the console comes
// next once a new parse has begun.
TEST_F(InputTest, BinaryDataEndsTheSourcing) {
  console_input("console\n");
  // The literal is split after \x7f so the hex escape cannot swallow the E, and the explicit
  // length keeps the embedded NULs; 19 bytes end at "more", leaving out its newline.
  ASSERT_EQ(source({"source", "-f", file(std::string("\x7f" "ELF\x02\x01\x01\0\0\0junk\nmore\n", 19))}), 0);
  ps_.badflag = 0;
  EXPECT_EQ(loads(), Loads{});
  EXPECT_EQ(ps_.badflag, 1);
  EXPECT_EQ(printed_, "source: binary data in the file, sourcing stopped\n");
  EXPECT_FALSE(input_sourcing(ps_.input));
  EXPECT_TRUE(input_abandoned(ps_.input));
  EXPECT_EQ(loads(), Loads{});  // until the parse ends
  // Clearing the flag stands for a new parse beginning, which lets the queued console line
  // through.
  input_clear_abandoned(ps_.input);
  EXPECT_EQ(loads(), Loads{"console\n"});
}

TEST_F(InputTest, TheConsolePromptFollowsOpenBlocks) {
  parser_set_runner(ps_, [](parse_node*) {});
  // Traced per line: "{" gets kav>>, the next three lines get more>> because the brace is still
  // open, "if (1) $y = 2" gets kav>>, "fi" gets more>>, and the final kav>> is printed for the end
  // of input.
  console_input("{\nwhile (1)\n$x = 1\n}\nif (1) $y = 2\nfi\n");
  EXPECT_EQ(run_script(""), "kav>> more>> more>> more>> kav>> more>> kav>> ");
}

}  // namespace
