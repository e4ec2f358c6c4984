// bench/save_bench.cpp - the unsaved-changes comparison and a save of the largest document,
// beside a plain memcmp and a plain write + fsync of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/procedures.h"
#include "app/state.h"
#include "bench/bench_desktop.h"

namespace {

void BM_CheckfileUnmodifiedLargest(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) return state.SkipWithError(desktop.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(CHECKFILE());
}
BENCHMARK(BM_CheckfileUnmodifiedLargest)->Unit(benchmark::kMicrosecond);

void BM_Baseline_Memcmp(benchmark::State& state) {
  std::string a(bench::LARGEST_FILE, 'x'), b = a;
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
}
BENCHMARK(BM_Baseline_Memcmp)->Unit(benchmark::kMicrosecond);

std::string saveTarget() {
  return (std::filesystem::path(bench::largestFile()).parent_path() / "saved.bin").string();
}

void BM_SaveLargest(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) return state.SkipWithError(desktop.error.c_str());
  FILE_NAME = saveTarget();
  for (auto _ : state) SAVEF_ON(MAIN_FORM);
}
BENCHMARK(BM_SaveLargest)->Unit(benchmark::kMillisecond);

void BM_Baseline_WriteFsync(benchmark::State& state) {
  const std::string data(bench::LARGEST_FILE, 'x');
  const std::string path = saveTarget() + ".plain";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
      state.SkipWithError("write failed");
    ::close(fd);
  }
  ::unlink(path.c_str());
}
BENCHMARK(BM_Baseline_WriteFsync)->Unit(benchmark::kMillisecond);

}  // namespace
