// tests/core/files_test.cpp - the numbered file table against real files, folders, FIFOs and devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/files.h"

namespace {

namespace fs = std::filesystem;

// The error number an operation raises, or 0 when it raises none.
int errorOf(const std::function<void()>& f) {
  // Only rt::RuntimeError is turned into a number. An exception of another type goes on to the
  // test framework, which fails the test, so a stray exception cannot pass as 0.
  try {
    f();
  } catch (const rt::RuntimeError& e) {
    return e.number;
  }
  return 0;
}

// The directory iterator holds a descriptor of its own while it counts, so the result is one
// higher than without it. That is the same in each call: compare two counts, and do not rely on
// one alone.
int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Gives each test an empty folder of its own and a table with no file open, so tests may reuse
// names and file numbers.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "nokkura-files-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl's own buffer, so the path is taken from tmpl only after the
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // Tests may end with numbers still open, also after a failed assertion; they are released here
    // before the folder goes.
    table.closeAll();
    fs::remove_all(dir);
  }
  std::string make(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are written
    // out and the file closed before the path is returned. A file already there is emptied first.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir;
  rt::FileTable table;
};

TEST_F(Files, ReadsEveryByteValueUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string path = make("all.bin", all + all);  // 0x1A and CR LF are data like any other
  const int n = table.freeFile();
  EXPECT_EQ(n, 1);
  table.openForInput(n, path);
  EXPECT_TRUE(table.isOpen(n));
  EXPECT_EQ(table.testSeam().length(n), 512);
  EXPECT_EQ(table.read(n, 256), all);
  EXPECT_EQ(table.read(n, 256), all);  // reads go on from the current position
  table.close(n);
  EXPECT_FALSE(table.isOpen(n));
}

TEST_F(Files, EmptyFileAndAPathAsThePlatformGaveIt) {
  const std::string path = make("ソフトウェア説明書.txt", "");
  table.openForInput(3, path);
  EXPECT_EQ(table.testSeam().length(3), 0);
  EXPECT_EQ(table.read(3, 0), "");
  table.close(3);
}

TEST_F(Files, OpenFailures) {
  const std::string plain = make("plain.bin", "x");
  const std::string sock = (dir / "sock").string();
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr was zeroed and the copy stops one byte short of the array, so the path stays terminated.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  // Binding is what creates the socket's name in the folder; without it the socket case would meet
  // a missing file.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    const char* what;
    std::string path;
    int error;
  } const cases[] = {
      {"missing file", (dir / "missing.bin").string(), rt::ERR_FILE_NOT_FOUND},
      {"missing folder", (dir / "nowhere" / "x.bin").string(), rt::ERR_PATH_NOT_FOUND},
      {"a file used as a folder", plain + "/x.bin", rt::ERR_PATH_NOT_FOUND},
      {"empty name", "", rt::ERR_FILE_NOT_FOUND},
      {"a folder", dir.string(), rt::ERR_ACCESS},
      {"a socket", sock, rt::ERR_ACCESS},
      {"a device", "/dev/null", rt::ERR_ACCESS},
      {"code 0 in the name", plain + std::string("\0x", 2), rt::ERR_BAD_FILE_NUMBER},
  };
  // Counted while s is open, so the socket is in both counts and must not be closed before the
  // second.
  const int before = openDescriptors();
  for (const Case& c : cases) {
    // Each case uses number 1 again. If a failed open kept it, the next case would raise
    // ERR_NO_ASSOCIATION instead of its own error.
    EXPECT_EQ(errorOf([&] { table.openForInput(1, c.path); }), c.error) << c.what;
    EXPECT_FALSE(table.isOpen(1)) << c.what;
  }
  EXPECT_EQ(openDescriptors(), before);  // no failure keeps a descriptor
  ::close(s);
}

TEST_F(Files, FifoIsRefusedWithoutHanging) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // In a child with an alarm: an open that waited for a writer would be killed by it,
  // and the test fails instead of hanging.
  EXPECT_EXIT(
      {
        ::alarm(20);
        rt::FileTable t;
        _exit(errorOf([&] { t.openForInput(1, fifo); }));
      },
      ::testing::ExitedWithCode(rt::ERR_ACCESS), "");
}

TEST_F(Files, NoDescriptorsLeftIsTooManyFiles) {
  const std::string path = make("a.bin", "abc");
  auto child = [&] {
    // A limit of 0 makes every later open fail, while descriptors already open stay usable. It is
    // set in the child only, as the test process could not raise a hard limit again without
    // privilege.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_NOFILE, &none);
    rt::FileTable t;
    _exit(errorOf([&] { t.openForInput(1, path); }));
  };
  // The child hands its error number over as its exit status; 0 would mean that the open
  // succeeded.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(rt::ERR_TOO_MANY_FILES), "");
}

TEST_F(Files, UnreadableFileIsAccessDenied) {
  const std::string path = make("secret.bin", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // mkdtemp makes the folder for its owner alone. With 0711 another user can pass through it by
  // name, so the refusal comes from the file's own mode.
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  // Root reads anything: the child drops to the unprivileged user "nobody" first.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(100);
        rt::FileTable t;
        _exit(errorOf([&] { t.openForInput(1, path); }));
      },
      ::testing::ExitedWithCode(rt::ERR_ACCESS), "");
}

TEST_F(Files, FileNumbers) {
  const std::string path = make("a.bin", "abc");
  for (int n = 1; n <= rt::FileTable::MAX; ++n) {
    ASSERT_EQ(table.freeFile(), n);
    table.openForInput(n, path);
  }
  EXPECT_EQ(errorOf([&] { table.freeFile(); }), rt::ERR_TOO_MANY_FILES);
  table.close(7);
  EXPECT_EQ(table.freeFile(), 7);  // the lowest free number
  table.openForInput(7, path);

  // An open number is not opened again, and stays usable.
  EXPECT_EQ(errorOf([&] { table.openForInput(5, path); }), rt::ERR_NO_ASSOCIATION);
  EXPECT_EQ(table.read(5, 3), "abc");
  table.closeAll();
  EXPECT_EQ(table.freeFile(), 1);

  for (int bad : {0, -1, 256, 1000}) {
    EXPECT_EQ(errorOf([&] { table.openForInput(bad, path); }), rt::ERR_BAD_FILE_NUMBER) << bad;
    EXPECT_FALSE(table.isOpen(bad));
  }
  for (int bad : {0, 256, 1}) {  // 1 is a good number but not open
    EXPECT_EQ(errorOf([&] { table.testSeam().length(bad); }), rt::ERR_BAD_FILE_NUMBER) << bad;
    EXPECT_EQ(errorOf([&] { table.read(bad, 1); }), rt::ERR_BAD_FILE_NUMBER) << bad;
    EXPECT_EQ(errorOf([&] { table.close(bad); }), rt::ERR_BAD_FILE_NUMBER) << bad;
  }
}

TEST_F(Files, ShortReadIsPastEndAndReleasesTheNumber) {
  const std::string path = make("ten.bin", "0123456789");
  const int before = openDescriptors();
  struct Case {
    const char* what;
    int64_t count;
    bool shrink;
    int error;
  } const cases[] = {
      {"more than the file holds", 11, false, rt::ERR_PAST_END},
      {"the file shrank after its length was taken", 10, true, rt::ERR_PAST_END},
      {"a negative count", -1, false, rt::ERR_PAST_END},
  };
  for (const Case& c : cases) {
    table.openForInput(2, path);
    ASSERT_EQ(table.testSeam().length(2), 10);
    if (c.shrink) fs::resize_file(path, 4);
    EXPECT_EQ(errorOf([&] { table.read(2, c.count); }), c.error) << c.what;
    EXPECT_FALSE(table.isOpen(2)) << c.what;
    if (c.shrink) make("ten.bin", "0123456789");
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Files, ReadBeyondMemoryIsOutOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer ends the process on an allocation this size instead of failing it";
#endif
  const std::string path = make("ten.bin", "0123456789");
  table.openForInput(2, path);
  // 2 to the power 62 bytes is also far more than the file's ten, yet the error is memory and not
  // past end: the count is not checked against the file's length first.
  EXPECT_EQ(errorOf([&] { table.read(2, int64_t(1) << 62); }), rt::ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(table.isOpen(2));
}

TEST_F(Files, ErrorsNameTheCallersLine) {
  const std::string missing = (dir / "missing.bin").string();
  // The 2 leads from this line to the openForInput call; a line added or removed between them
  // breaks the test.
  const unsigned line = __LINE__ + 2;
  // errorOf would keep the number alone and make the call from inside a lambda; module, line and
  // detail are needed here.
  try {
    table.openForInput(1, missing);
    FAIL() << "no error";
  } catch (const rt::RuntimeError& e) {
    EXPECT_EQ(e.number, rt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(e.module, "files_test.cpp");
    EXPECT_EQ(e.line, line);
    EXPECT_NE(e.detail.find(missing), std::string::npos) << e.detail;
  }
}

// Every errno a file operation of the program can meet: the run-time error whose meaning
// it is, and Japanese words for the report instead of the system's English.
TEST(FilesErrno, EveryErrnoTheProgramMeetsHasItsNumberAndJapaneseWords) {
  struct Case {
    int err, number;
  } const cases[] = {
      {ENOENT, 53},       {ENOTDIR, 76}, {ELOOP, 76},  {EACCES, 75}, {EPERM, 75},     {EISDIR, 75},
      {EROFS, 75},        {ETXTBSY, 75}, {EBUSY, 75},  {EINVAL, 75}, {EOPNOTSUPP, 75}, {EXDEV, 75},
      {EMLINK, 75},       {ENXIO, 75},   {ENODEV, 75}, {EAGAIN, 75}, {ENAMETOOLONG, 64}, {EILSEQ, 64},
      {EEXIST, 58},       {EMFILE, 67},  {ENFILE, 67}, {ENOSPC, 61}, {EDQUOT, 61},    {EFBIG, 61},
      {EIO, 57},          {ESTALE, 57},  {ENOMEM, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    EXPECT_EQ(rt::errorFromErrno(c.err), c.number);
    const std::string text = rt::errnoText(c.err);
    // Different from the system's text and, below, without a single Latin letter: together these
    // catch an errno that falls through to strerror.
    EXPECT_NE(text, std::strerror(c.err));
    EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
    EXPECT_GT(text.size(), 0u);
    // No error has the number -1, so its message serves as the one for unknown numbers.
    EXPECT_NE(rt::errorMessage(c.number), rt::errorMessage(-1)) << "a number without a message of its own";
  }
  // What the program cannot expect is a device failure, in the system's own words.
  EXPECT_EQ(rt::errorFromErrno(ECHILD), rt::ERR_IO);
  EXPECT_EQ(rt::errnoText(ECHILD), std::strerror(ECHILD));
}

// A missing name is a missing file where its folder is there, and a path error where
// the folder itself is missing.
TEST_F(Files, MissingFolderIsAPathErrorAndAMissingFileIsNot) {
  struct Case {
    const char* what;
    std::string path;
    int number;
  } const cases[] = {
      {"missing file", (dir / "missing.bin").string(), rt::ERR_FILE_NOT_FOUND},
      {"missing file, bare name", "surely-not-here.bin", rt::ERR_FILE_NOT_FOUND},
      {"missing folder", (dir / "gone" / "x.bin").string(), rt::ERR_PATH_NOT_FOUND},
      {"missing folder two deep", (dir / "gone" / "deeper" / "x.bin").string(), rt::ERR_PATH_NOT_FOUND},
  };
  // No file is opened here: ENOENT is the same in each case, and the path alone decides. A bare
  // name has no folder part, which must count as a folder that is there.
  for (const Case& c : cases) EXPECT_EQ(rt::errorFromErrno(ENOENT, c.path), c.number) << c.what;
  // The folder matters for ENOENT only: another errno keeps its number even where the folder is
  // missing.
  EXPECT_EQ(rt::errorFromErrno(EACCES, (dir / "gone" / "x.bin").string()), rt::ERR_ACCESS);
}

}  // namespace
