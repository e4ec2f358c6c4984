// tests/program/failing_calls.h - makes chosen file calls of the test process fail, to reach a save's failure paths.
#pragma once

#include <string>

namespace test {

enum class FileCall { PWRITE, FSYNC };

// While it lives, the nth call of that kind from now on (1: the very next one) fails
// with EIO without doing anything, and, unless `once`, every such call after it too.
// Where `under` is given, only calls on files in that folder count (not, say, the
// journal's in the state folder). The program's own calls reach these, as the test
// links the runtime in.
class FailingCalls {
 public:
  FailingCalls(FileCall call, int nth, bool once, std::string under = {});
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;
};

}  // namespace test
