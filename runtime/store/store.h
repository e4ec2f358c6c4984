// runtime/store/store.h - the save engine: what it promises, and everything the runtime may ask of it.
//
// The promise. A save of a document over a file ends in one of three ways, whatever
// fails and wherever the process is killed or the machine stops:
//   - the save is reported done, and the file holds exactly the document, synced, with
//     no journal of it left behind;
//   - the save is reported failed, and the file holds exactly its old bytes (the caller
//     keeps the edits);
//   - the save was cut short part-way through a save in place, and its journal is left:
//     the next start plays it back to exactly the old file, or, where the file is no
//     longer exactly what the save left (another program changed it since, another file
//     took its place), leaves the file alone and says so.
// A failure that cannot be taken back at once (a save in place whose taking back failed
// too) says so in its error, and leaves the journal for the next start.
//
// The engine reaches the file system only through one table of operations
// (runtime/store/fs.h), so every call it makes can be recorded or failed in turn. It
// trusts only what the user's own account wrote: the journals' folder and every journal
// must be the user's and closed to others.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/types.h"

struct stat;

namespace rt {

// ---- stamps: what a file on disk is at one moment ----

// Tells whether a file is still the one a program last read or wrote. Another program
// that writes it changes its size or modification time; one that replaces it (a save
// through a new file and a rename, a second Nokkura's save included) changes its inode.
struct FileStamp {
  bool exists = false;    // false: no file (then every other field is 0)
  uint64_t device = 0;    // st_dev
  uint64_t inode = 0;     // st_ino
  int64_t size = 0;       // bytes
  int64_t mtimeSec = 0;   // modification time, seconds
  int64_t mtimeNsec = 0;  // and nanoseconds
  bool operator==(const FileStamp&) const = default;
  // Both name the same file, whatever it holds now.
  bool sameFile(const FileStamp& o) const { return exists && o.exists && device == o.device && inode == o.inode; }
};

// The stamp of what stat() said about a file.
FileStamp stampOf(const struct stat& st);

// The stamp of what a path names now, through symbolic links. A name that is a symbolic
// link leading nowhere (to a name that does not exist, or round in a loop) gives the
// link's own stamp: the name is there, but it is no file the program read. A name that
// does not exist at all, or that cannot be looked at (a folder on the way gone or not
// searchable), gives a stamp that does not exist.
FileStamp fileStamp(const Text& path);

// ---- the save ----

// Makes the file at path hold exactly data. The new contents go into a new file in the
// same folder, every byte checked, flushed and synced, which then replaces the old name
// in one rename; the folder is synced too. The old file's permission bits are kept, a
// symbolic link is kept and its target written. A file the user may not write is not
// replaced (error 75). Where the folder cannot take a new file but the file itself is
// writable, only the blocks that differ are written in place, after their old bytes
// and the checksums of the whole old and new file went into the rollback journal; then
// the length is set and the file synced; when any of that fails, the old bytes are
// written back. On any failure a run-time error is raised and the old file is left byte
// for byte as it was, with no stray file beside it; the one exception is a save in place
// whose taking back failed as well, which the error's text says. An error raised once
// the file holds data (its folder could not be synced) is marked committed: the save
// stands.
//
// A journal that an earlier save of the same file left in this run, because it could not
// be taken back, is removed before anything is written (once this save stands, playing it
// back would undo it); where it cannot be removed, nothing is saved.
//
// Every save holds a lock on the file it replaces, from before it looks at the file
// until the rename and the folder's sync are done, so two saves of one file (two
// windows) take turns. It honours the locks of other programs too: fcntl record locks,
// open-file-description locks and flock. One that finds a lock held waits for it, five
// seconds at most (then error 75 saying what it waited for, nothing changed); a file
// system that keeps no locks saves unguarded; a lock call that fails otherwise is an
// error, nothing changed.
//
// Where expected is given (and exists), the file at the name, looked at under the lock,
// must be that one: otherwise nothing is written and false is returned, with the stamp
// of what was found in *stamp, so that the caller may ask and then save again expecting
// it. A name that now leads nowhere (a dangling symbolic link), to a folder or to another
// kind of file counts as found; only a name that does not exist at all is saved as the
// expected file's, and a file that appears there meanwhile is not overwritten (false).
//
// Where stamp is given it gets, when true is returned or a committed error raised, the
// stamp of the file written, as it was when it took the name (a later look at the name
// could already see another program's file). A save in place that failed sets it too,
// to the file as the failure left it: the same bytes after a taking back, but a new
// modification time. Other failures leave it alone.
bool saveFile(const Text& path, const Bytes& data, FileStamp* stamp = nullptr, const FileStamp* expected = nullptr,
              std::source_location where = std::source_location::current());

// Removes the hidden new files that saves of the document at path left beside it when
// they were killed between naming them and the rename: files under exactly the names
// the save gives, whose writer is gone (no process has its id, or the one that has it
// started after the file was written, as after a reboot). Saving does it too; opening
// the document calls it so that such a file does not wait for the next save. Quietly
// does nothing where it cannot look.
void removeStaleTemps(const Text& path);

// ---- the state folder and the play-back of interrupted saves ----

// The state folder: $XDG_STATE_HOME/nokkura where XDG_STATE_HOME names an absolute
// folder, else ~/.local/state/nokkura; "" where neither can be told.
std::string journalFolder();

// The state folder, open, once it is known to be the user's own.
struct StateFolder {
  int fd = -1;        // the folder, open (O_DIRECTORY, not through a link); -1 on failure
  std::string path;   // its path ("" where there is none: no HOME)
  int err = 0;        // on failure: the errno, or 0 where the folder is there but not trusted
  std::string why;    // on failure: why, in Japanese, with the path
  StateFolder() = default;
  StateFolder(StateFolder&& o) noexcept;
  StateFolder& operator=(StateFolder&& o) noexcept;
  ~StateFolder();  // closes fd
  explicit operator bool() const { return fd >= 0; }
  int release() noexcept;  // the descriptor, now the caller's to close; fd becomes -1
};

// Opens the state folder and checks that it is the user's own: a folder (not a link to
// one), owned by this process's user, writable by nobody else (no group or other write
// bit). With create, a missing folder is made 0700, its missing parents too (0700, as
// the XDG base directories ask), each synced into its parent; an existing one is never
// changed. What is not the user's own is left alone and refused (err 0, why says so).
// Both the journals and the emergency copies of unsaved edits live there.
StateFolder openStateFolder(bool create);
// The same check of a folder named outright (an absolute path; a relative one is refused).
StateFolder openStateFolderAt(const std::string& path, bool create);

// What the play-back did with one journal.
struct Recovery {
  enum Kind {
    TAKEN_BACK,   // the file holds its old contents again, and the journal is gone
    LEFT_ALONE,   // the file is neither as the save left it nor the old one: untouched
    UNTRUSTED,    // the journal or its folder is not the user's own: never read, never applied
  };
  Kind kind = TAKEN_BACK;
  Text path;      // the file the interrupted save was writing ("" where the journal cannot be read)
  Text journal;   // the journal's path (the folder's, for a folder not trusted)
  Text why;       // LEFT_ALONE, UNTRUSTED: why, in words
};

// Looks at every journal in the state folder. One whose writer still runs is a save
// under way: left alone, silently. One whose writer is gone is looked at under the
// save's lock: a file that is exactly the new file (its whole checksum) had its save
// finished, and only the journal goes, silently; a file that the journal's old bytes
// and old length turn into exactly the old file (its whole checksum) gets them, synced,
// and then the journal goes; any other file is left alone. A journal or a folder that
// is not the user's own is never read. Returns what was done or found that this run has
// not reported yet: each journal left alone or not trusted once per run. Temporary
// journals whose writer is gone (nothing was patched yet) are removed silently. Where
// there is no folder, nothing is done.
std::vector<Recovery> recoverInterruptedSaves();

// ---- the system's error codes on paths ----

// The run-time error for a failed system call on path, from its errno: a name in a
// folder that does not exist is a path error (76).
int errorFromErrno(int err, const Text& path);

// The run-time error for a system call on path that failed with err: its number, then
// what failed, the path and the reason in words, as from the program line `where`.
RuntimeError errnoError(int err, const std::string& what, const Text& path, std::source_location where);

}  // namespace rt
