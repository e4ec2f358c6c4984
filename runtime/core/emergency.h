// runtime/core/emergency.h - the emergency copy: the unsaved document written to the state folder when the program ends without having asked, and found again at the next start.
//
// The close question keeps the user's edits on every way the program ends that it can
// ask on. Where it cannot (the desktop's connection lost, a deadly signal, a failure that
// escapes everything), the edited bytes are written whole to a new file in the state
// folder ($XDG_STATE_HOME/nokkura/, the journals' folder), with a small record beside
// it of the original file's path, size and stamp; both synced with their folder. The
// user's own file is never touched: the next start tells where the copy is, and the
// user decides. Everything the copy needs (the folder's descriptor, the names, the
// record's text) is made ready while the program runs, so the moment of writing calls
// nothing but async-signal-safe system calls: no allocation, no lock, no Qt.
//
// The record, one field a line, each line's words separated by one space:
//   nokkura-emergency-copy 1
//   path <bytes> <the original's path, exactly as the program had it>
//   stamp <exists> <device> <inode> <size> <mtime seconds> <mtime nanoseconds>
//   copy <bytes> <the copy's name in the folder>
//   bytes <the copy's length> <its FNV-1a 64-bit checksum, 16 hex digits>
//   written <seconds since 1970 when it was written>
//   cause <EndCause> <the signal's number, or 0>
//   end <FNV-1a 64-bit checksum of every byte before this line, 16 hex digits>
// A record is trusted only when it is the user's own (owner and mode checked), whole
// (its end line and checksum), and its copy is there with the recorded length and
// checksum. Any other is reported as damaged and never used.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/shared_bytes.h"
#include "runtime/store/store.h"
#include "runtime/core/types.h"

namespace rt {

// Why the program ended without asking.
enum class EndCause : uint8_t {
  DESKTOP_LOST = 1,  // the X or Wayland connection broke
  SIGNAL = 2,        // a deadly signal (its number beside)
  FAILURE = 3,       // a failure that escaped the program and the runtime
  SESSION_END = 4,   // the session ended the program without its question answered
  EXIT = 5,          // a library ended the process (exit) without a word
};

// The document as the program holds it, read where it lies: the program's own variables,
// which live for the whole run.
struct DocumentView {
  const SharedBytes* data = nullptr;   // the document as edited
  const SharedBytes* saved = nullptr;  // as last loaded or saved: the copy is made when they differ
  const Text* name = nullptr;          // the original file's path
  const FileStamp* stamp = nullptr;    // the original file as last read or written
};

// Opens the state folder as a descriptor, with the save engine's check of it
// (openStateFolderAt: made 0700 with its parents where missing, not through a link, owned
// by the effective user, writable by nobody else), the one the journals pass too. -1 with
// `why` in words where it cannot be opened or is not to be trusted.
int openOwnStateFolder(const std::string& folder, std::string* why);

class EmergencyCopy {
 public:
  enum class Result : uint8_t { NOT_NEEDED, WRITTEN, FAILED };

  EmergencyCopy() = default;
  ~EmergencyCopy();
  EmergencyCopy(const EmergencyCopy&) = delete;
  EmergencyCopy& operator=(const EmergencyCopy&) = delete;

  // Opens the folder (openOwnStateFolder) and arms the copy: false, with why, when there
  // is no folder to write into (then no copy can be made). The main thread, at start-up.
  bool prepare(const std::string& folder, std::string* why);
  // The document to copy. Not async-signal-safe: the main thread.
  void keep(const DocumentView& doc);
  // The record's path and stamp as the document has them now, when they changed since:
  // made in the spare one of two buffers, then put in place by one atomic store. Cheap
  // when nothing changed. Not async-signal-safe: the main thread, between procedures.
  void refresh() noexcept;
  // The end was asked (the close question answered, the exit command): no copy from here on.
  void disarm() { armed_.store(false); }
  bool armed() const { return armed_.load(); }

  // Async-signal-safe: when armed and the document differs from its saved bytes, writes
  // the copy, then the record, each synced, then syncs the folder. Disarms: a second call
  // (a second signal, exit after the desktop's loss) writes nothing; one on another thread
  // while the first is writing returns only once the first has finished. A failure (the
  // folder unwritable or full) removes what it had written and harms nothing else.
  Result write(EndCause cause, int signal) noexcept;

  // The folder's descriptor, -1 before prepare.
  int folder() const { return folderFd_; }

 private:
  // What one record needs, made ready while the program runs.
  struct Prepared {
    std::string head;    // the record's lines up to and with "copy"
    std::string copy;    // the copy's name in the folder
    std::string record;  // the record's name in the folder
  };
  void publish();  // makes the spare buffer from the document, then puts it in place
  Result writeArmed(EndCause cause, int signal) noexcept;  // write's work, by its one writer

  std::atomic<bool> armed_{false};
  std::atomic<pid_t> writer_{0};  // the thread writing the copy now; 0 while none is
  static_assert(std::atomic<pid_t>::is_always_lock_free, "taken in a signal handler");
  int folderFd_ = -1;
  int pid_ = -1;         // the process that made it ready: only it writes the copy
  std::string runName_;  // the run's part of the names: its start time and process id
  DocumentView doc_{};
  Prepared prepared_[2];
  std::atomic<int> current_{-1};  // the buffer in place; -1 before the first document
  Text keptName_;                 // the name and stamp the buffer in place was made from
  FileStamp keptStamp_{};
};

// The process's one emergency copy, which the deadly signals' handlers and the end of
// main() write.
EmergencyCopy& emergencyCopy();

// From here on SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM, and SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT, write the emergency copy before their default action, which then
// ends the program with the signal's status; SIGPIPE is ignored (a pipe that closes does
// not end the program). A signal ignored when the program started stays ignored. The
// faults' handler runs on a stack of its own, so that a stack overflow reaches it.
void catchDeadlySignals();

// One emergency copy found in the state folder at the start.
struct EmergencyRecord {
  Text record;          // the record's path
  bool damaged = false; // not whole, not the user's own, or its copy missing or changed
  Text why;             // damaged: what is wrong, in words
  Text original;        // the original file's path
  FileStamp stamp;      // the original as the program had last read or written it
  Text copy;            // the copy's path
  int64_t size = 0;     // the copy's length
  int64_t written = 0;  // when it was written, seconds since 1970
  Text when;            // the same as local time, in words: "2027年1月4日 22時45分"
  EndCause cause = EndCause::EXIT;
  int signal = 0;       // the signal's number for EndCause::SIGNAL
  Text causeWords;      // why the program ended, in words: "シグナル SIGQUIT を受け取ったため"
  bool originalChanged = false;  // the original's stamp is no longer the recorded one
};

// Every emergency record in the folder, oldest first; none where there is no folder.
std::vector<EmergencyRecord> findEmergencyCopies(const std::string& folder);

// The FNV-1a 64-bit checksum the record uses.
uint64_t fnv1a(const char* bytes, size_t size, uint64_t h = 0xcbf29ce484222325ULL) noexcept;

}  // namespace rt
