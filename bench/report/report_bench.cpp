// The problem report at its largest: a service log at its limit (two files of 1 MB, of which
// the report reads all to keep the last lines), with addresses on every line to redact, and this
// computer's adapters, routes and name servers. The window writes it on a click; the goal is a
// file within 2 s.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/log/service_log.h"
#include "common/report/problem_report.h"

namespace {

class FullLog {
 public:
  FullLog() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("vortane-report-bench-" + std::to_string(random()));
    std::filesystem::create_directory(folder_);
    const std::string line =
        "2026-12-18T10:01:01Z leak rules installed: through the tunnel VORTANE (its addresses "
        "10.77.0.2, fd00:77:0:0:0:0:0:2); outside it only the peer (udp 203.0.113.9 port 7000)\n";
    for (const char* name : {"service.log.1", "service.log"}) {
      std::ofstream out(folder_ / name);
      for (std::uintmax_t written = 0; written < vortane::servicelog::kFileLimit;
           written += line.size()) {
        out << line;
      }
    }
  }
  ~FullLog() { std::filesystem::remove_all(folder_); }
  std::string path() const { return (folder_ / "service.log").string(); }
  std::string report() const { return (folder_ / "report.txt").string(); }

 private:
  std::filesystem::path folder_;
};

void SaveAtTheLogsLimit(benchmark::State& state) {
  const FullLog log;
  vortane::report::ReportFacts facts;
  facts.versions = "bench";
  facts.serviceLog = log.path();
  facts.userName = "ana";
  facts.homePath = "/home/ana";
  for (auto _ : state) {
    std::filesystem::remove(log.report());
    if (!vortane::report::saveProblemReport(log.report(), facts).ok()) {
      state.SkipWithError("the report was not written");
    }
  }
}
BENCHMARK(SaveAtTheLogsLimit)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
