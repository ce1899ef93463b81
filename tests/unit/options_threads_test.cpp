// Two processors parsing their own commands' options at the same time: each has its own scanner
// and tokenizer position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "interp/options.h"

namespace {

// Parses "-s a,b,c -v N" many times; false at the first result that is not its own.
bool parse_repeatedly(const char* vid) {
  for (int i = 0; i < 2000; ++i) {
    char cmd[] = "cmd", s[] = "-s", sets[] = "a,b,c", v[] = "-v", n[8];
    std::strcpy(n, vid);
    char* argv[] = {cmd, s, sets, v, n, nullptr};
    optlist list;
    if (get_options(5, argv, "s:v:", &list) != 0 || list.count != 2 || list.options[0].count != 3) return false;
    if (std::strcmp(list.options[0].values[2], "c") != 0 || std::strcmp(list.options[1].values[0], vid) != 0)
      return false;
    if (kav_opt.optind != 5) return false;
  }
  return true;
}

TEST(OptionsThreads, EachProcessorParsesWithItsOwnScannerState) {
  bool ok0 = false, ok1 = false;
  std::thread a([&] { ok0 = parse_repeatedly("0"); });
  std::thread b([&] { ok1 = parse_repeatedly("1"); });
  a.join();
  b.join();
  EXPECT_TRUE(ok0);
  EXPECT_TRUE(ok1);
}

}  // namespace
