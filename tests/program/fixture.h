// tests/program/fixture.h - a fresh program on a scripted desktop for each test, and test files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/procedures.h"
#include "app/state.h"
#include "app/test_seam.h"
#include "tests/program/scripted_desktop.h"

namespace test {

// What run() returns when the script ran out while the program was still running.
inline constexpr int STILL_RUNNING = -1000;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program from start-up until it ends or the script runs out.
  int run();
  // Starts the program on a file with these bytes and stops after page 1 is drawn.
  void startWith(const std::string& bytes);
  void startWithSparse(int64_t size);  // a file of zeros of that size, without using the disk

  std::string file(const std::string& name, const std::string& bytes);  // in the test's folder
  std::string sparse(const std::string& name, int64_t size);
  static std::string readFile(const std::string& path);

  // A row of the grid as 80 bytes.
  std::string row(int r) const { return runtime->grid().rowBytes(r); }
  // The expected row: the text padded with blanks to 80 cells.
  static std::string padded(std::string text) {
    text.resize(rt::TEXT_COLUMNS, ' ');
    return text;
  }

  ScriptedDesktop desk;
  std::unique_ptr<rt::Runtime> runtime;
  std::filesystem::path dir;
  std::filesystem::path state;  // XDG_STATE_HOME while the test runs: where journals go
};

}  // namespace test
