// tests/crash/recorder.h - records the save engine's file-system calls that change what a crash could leave on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crash {

// One call that changes the file system, as the crash model sees it.
struct Op {
  enum Kind : uint8_t {
    CREATE,     // name a made anew for file `node`
    TMPFILE,    // file `node` made without a name, in folder a
    WRITE,      // bytes at `at` of file `node`
    TRUNCATE,   // file `node` set to length `at`
    SYNC,       // file `node` synced
    SYNC_DIR,   // folder a synced
    LINK,       // name a given to file `node`
    RENAME,     // name a moved to name b
    UNLINK,     // name a removed
    MKDIR,      // folder a made
  };
  Kind kind = CREATE;
  std::string a, b;    // names, absolute
  uint64_t node = 0;   // the file's inode number
  int64_t at = 0;      // WRITE: the offset; TRUNCATE: the length
  std::string bytes;   // WRITE: what was written
};

// Starts recording the engine's calls (through its file-system table) on names below root (an absolute folder). Where refuse is
// given, making a file in that folder fails with EACCES, as in a folder the user may not
// write (root ignores permissions): the save then goes in place.
void startRecording(const std::string& root, const std::string& refuse);
// Stops, and hands over what was recorded.
std::vector<Op> stopRecording();
// The first call of the recording that the crash model does not know ("" for none).
const std::string& unmodelledCall();

std::string serialize(const std::vector<Op>& ops);
std::vector<Op> deserialize(const std::string& bytes);

}  // namespace crash
