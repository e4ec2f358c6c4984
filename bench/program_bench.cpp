// bench/program_bench.cpp - opening the largest file to its first page, the first digit typed
// after it, and drawing a page, each beside its floor: a plain read of the same file, a plain
// copy of as many bytes, the same rows written to the grid.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/state.h"
#include "bench/bench_desktop.h"

namespace {

// The floor of an open: the file read whole into memory with one read call.
void BM_Baseline_ReadLargestFile(benchmark::State& state) {
  const std::string& path = bench::largestFile();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::string data(static_cast<size_t>(st.st_size), '\0');
    ssize_t got = ::read(fd, data.data(), data.size());
    ::close(fd);
    if (got != st.st_size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * bench::LARGEST_FILE);
}
BENCHMARK(BM_Baseline_ReadLargestFile)->Unit(benchmark::kMillisecond);

// Start-up on the largest file: the open dialog's answer, the load (one copy, which
// SAVED_DATA shares), the cell measure, the header and DRAWPAGE of page 1, to where the
// key loop first waits.
void BM_OpenLargestToFirstPage(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  for (auto _ : state) {
    rt::Runtime runtime(desktop, rt::PROGRAM);
    if (!bench::startToFirstPage(runtime, desktop)) {
      state.SkipWithError(desktop.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(FILE_DATA.data());
  }
  state.SetBytesProcessed(state.iterations() * bench::LARGEST_FILE);
}
BENCHMARK(BM_OpenLargestToFirstPage)->Unit(benchmark::kMillisecond);

// The first digit typed after an open or a save of the largest file: the document is
// copied then, so that SAVED_DATA keeps the bytes as loaded.
void BM_FirstDigitAfterOpenLargest(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) return state.SkipWithError(desktop.error.c_str());
  for (auto _ : state) {
    SAVED_DATA = FILE_DATA;  // as an open or a save leaves them: one buffer
    CURSOR_X = CURSOR_Y = 0;
    CURSOR_POS = PAGE_START;
    KEY_TEXT = rt::Bytes(1, '5');
    KEY_CODE = '5';
    KEYTABLE();
  }
  if (FILE_DATA.sharesWith(SAVED_DATA)) state.SkipWithError("the digit made no copy");
}
BENCHMARK(BM_FirstDigitAfterOpenLargest)->Unit(benchmark::kMillisecond);

// Its floor: a copy of as many bytes into a buffer of their own.
void BM_Baseline_CopyLargest(benchmark::State& state) {
  const std::string document(bench::LARGEST_FILE, 'x');
  for (auto _ : state) {
    std::string copy = document;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Baseline_CopyLargest)->Unit(benchmark::kMillisecond);

// DRAWPAGE alone, over the pages of the largest file in turn.
void BM_DrawPage(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) {
    state.SkipWithError(desktop.error.c_str());
    return;
  }
  int page = 0;
  for (auto _ : state) {
    CURRENT_PAGE = static_cast<float>(1 + page++ % PAGE_COUNT);
    DRAWPAGE();
  }
}
BENCHMARK(BM_DrawPage)->Unit(benchmark::kMicrosecond);

// The floor of a page draw: the same 17 rows, already composed, written to the grid.
void BM_Baseline_WritePageRows(benchmark::State& state) {
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) {
    state.SkipWithError(desktop.error.c_str());
    return;
  }
  std::vector<rt::Bytes> rows;
  for (int r = 3; r < 20; ++r) rows.push_back(runtime.grid().rowBytes(r).substr(0, 75));
  for (auto _ : state) {
    rt::cls();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      rt::locate(0, 3 + r);
      rt::print(rows[r]);
    }
    rt::locate(10, 4, true);
  }
}
BENCHMARK(BM_Baseline_WritePageRows)->Unit(benchmark::kMicrosecond);

}  // namespace
