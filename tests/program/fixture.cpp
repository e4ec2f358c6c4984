// tests/program/fixture.cpp - the per-test program, its folder and its files.
#include "tests/program/fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace test {

void ProgramTest::SetUp() {
  RESETSTATE();
  runtime = std::make_unique<rt::Runtime>(desk, rt::PROGRAM);
  desk.createForm(*runtime);
  std::random_device rd;
  dir = std::filesystem::temp_directory_path() /
        ("nokkura-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  // The journals of saves in place go to a state folder of the test's own, never the
  // user's; anyone may make the journal folder in it (some tests save as nobody).
  state = dir.string() + "-state";
  std::filesystem::create_directories(state);
  ::chmod(state.c_str(), 01777);
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
}

void ProgramTest::TearDown() {
  runtime.reset();
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir, ec);
  std::filesystem::remove_all(state, ec);
}

int ProgramTest::run() {
  try {
    return runtime->run();
  } catch (const ScriptEnd&) {
    return STILL_RUNNING;
  }
}

void ProgramTest::startWith(const std::string& bytes) {
  desk.answerFile(file("data.bin", bytes));
  ASSERT_EQ(run(), STILL_RUNNING);
}

void ProgramTest::startWithSparse(int64_t size) {
  desk.answerFile(sparse("big.bin", size));
  ASSERT_EQ(run(), STILL_RUNNING);
}

std::string ProgramTest::file(const std::string& name, const std::string& bytes) {
  std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ProgramTest::sparse(const std::string& name, int64_t size) {
  std::string path = (dir / name).string();
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

std::string ProgramTest::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace test
