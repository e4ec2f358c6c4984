// runtime/core/errors.h - numbered run-time errors, their report text, and the end of the program.
#pragma once

#include <source_location>
#include <string>

#include "runtime/core/types.h"

namespace rt {

// Error numbers the runtime raises; the program and its tests know each failure by its number.
enum ErrorNumber : int {
  ERR_OVERFLOW = 6,             // a value does not fit its variable
  ERR_OUT_OF_MEMORY = 7,        // memory exhausted
  ERR_PRINTER = 27,             // the printer or the spooler refused, or there is none
  ERR_INTERNAL = 51,            // a failure inside the program or a library it uses: the command abandoned
  ERR_BAD_FILE_NUMBER = 52,     // no such open file number
  ERR_FILE_NOT_FOUND = 53,      // the file does not exist
  ERR_NO_ASSOCIATION = 55,      // the file cannot be opened: already open, or no program to open it
  ERR_IO = 57,                  // the device reported an input/output error
  ERR_FILE_EXISTS = 58,         // a file of that name exists already
  ERR_DISK_FULL = 61,           // no room left on the device
  ERR_PAST_END = 62,            // the file delivered fewer bytes than its length announced
  ERR_DOCUMENT_NOT_FOUND = 63,  // the shell open's: the document to open, or a folder on its path, is not there
  ERR_BAD_FILE_NAME = 64,       // the name is too long or holds what the file system cannot take
  ERR_TOO_MANY_FILES = 67,      // all 255 file numbers are in use
  ERR_ACCESS = 75,              // path or file access error: permission denied, not a plain file
  ERR_PATH_NOT_FOUND = 76,      // a folder on the path does not exist, or its links go round
};

// The standard message for an error number (the report's second line).
std::string errorMessage(int number);

// A failed runtime operation. Carries where in the program it was called from:
// the report names that source file and line.
struct RuntimeError {
  int number = 0;
  std::string detail;            // what failed, in words (may be empty)
  std::string module;            // the calling source file, without folders
  unsigned line = 0;             // the calling program line
  bool committed = false;        // the operation's result stands: it failed only after that
                                 // (a saved file whose folder could not be synced)
};

// Error `number` as from the program line `where`, and the same raised.
RuntimeError errorAt(int number, std::string detail, std::source_location where);
[[noreturn]] void raise(int number, std::string detail = {},
                        std::source_location where = std::source_location::current());

// ---- the system's error codes as run-time errors: one table (errors.cpp) for the
// numbered files, the saves, the journal and the shell open; on a path, runtime/store/store.h ----

// The run-time error for a failed system call, from its errno: what the program cannot
// expect is an input/output error.
int errorFromErrno(int err);
// The same for the shell open's look at its document: a document that is not there by
// that name (the files' 53, 76 and 64) is the shell open's 63.
int documentErrorFromErrno(int err);
// What errno err means, in Japanese; the system's own words only for an errno the
// program is not expected to meet.
std::string errnoText(int err);

// The report text of the error box: a line break, then "%s [%u行]:エラー[%d]" with
// module, line and number, then the message on the next line.
Text reportText(const RuntimeError& e);

}  // namespace rt
