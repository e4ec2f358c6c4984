// runtime/core/journal.h - the rollback journal of a save in place, and playing back what an interrupted one left.
//
// A save in place overwrites the file's own blocks one by one; a crash or a kill between
// two of them would leave a mix of old and new bytes. So before the first block is
// overwritten, the old bytes of every range about to change, the new bytes, the old and
// new lengths and the file's identity go into a journal in the user's state folder
// ($XDG_STATE_HOME/nokkura/, by default ~/.local/state/nokkura/), complete, checksummed
// and synced with its folder. Once the file holds the new contents and is synced, the
// journal goes. A journal found later whose writer is gone belongs to a save that was
// interrupted: if the file is still as that save left it, the old bytes are put back.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

// One place a save in place changes: what the file holds there and what the save writes.
struct JournalRange {
  int64_t at = 0;         // where it starts in the file
  const char* old = nullptr;  // the file's bytes from `at`: fewer where the file ends
  size_t oldSize = 0;
  const char* now = nullptr;  // the new contents from `at`: fewer where they end (a cut tail: none)
  size_t nowSize = 0;
};

// The file a save in place is about to change, as it is before the first write.
struct JournalFile {
  std::string path;          // the file itself, symbolic links followed
  uint64_t device = 0;       // its identity: another file at the path is not it
  uint64_t inode = 0;
  int64_t oldSize = 0;       // its length now
  int64_t newSize = 0;       // its length once saved
  int64_t mtimeSec = 0;      // its modification time now, for the record
  int64_t mtimeNsec = 0;
};

// The journal folder: $XDG_STATE_HOME/nokkura, or ~/.local/state/nokkura; "" where
// neither names an absolute folder.
std::string journalFolder();

// Writes the journal of a save in place that will change file by ranges: under a
// temporary name, synced, renamed into place, and the folder synced (folders on the way
// are made and synced as needed). Returns the journal's path. Raises a run-time error
// on any failure, with nothing left behind: the save must then change nothing.
std::string writeJournal(const JournalFile& file, const std::vector<JournalRange>& ranges,
                         const Text& shownPath, std::source_location where);

// Removes a journal once its save is done, and syncs the folder: 0, or errno with
// `removed` telling whether the name had gone before the failure (only the folder's sync
// failed).
int removeJournal(const std::string& journal, bool& removed);

// Keeps a journal whose save failed and could not be taken back: it holds the file's old
// bytes, which the next start plays back once this program has ended.
void leaveJournal(const std::string& journal, uint64_t device, uint64_t inode);

// Removes the journals this process left of the file with that identity: a later save
// of it has gone through, so their old bytes must never be played back.
void dropOwnJournals(uint64_t device, uint64_t inode);

// What the play-back did with one journal.
struct Recovery {
  enum Kind {
    TAKEN_BACK,   // the file holds its old contents again, and the journal is gone
    LEFT_ALONE,   // the file was changed otherwise since (or cannot be reached): untouched
  };
  Kind kind = TAKEN_BACK;
  Text path;      // the file the interrupted save was writing ("" where the journal cannot be read)
  Text journal;   // the journal's path
  Text why;       // LEFT_ALONE: why, in words
};

// Looks at every journal in the journal folder. One whose writer still runs is a save
// under way: left alone, silently. One whose writer is gone is played back when its file
// is still the same file (device and inode), its length the old or the new one, and every
// recorded byte its old or its new value: the old bytes and length are written back and
// synced under the save's lock, then the journal is removed. Any other is left alone.
// Returns what was done or found that this run has not reported yet: each left-alone
// journal once per run. Temporary journals whose writer is gone (nothing was patched
// yet) are removed silently. Where there is no folder, nothing is done.
std::vector<Recovery> recoverInterruptedSaves();

}  // namespace rt
