// bench/main.cpp - runs the benchmarks inside a Qt application on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/state.h"
#include "app/test_seam.h"
#include "bench/bench_desktop.h"
#include "bench/bench_window.h"

namespace bench {

namespace {

// Writes the largest test document once into a temporary folder of its own, then runs the
// registered benchmarks under one QApplication. A start-up is measured by letting the program run
// until its desktop throws WaitsForInput, which is how control gets back out of the endless key
// loop.
struct TempFile {
  std::filesystem::path dir;
  std::string path;
  TempFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nokkura-bench.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      std::perror("nokkura_bench: mkdtemp");
      std::exit(1);
    }
    dir = buf.data();
    path = (dir / "largest.bin").string();
    // A fixed linear congruential sequence: the same bytes in every run.
    std::string data(LARGEST_FILE, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      // The top byte is taken because the low bits of such a sequence repeat quickly; the lowest
      // merely alternates.
      c = static_cast<char>(x >> 24);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      std::fprintf(stderr, "nokkura_bench: cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }
  ~TempFile() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::string& largestFile() {
  static TempFile file;
  return file.path;
}

bool startToFirstPage(rt::Runtime& runtime, BenchDesktop& desktop) {
  RESETSTATE();
  desktop.error.clear();
  try {
    runtime.run();
  } catch (const WaitsForInput&) {
    // Reaching the wait is not enough: an error reported on the way still fails the start.
    return desktop.error.empty();
  }
  if (desktop.error.empty()) desktop.error = "the program ended before drawing a page";
  return false;
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Paint benchmarks need fonts but no screen: the offscreen platform, with a screen at
  // each ratio the window is measured at, side by side (bench::Window moves onto one).
  std::filesystem::path screens;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    screens = std::filesystem::temp_directory_path() / ("nokkura-bench-screens." + std::to_string(getpid()) + ".json");
    std::ofstream out(screens);
    out << R"({"screens": [)";
    for (std::size_t i = 0; i < std::size(bench::RATIOS); ++i)
      out << (i ? ", " : "") << R"({"name": "ratio)" << bench::RATIOS[i] << R"(", "x": )" << i * 4000
          << R"(, "y": 0, "width": 4000, "height": 3000})";
    out << "]}\n";
    std::string factors;
    for (int r : bench::RATIOS) factors += (factors.empty() ? "" : ";") + ("ratio" + std::to_string(r)) + "=" + std::to_string(r / 100.0);
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str());
    qputenv("QT_SCREEN_SCALE_FACTORS", factors.c_str());
  }
  QApplication app(argc, argv);
  if (!screens.empty()) std::filesystem::remove(screens);  // read by now
  bench::largestFile();  // written before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
