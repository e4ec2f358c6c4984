// runtime/core/save.h - writing a document back whole, so that no failure can lose the old file.
#pragma once

#include <source_location>

#include "runtime/core/filelock.h"
#include "runtime/core/stamp.h"
#include "runtime/core/types.h"

namespace rt {

// Makes the file at path hold exactly data. The new contents go into a new file in the
// same folder, every byte checked, flushed and synced, which then replaces the old name
// in one rename; the folder is synced too. The old file's permission bits are kept, a
// symbolic link is kept and its target written. A file the user may not write is not
// replaced (error 75). Where the folder cannot take a new file but the file itself is
// writable, only the blocks that differ are written in place, after their old bytes went
// into the rollback journal; then the length is set and the file synced; when any of
// that fails, the old bytes are written back. On any failure a run-time error is raised
// and the old file is left byte for byte as it was, with no stray file beside it; the
// one exception is a save in place whose taking back failed as well, which the error's
// text says. An error raised once the file holds data (its folder could not be synced)
// is marked committed: the save stands.
//
// Every save holds a lock on the file it replaces, from before it looks at the file
// until the rename and the folder's sync are done, so two saves of one file (two
// windows) take turns. One that finds the lock held waits for it, for saveLockWait at
// most (then error 75, nothing changed); a file system without locks saves unguarded.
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

}  // namespace rt
