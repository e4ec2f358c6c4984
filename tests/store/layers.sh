#!/usr/bin/env bash
# tests/store/layers.sh - the build's checks of two boundaries, each seen failing by a
# test that crosses it.
#
#   layers.sh direct-calls STORE.a CORE.a ERRORS.a
#     No object of the save engine but its file-system table (fs.cpp.o), and neither the
#     numbered files (files.cpp.o) nor the error table (errors.cpp.o), refers to a file
#     function of the C library, a C++ file stream or std::filesystem: every call goes
#     through the table, where a test can record or fail it.
#   layers.sh includes SOURCE_DIR
#     The program (app/, view/, files/) includes runtime/core/runtime.h and its own headers,
#     nothing else of the project.
set -uo pipefail

# The C library's file functions, as the objects name them (the 64-bit names too).
FILE_FUNCTIONS='open|open64|openat|openat64|creat|creat64|close|read|pread|pread64|readv|preadv|write|pwrite|pwrite64|writev|pwritev|lseek|lseek64|ftruncate|ftruncate64|truncate|truncate64|fsync|fdatasync|sync_file_range|syncfs|stat|stat64|lstat|lstat64|fstat|fstat64|fstatat|fstatat64|statx|__xstat|__lxstat|__fxstat|__fxstatat|__xstat64|__lxstat64|__fxstat64|__fxstatat64|readlink|readlinkat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|unlink|unlinkat|mkdir|mkdirat|rmdir|opendir|fdopendir|readdir|readdir64|closedir|chmod|fchmod|fchmodat|chown|fchown|lchown|fchownat|fcntl|fcntl64|flock|lockf|access|faccessat|euidaccess|fopen|fopen64|freopen|fdopen|fallocate|fallocate64|posix_fallocate|posix_fallocate64|copy_file_range|sendfile|sendfile64|splice|dup|dup2|dup3|mknod|mknodat|utimensat|futimens|name_to_handle_at'

direct_calls() {
  local status=0 found
  found=$( { nm -A -u "$1" | grep -v ':fs.cpp.o:'; nm -A -u "$2" | grep -E ':files.cpp.o:'; nm -A -u "$3"; } 2>/dev/null |
    grep -E " U (${FILE_FUNCTIONS})(@.*)?\$| U .*(basic_filebuf|basic_ifstream|basic_ofstream|basic_fstream|_ZNSt10filesystem|_ZNKSt10filesystem)")
  if [ -n "$found" ]; then
    echo "file-system calls past the engine's table (runtime/store/fs.h):" >&2
    echo "$found" >&2
    status=1
  fi
  # The check must see the objects it checks: the table's own calls are there.
  local store core
  store=$(nm -A -u "$1") && core=$(nm -A "$2") || { echo "cannot read $1 or $2" >&2; return 1; }
  grep -q ':fs.cpp.o:.* U openat' <<<"$store" || { echo "no fs.cpp.o calling openat in $1: the check sees nothing" >&2; status=1; }
  grep -q ':files.cpp.o:' <<<"$core" || { echo "no files.cpp.o in $2" >&2; status=1; }
  [ $status -eq 0 ] && echo "ok: the engine and the numbered files call the file system only through fs::ops()"
  return $status
}

includes() {
  local found
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1/app" "$1/view" "$1/files" |
    grep -vE '#[[:space:]]*include[[:space:]]*"(runtime/core/runtime\.h|app/[^"]+|view/[^"]+|files/[^"]+|generated/[^"]+)"')
  if [ -n "$found" ]; then
    echo "the program includes more of the runtime than runtime/core/runtime.h:" >&2
    echo "$found" >&2
    return 1
  fi
  echo "ok: the program includes runtime/core/runtime.h and its own headers only"
}

case "${1:-}" in
  direct-calls) [ $# -eq 4 ] && direct_calls "$2" "$3" "$4" ;;
  includes) [ $# -eq 2 ] && includes "$2" ;;
  *) echo "usage: layers.sh direct-calls STORE.a CORE.a ERRORS.a | includes SOURCE_DIR" >&2; exit 2 ;;
esac
