// Running a diagnostic as the dispatcher would (argument words in, result and console text out),
// and finding its lines in what it printed.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kavtest {

using Diagnostic = int64_t (*)(int, char**);

struct Outcome {
  int64_t result;
  std::string out;
};

// Everything f prints, without the console's carriage returns.
template <typename F>
std::string output_of(F&& f) {
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');
  return out;
}

inline Outcome run(Diagnostic d, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int64_t result = 0;
  std::string out = output_of([&] { result = d(static_cast<int>(words.size()), argv.data()); });
  return {result, out};
}

// Whether `line` was printed; the console turns its tabs into spaces, so the pieces between
// tabs are looked for in order.
inline bool printed(const std::string& out, const std::string& line) {
  size_t at = 0, from = 0;
  while (from <= line.size()) {
    const size_t tab = std::min(line.find('\t', from), line.size());
    const std::string piece = line.substr(from, tab - from);
    if (!piece.empty() && (at = out.find(piece, at)) == std::string::npos) return false;
    from = tab + 1;
  }
  return true;
}

}  // namespace kavtest
