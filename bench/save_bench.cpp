// bench/save_bench.cpp - the unsaved-changes comparison and a save of the largest document,
// beside a plain memcmp and a plain write + fsync of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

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
  FILE_STAMP = {};  // as after Save As onto another file: nothing to ask before the first save
  for (auto _ : state) SAVEF_ON(MAIN_FORM);
  if (SAVED_DATA != FILE_DATA || !desktop.error.empty()) state.SkipWithError(("no save: " + desktop.error).c_str());
}
BENCHMARK(BM_SaveLargest)->Unit(benchmark::kMillisecond);

// A one-byte edit saved where the folder takes no new file: only that byte's block is
// written in place, beside the whole new file above. Root ignores the folder's
// permissions, so root saves as a user without privileges here.
void BM_SaveInPlaceOneByteEditLargest(benchmark::State& state) {
  namespace fs = std::filesystem;
  bench::BenchDesktop desktop;
  desktop.path = bench::largestFile();
  rt::Runtime runtime(desktop, rt::PROGRAM);
  if (!bench::startToFirstPage(runtime, desktop)) return state.SkipWithError(desktop.error.c_str());
  char name[] = "/tmp/nokkura-bench-in-place.XXXXXX";  // a folder of its own that nobody can reach
  if (!::mkdtemp(name)) return state.SkipWithError("cannot make a folder");
  const fs::path folder = name;
  // The save's journal goes to a state folder of the benchmark's own, nobody's to write.
  char stateName[] = "/tmp/nokkura-bench-state.XXXXXX";
  if (!::mkdtemp(stateName)) {
    fs::remove_all(folder);
    return state.SkipWithError("cannot make a state folder");
  }
  const fs::path stateFolder = stateName;
  std::optional<std::string> stateHome;  // the state folder of the benchmarks after this one
  if (const char* before = std::getenv("XDG_STATE_HOME")) stateHome = before;
  ::setenv("XDG_STATE_HOME", stateName, 1);
  FILE_NAME = (folder / "saved.bin").string();
  fs::copy_file(bench::largestFile(), std::string_view(FILE_NAME), fs::copy_options::overwrite_existing);
  FILE_STAMP = rt::fileStamp(FILE_NAME);  // the document's file as it is now: no question
  constexpr uid_t NOBODY = 65534;
  const bool root = ::geteuid() == 0;
  // Every way out goes through the clean-up below: the folder removed, root again.
  std::string failed;
  if (root && (::chown(folder.c_str(), NOBODY, NOBODY) != 0 || ::chown(FILE_NAME.c_str(), NOBODY, NOBODY) != 0 ||
               ::chown(stateName, NOBODY, NOBODY) != 0))
    failed = "cannot give the folders to nobody";
  ::chmod(folder.c_str(), 0555);
  if (failed.empty() && root && (::setegid(NOBODY) != 0 || ::seteuid(NOBODY) != 0)) failed = "cannot become nobody";
  try {
    if (failed.empty())
      for (auto _ : state) {
        FILE_DATA[FILE_DATA.size() / 2] ^= 1;
        SAVEF_ON(MAIN_FORM);
      }
  } catch (const rt::RuntimeError& e) {
    failed = e.detail;
  }
  if (failed.empty() && SAVED_DATA != FILE_DATA) failed = "the document was not saved";
  if (root && (::seteuid(0) != 0 || ::setegid(0) != 0)) failed = "cannot become root again";
  ::chmod(folder.c_str(), 0755);
  fs::remove_all(folder);
  fs::remove_all(stateFolder);
  if (stateHome)
    ::setenv("XDG_STATE_HOME", stateHome->c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  if (!failed.empty()) state.SkipWithError(failed.c_str());
}
BENCHMARK(BM_SaveInPlaceOneByteEditLargest)->Unit(benchmark::kMillisecond);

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
