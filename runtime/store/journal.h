// runtime/store/journal.h - the rollback journal of a save in place: writing it, and removing it once its save is done.
//
// A save in place overwrites the file's own blocks one by one; a crash or a kill between
// two of them would leave a mix of old and new bytes. So before the first block is
// overwritten, the old bytes of every range about to change, the new bytes, the old and
// new lengths, the file's identity and the checksums of the whole old and whole new file
// go into a journal in the user's state folder (openStateFolder, runtime/store/store.h),
// complete, checksummed and synced with its folder. Once the file holds the new contents
// and is synced, the journal goes. A journal found later whose writer is gone belongs to
// a save that was interrupted; recoverInterruptedSaves (store.h) plays it back.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

// One place a save in place changes: what the file holds there and what the save writes.
struct JournalRange {
  int64_t at = 0;             // where it starts in the file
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
  std::string oldSum;        // Checksum128 of the whole file now (16 bytes)
  std::string newSum;        // and of the whole file once saved
};

// Writes the journal of a save in place that will change file by ranges: under a
// temporary name, synced, renamed into place, and the folder synced (the state folder
// and its parents are made as needed). Returns the journal's path. Raises a run-time
// error on any failure, and where the state folder is not the user's own, with nothing
// left behind: the save must then change nothing.
std::string writeJournal(const JournalFile& file, const std::vector<JournalRange>& ranges,
                         const Text& shownPath, std::source_location where);

// Removes a journal once its save is done, and syncs the folder: 0, or errno with
// `removed` telling whether the name had gone before the failure (only the folder's sync
// failed).
int removeJournal(const std::string& journal, bool& removed);

// Keeps a journal whose save failed and could not be taken back: it holds the file's old
// bytes, which the next start plays back once this program has ended.
void leaveJournal(const std::string& journal, uint64_t device, uint64_t inode);

// Removes the journals this process left of the file with that identity, before a later
// save of it changes it: once that save stands, their old bytes must never be played
// back. 0, or the errno of a removal that failed (that journal is tried again next time).
int dropOwnJournals(uint64_t device, uint64_t inode);

}  // namespace rt
