// A console reporter that keeps each repetition's real and CPU time (seconds) by benchmark
// function, so that a benchmark can print ratios of the medians when it finalizes. On a shared
// host the CPU time leaves out the time other programs took the processor.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime() / scale(r.time_unit));
        cpu_times_[r.run_name.function_name].push_back(r.GetAdjustedCPUTime() / scale(r.time_unit));
      }
  }

protected:
  // 0 when the benchmark did not run.
  double median(const std::string& name) { return middle(times_[name]); }
  double median_cpu(const std::string& name) { return middle(cpu_times_[name]); }

private:
  static double middle(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  static double scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e9;
      case benchmark::kMicrosecond: return 1e6;
      case benchmark::kMillisecond: return 1e3;
      default: return 1;
    }
  }
  std::map<std::string, std::vector<double>> times_, cpu_times_;
};
