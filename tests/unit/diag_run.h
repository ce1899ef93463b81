// Runs a diagnostic command as the dispatcher would (argument count and vector of words) and
// captures what it printed, carriage returns dropped.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavtest {

using Diagnostic = int64_t (*)(int, char**);

struct Outcome {
  int64_t result;
  std::string out;
};

inline Outcome run(Diagnostic d, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  const int64_t result = d(static_cast<int>(words.size()), argv.data());
  std::string out = testing::internal::GetCapturedStdout();
  std::erase(out, '\r');
  return {result, out};
}

}  // namespace kavtest
