// runtime/core/save.h - writing a document back whole, so that no failure can lose the old file.
#pragma once

#include <source_location>

#include "runtime/core/stamp.h"
#include "runtime/core/types.h"

namespace rt {

// Makes the file at path hold exactly data. The new contents go into a new file in the
// same folder, every byte checked, flushed and synced, which then replaces the old name
// in one rename; the folder is synced too. The old file's permission bits are kept, a
// symbolic link is kept and its target written. A file the user may not write is not
// replaced (error 75). Where the folder cannot take a new file but the file itself is
// writable, only the blocks that differ are written in place, then the length is set and
// the file synced; when any of that fails, the old bytes are written back. On any failure
// a run-time error is raised and the old file is left byte for byte as it was, with no
// stray file beside it; the one exception is a save in place whose taking back failed
// as well, which the error's text says. An error raised once the file holds data (its
// folder could not be synced) is marked committed: the save stands.
// Where written is given, it gets the stamp of the file written, as it was when it took
// the name (a later look at the name could already see another program's file); it is
// set before a committed error too.
void saveFile(const Text& path, const Bytes& data, FileStamp* written = nullptr,
              std::source_location where = std::source_location::current());

// Removes the hidden new files that saves of the document at path left beside it when
// they were killed between naming them and the rename (their writer is gone). Saving
// does it too; opening the document calls it so that such a file does not wait for the
// next save. Quietly does nothing where it cannot look.
void removeStaleTemps(const Text& path);

}  // namespace rt
