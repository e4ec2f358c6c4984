// tests/program/failing_calls.h - makes chosen file calls of the test process fail, to reach a save's failure paths.
#pragma once

namespace test {

enum class FileCall { PWRITE, FSYNC };

// While it lives, the nth call of that kind from now on (1: the very next one) fails
// with EIO without doing anything, and, unless `once`, every such call after it too.
// The program's own calls reach these, as the test links the runtime in.
class FailingCalls {
 public:
  FailingCalls(FileCall call, int nth, bool once);
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;
};

}  // namespace test
