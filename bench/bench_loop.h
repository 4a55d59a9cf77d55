// Runs one operation in a loop and reports its rate, latency percentiles and CPU cost,
// in the one-line form that scripts/bench.sh reads. Shared by every client loop.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fieldpoll::bench {

// Options of the form "--name value".
class options {
 public:
  options(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) values_[argv[i]] = argv[i + 1];
  }
  long long integer(const std::string& name, long long fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : std::strtoll(it->second.c_str(), nullptr, 10);
  }
  double real(const std::string& name, double fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
  }

 private:
  std::map<std::string, std::string> values_;
};

// How long a loop runs: a fixed count of operations when Count > 0 (for instruction
// counts), otherwise for Seconds of wall time.
struct loop_limit {
  double Seconds = 1.0;
  std::uint64_t Count = 0;
};

inline loop_limit limit_from(const options& opts) {
  loop_limit limit;
  limit.Seconds = opts.real("--seconds", 1.0);
  limit.Count = static_cast<std::uint64_t>(opts.integer("--count", 0));
  return limit;
}

struct loop_report {
  std::uint64_t Count = 0;
  double Seconds = 0;
  double MedianUs = 0;
  double P99Us = 0;
  double CpuUs = 0;  // user + system time of this process per operation
};

inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `op` (returning false on a failure, which ends the loop) after a short warm-up
// that is not counted. Each operation is timed on its own for the percentiles.
template <class Op>
std::optional<loop_report> run_loop(const loop_limit& limit, Op&& op) {
  using clock = std::chrono::steady_clock;
  constexpr int warm_up = 200;
  for (int i = 0; i < warm_up; ++i) {
    if (!op()) return std::nullopt;
  }
  std::vector<std::uint32_t> latencies_ns;
  latencies_ns.reserve(limit.Count > 0 ? limit.Count : 1u << 20);
  const auto deadline = clock::now() + std::chrono::duration<double>(limit.Seconds);
  const double cpu_start = cpu_seconds();
  const auto start = clock::now();
  auto before = start;
  for (;;) {
    if (!op()) return std::nullopt;
    const auto after = clock::now();
    latencies_ns.push_back(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count()));
    before = after;
    if (limit.Count > 0 ? latencies_ns.size() >= limit.Count : after >= deadline) break;
  }
  loop_report report;
  report.CpuUs = (cpu_seconds() - cpu_start) * 1e6 / static_cast<double>(latencies_ns.size());
  report.Count = latencies_ns.size();
  report.Seconds = std::chrono::duration<double>(before - start).count();
  auto percentile = [&](double p) {
    auto nth = latencies_ns.begin() +
               static_cast<std::ptrdiff_t>(p * static_cast<double>(latencies_ns.size() - 1));
    std::nth_element(latencies_ns.begin(), nth, latencies_ns.end());
    return static_cast<double>(*nth) / 1000.0;
  };
  report.MedianUs = percentile(0.50);
  report.P99Us = percentile(0.99);
  return report;
}

inline void print_report(const loop_report& r) {
  std::printf("count=%llu seconds=%.6f rate=%.1f median_us=%.3f p99_us=%.3f cpu_us=%.4f\n",
              static_cast<unsigned long long>(r.Count), r.Seconds,
              static_cast<double>(r.Count) / r.Seconds, r.MedianUs, r.P99Us, r.CpuUs);
}

// Runs the loop, prints its report and gives the process's exit status.
template <class Op>
int report_loop(const loop_limit& limit, Op&& op) {
  auto report = run_loop(limit, op);
  if (!report) {
    std::fprintf(stderr, "operation failed\n");
    return 1;
  }
  print_report(*report);
  return 0;
}

}  // namespace fieldpoll::bench
