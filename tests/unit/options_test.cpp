// The option scanner and collector, the number syntax and address ranges, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "diag/msg.h"
#include "interp/options.h"
#include "runtime/numbers.h"
#include "sim_fixture.h"

namespace {

// A command line whose words can be cut in place, with the null entry after the last.
class Words {
public:
  // Each word is copied with its terminating null into a vector of its own, so the scanner and
  // collector can cut or rewrite characters in place without touching the literals. The pointers
  // are taken in a second loop, once store_ holds every word.
  Words(std::initializer_list<const char*> words) {
    for (const char* w : words) store_.emplace_back(w, w + std::strlen(w) + 1);
    for (auto& w : store_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  // The trailing null entry is not counted: {"cmd", "-ab"} fills argv_ with three entries, so argc
  // is 2.
  int argc() const { return static_cast<int>(argv_.size()) - 1; }
  char** argv() { return argv_.data(); }

private:
  // store_ owns the characters and argv_ points into it, so anything that keeps a pointer into the
  // words must not outlive this object.
  std::vector<std::vector<char>> store_;
  std::vector<char*> argv_;
};

class OptionsTest : public kavtest::MachineTest {
protected:
  // Every test starts from a booted machine. The diagnostics it prints carry the "[CPU 0]" prefix
  // that the expected strings show.
  void SetUp() override {
    MachineTest::SetUp();
    boot();
  }
  // Runs f and returns what it printed.
  template <typename F>
  std::string output(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    // Carriage returns are dropped so the expected text can be written with "\n" alone.
    std::erase(out, '\r');
    return out;
  }
};

// The scanner's answers, in order, until the end of the options: a letter, or its argument
// after "=".
std::string scan(Words& w, const char* opts) {
  // The global scanner state is reset before each scan. Without the reset, a case would continue
  // from the index the previous case stopped at.
  kav_opt = getopt_state{};
  std::string seen;
  // An error answer is appended as its character, which the cases show as '?', and its optarg is
  // not shown. OPT_DBLDASH ends the loop as "--".
  for (int c; (c = kav_getopt(w.argc(), w.argv(), opts)) != OPT_END;) {
    if (!seen.empty()) seen += " ";
    if (c == OPT_DBLDASH) {
      seen += "--";
      break;
    }
    seen += static_cast<char>(c);
    if (c != OPT_ERROR && kav_opt.optarg) seen += std::string("=") + kav_opt.optarg;
  }
  // The final index tells where operands begin. For example, "-a -v 1 -b word -a" with "abv:"
  // stops at "word", so the scan gives "a v=1 b @5".
  return seen + " @" + std::to_string(kav_opt.optind);
}

TEST_F(OptionsTest, ScannerCases) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* opts;
    const char* seen;  // answers, then "@" and the index of the first operand
  };
  // A lone "-" or a non-option word stops scanning at index 1 with no answers. "--" is consumed,
  // so the index passes it. An unknown letter inside a group gives '?' after the letters before
  // it. ':' itself is refused even though it appears in opts. A missing argument at the end gives
  // '?' with the index past the word.
  const Case cases[] = {
      {{"cmd", "-ab"}, "ab", "a b @2"},
      {{"cmd", "-vx"}, "v:", "v=x @2"},
      {{"cmd", "-v", "x", "rest"}, "v:", "v=x @3"},
      {{"cmd", "-a", "-v", "1", "-b", "word", "-a"}, "abv:", "a v=1 b @5"},
      {{"cmd", "-", "-a"}, "a", " @1"},
      {{"cmd", "word", "-a"}, "a", " @1"},
      {{"cmd", "--", "-a"}, "a", "-- @2"},
      {{"cmd", "-a", "--", "-a"}, "a", "a -- @3"},
      {{"cmd", "-az"}, "a", "a ? @2"},
      {{"cmd", "-:"}, "a:", "? @2"},
      {{"cmd", "-a", "-s"}, "as:", "a ? @3"},
  };
  for (const Case& c : cases) {
    Words w(c.words);
    std::string seen;
    // The output is captured so the error cases print nothing into the test log. The second word
    // identifies which case failed.
    output([&] { seen = scan(w, c.opts); });
    EXPECT_EQ(seen, c.seen) << *(c.words.begin() + 1) << " with " << c.opts;
  }
}

TEST_F(OptionsTest, ScannerErrorsNameTheCommandAndTheLetter) {
  Words illegal({"frob", "-q"});
  // An illegal letter and a missing argument are reported in two different formats, but both name
  // the command and the letter.
  EXPECT_EQ(output([&] { scan(illegal, "ab"); }), "[CPU 0] kav_getopt, frob:1:Illegal option -- q\n");
  Words missing({"frob", "-s"});
  EXPECT_EQ(output([&] { scan(missing, "s:"); }), "[CPU 0] frob: uxlibc:2:Option `s' requires an argument\n");
  Words quiet({"frob", "-q"});
  // The state is reset by hand here because scan() would reset opterr again. With opterr at 0, the
  // error is still returned but nothing is printed.
  kav_opt = getopt_state{};
  kav_opt.opterr = 0;
  EXPECT_EQ(output([&] { EXPECT_EQ(kav_getopt(quiet.argc(), quiet.argv(), "ab"), OPT_ERROR); }), "");
}

struct Collected {
  int result;
  std::string options;  // "s:a,b t:" for each option its letter and values
  int operand;          // optind afterwards
  std::string printed;
};

class CollectTest : public OptionsTest {
protected:
  // The option list's values point into the words, which stay until the next collect.
  Collected collect(std::initializer_list<const char*> words, const char* opts) {
    // The words live in the fixture rather than in a local, which is what lets a test read list_
    // after collect has returned.
    words_.emplace(words);
    Words& w = *words_;
    Collected c{};
    c.printed = output([&] { c.result = get_options(w.argc(), w.argv(), opts, &list_); });
    // Options are rendered only when the result is 0, so every failing case expects an empty
    // string whatever list_ holds.
    for (int i = 0; c.result == 0 && i < list_.count; ++i) {
      const option_rec& r = list_.options[i];
      if (i) c.options += " ";
      c.options += static_cast<char>(r.letter);
      c.options += ":";
      // Values are joined with commas, so "-sa, b" split at the comma and space shows as "s:a,b".
      // A letter that takes no argument, such as -l, shows as "l:".
      for (int v = 0; v < r.count; ++v) c.options += std::string(v ? "," : "") + r.values[v];
    }
    // optind is read from the global scanner state after get_options returns, so it reflects how
    // far the collector scanned.
    c.operand = kav_opt.optind;
    return c;
  }
  optlist list_{};
  std::optional<Words> words_;
};

TEST_F(CollectTest, OptionListCases) {
  struct Case {
    std::initializer_list<const char*> words;
    const char* opts;
    int result;
    const char* options;
    int operand;
  };
  // A letter is accepted as many times as it appears in opts: "v:s:v:" allows two -v, but "s:"
  // refuses a second -s and "ab" refuses a second -a with OPTERR_TOO_MANY_OPTIONS. "--" stops
  // collection and comes back as the result. Scan errors come back as OPT_ERROR. A value made only
  // of separators gives OPTERR_NO_VALUE.
  const Case cases[] = {
      {{"cmd", "-s", "a,b", "c"}, "s:", 0, "s:a,b", 3},
      {{"cmd", "-s", "a,b,c"}, "s:", 0, "s:a,b,c", 3},
      {{"cmd", "-sa, b"}, "s:", 0, "s:a,b", 2},
      {{"cmd", "-l", "-t", "all"}, "lk:t:", 0, "l: t:all", 4},
      {{"cmd", "-v", "1", "-s", "x", "-v", "2"}, "v:s:v:", 0, "v:1 s:x v:2", 7},
      {{"cmd", "word"}, "ab", 0, "", 1},
      {{"cmd", "--", "-s", "x"}, "s:", OPT_DBLDASH, "", 2},
      {{"cmd", "-s"}, "s:", OPT_ERROR, "", 2},
      {{"cmd", "-q"}, "s:", OPT_ERROR, "", 2},
      {{"cmd", "-s", "a", "-s", "b"}, "s:", OPTERR_TOO_MANY_OPTIONS, "", 5},
      {{"cmd", "-ab", "-a"}, "ab", OPTERR_TOO_MANY_OPTIONS, "", 3},
      {{"cmd", "-s", ","}, "s:", OPTERR_NO_VALUE, "", 3},
  };
  for (const Case& c : cases) {
    const Collected got = collect(c.words, c.opts);
    EXPECT_EQ(got.result, c.result) << *(c.words.begin() + 1) << " with " << c.opts;
    EXPECT_EQ(got.options, c.options) << *(c.words.begin() + 1) << " with " << c.opts;
    EXPECT_EQ(got.operand, c.operand) << *(c.words.begin() + 1) << " with " << c.opts;
  }
}

TEST_F(CollectTest, ALetterGivenTwiceCountsTwiceAgainstTheOptionsAccepted) {
  const Collected c = collect({"frob", "-s", "a", "-s", "b"}, "s:");
  // The limit in the message is 1, the number of times 's' appears in "s:", and the code returned
  // is -3.
  EXPECT_EQ(c.result, -3);
  EXPECT_EQ(c.printed, "[CPU 0] frob: too many options (> 1)\n");
}

// A record holds up to 29 values followed by a null entry. A 30th value is refused with -4, and
// the message reports the count 30.
TEST_F(CollectTest, TwentyNineValuesAreTakenAndAThirtiethIsRefused) {
  std::string values = "v1";
  for (int i = 2; i <= 29; ++i) values += ",v" + std::to_string(i);
  Collected c = collect({"frob", "-s", values.c_str()}, "s:");
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(list_.options[0].count, 29);
  EXPECT_STREQ(list_.options[0].values[28], "v29");
  EXPECT_EQ(list_.options[0].values[29], nullptr);
  values += ",v30";
  c = collect({"frob", "-s", values.c_str()}, "s:");
  EXPECT_EQ(c.result, -4);
  EXPECT_EQ(c.printed, "[CPU 0] _get_arglist: '-s' opt--too many args (30)\n");
}

TEST_F(CollectTest, LettersAreKeptInOrderAndFoundFirstFirst) {
  ASSERT_EQ(collect({"cmd", "-v", "1", "-s", "x", "-v", "2"}, "v:s:v:").result, 0);
  // max is the number of letters in opts (three for "v:s:v:") and count is the number actually
  // given. letters records the given letters in order. optlist_find returns the first index, so
  // the repeated 'v' is found at 0, and an absent letter gives -1.
  EXPECT_EQ(list_.count, 3);
  EXPECT_EQ(list_.max, 3);
  EXPECT_STREQ(list_.letters, "vsv");
  EXPECT_EQ(optlist_find('v', list_.letters), 0);
  EXPECT_EQ(optlist_find('s', list_.letters), 1);
  EXPECT_EQ(optlist_find('q', list_.letters), -1);
}

TEST_F(OptionsTest, CollectorRefusesAMissingListOrCount) {
  Words w({"frob"});
  int r = 0;
  // A null list is refused with a message naming the command. A zero argc and a null record are
  // refused with their own codes.
  EXPECT_EQ(output([&] { r = get_options(w.argc(), w.argv(), "a", nullptr); }),
            "?? _get_options (via frob): NULL optlist ptr\n");
  EXPECT_EQ(r, OPTERR_NULL_LIST);
  optlist list;
  output([&] { r = get_options(0, w.argv(), "a", &list); });
  EXPECT_EQ(r, OPTERR_BAD_ARGC);
  output([&] { r = get_arglist(w.argv()[0], nullptr); });
  EXPECT_EQ(r, OPTERR_NULL_RECORD);
}

TEST_F(OptionsTest, TokenizerCutsInPlaceAndContinuesThePreviousText) {
  // Leading separators are skipped, and each token is ended by writing a null over the separator
  // after it. After "one" is returned, text[6], which held ',', is 0, while the first six
  // characters are unchanged.
  char text[] = ",, one,two  three,";
  EXPECT_STREQ(kav_strtok(text, ", "), "one");
  EXPECT_STREQ(kav_strtok(nullptr, ", "), "two");
  EXPECT_STREQ(kav_strtok(nullptr, ", "), "three");
  EXPECT_EQ(kav_strtok(nullptr, ", "), nullptr);
  EXPECT_EQ(std::string(text, 6), std::string(",, one", 6));
  EXPECT_EQ(text[6], '\0');
  // With neither a text nor a saved position there is nothing to continue.
  int64_t report = 9;
  // The report value is bound only around this call and unbound afterwards, so later tests do not
  // see it.
  msg_bind_report(&report);
  EXPECT_EQ(output([] { EXPECT_EQ(kav_strtok(nullptr, ", "), nullptr); }), "_strtok: NULL string arg\n");
  msg_bind_report(nullptr);
}

TEST_F(OptionsTest, NumberSyntaxCases) {
  struct Case {
    const char* text;
    int64_t value32;
    int64_t value64;
    size_t used;    // characters taken
    bool warning;   // "WARNING: conversion overflow" from the 32-bit form
    bool warning64;
  };
  // Prefixes 0x/0X, 0b and a leading 0 choose hex, binary and octal, and anything else is decimal.
  // Each '-' flips the sign, so "--5" is 5. Leading blanks are taken but trailing ones are not. A
  // digit outside the base ends the number, so "08" takes only "0". Text with no digits takes
  // nothing and yields 0.
  const Case cases[] = {
      {"0x1F", 31, 31, 4, false, false},
      {"037", 31, 31, 3, false, false},
      {"0b11111", 31, 31, 7, false, false},
      {"31", 31, 31, 2, false, false},
      {"0X1f", 31, 31, 4, false, false},
      {"--5", 5, 5, 3, false, false},
      {"---5", -5, -5, 4, false, false},
      {"  \t-12 ", -12, -12, 6, false, false},
      {"7z", 7, 7, 1, false, false},
      {"08", 0, 0, 1, false, false},
      {"0x", 0, 0, 2, false, false},
      {"0", 0, 0, 1, false, false},
      {"", 0, 0, 0, false, false},
      {"word", 0, 0, 0, false, false},
      {"0xFFFFFFFF", -1, 0xFFFFFFFF, 10, false, false},
      {"2147483648", INT32_MIN, 2147483648, 10, false, false},
      {"-2147483648", INT32_MIN, -2147483648, 11, true, false},
      {"4294967296", 0, 4294967296, 10, true, false},
      {"0x8000000000000000", 0, INT64_MIN, 18, true, false},
      {"-0x8000000000000000", 0, INT64_MIN, 19, true, true},
      {"0x10000000000000001", 1, 1, 19, true, true},
  };
  for (const Case& c : cases) {
    // The value starts at 99 so that every case, even "" and "word", must be seen to store 0.
    int32_t v32 = 99;
    int64_t v64 = 99;
    const char* end32 = nullptr;
    const char* end64 = nullptr;
    const std::string w32 = output([&] { end32 = parse_num32(c.text, &v32); });
    const std::string w64 = output([&] { end64 = parse_num64(c.text, &v64); });
    EXPECT_EQ(v32, c.value32) << c.text;
    EXPECT_EQ(v64, c.value64) << c.text;
    EXPECT_EQ(end32, c.text + c.used) << c.text;
    EXPECT_EQ(end64, c.text + c.used) << c.text;
    EXPECT_EQ(w32, c.warning ? "WARNING: conversion overflow\n" : "") << c.text;
    EXPECT_EQ(w64, c.warning64 ? "WARNING: conversion overflow\n" : "") << c.text;
  }
  int32_t untouched = 5;
  // Null text returns null and leaves the value alone.
  EXPECT_EQ(parse_num32(nullptr, &untouched), nullptr);
  EXPECT_EQ(untouched, 5);
}

TEST_F(OptionsTest, AddressRangeCases) {
  struct Case {
    const char* text;
    uint32_t size;
    int ok;
    uint64_t start, count;
  };
  // "start:end" takes the count from the distance to the exclusive end, in elements. "start#count"
  // counts elements directly, with k/K, m and P multiplying the count by 1024, 1048576 and 4096.
  // The start is rounded down to the element size, so 0x1002 with size 8 becomes 0x1000. A bare
  // start, or a count of 0, gives 1. "0x2001:0x2009" with size 4 gives start 0x2000 and count 2.
  const Case cases[] = {
      {"0x1000:0x1010", 4, 1, 0x1000, 4},
      {"0x1000#4", 4, 1, 0x1000, 4},
      {"0x1002#1k", 8, 1, 0x1000, 1024},
      {"0x1002#1K", 8, 1, 0x1000, 1024},
      {"0x1000#2m", 1, 1, 0x1000, 2 * 1048576},
      {"0x1000#3P", 2, 1, 0x1000, 3 * 4096},
      {"0x1000:0x1p", 8, 1, 0x1000, 1},  // the end is exclusive: none, and a count of 0 becomes 1
      {"0x2000:0x2000", 4, 1, 0x2000, 1},
      {"0x2000:0x2003", 4, 1, 0x2000, 1},
      {"0x2000:0x2008", 4, 1, 0x2000, 2},
      {"0x2001:0x2009", 4, 1, 0x2000, 2},
      {"0x2000", 4, 1, 0x2000, 1},
      {"0x2007", 8, 1, 0x2000, 1},
      {"0x2000#0", 4, 1, 0x2000, 1},
      {"0x9000000020000000#16", 8, 1, 0x9000000020000000, 16},
      {"0x2000:0x3000x", 4, 0, 0, 0},
      {"0x2000#4kx", 4, 0, 0, 0},
      {"0x2000y", 4, 0, 0, 0},
      {"0x2000-0x3000", 4, 0, 0, 0},
      {"0x3000:0x2000", 4, 0, 0, 0},  // an end below the start
      {"0x9000000021000000#-0x10", 4, 0, 0, 0},  // a count that wraps round past the top
      {"0x2000#4", 3, 0, 0, 0},       // not an element size
  };
  for (const Case& c : cases) {
    // The range is filled with 7s so that a refused text can be shown to leave it untouched.
    addr_range r{7, 7, 7};
    EXPECT_EQ(parse_addr_range(c.text, c.size, &r), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.start, 7u) << c.text;  // a malformed text leaves the range alone
      continue;
    }
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.count, c.count) << c.text;
    EXPECT_EQ(r.size, c.size) << c.text;
  }
}

}  // namespace
