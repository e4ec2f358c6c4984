// runtime/core/errors.cpp - run-time error messages, the system's error codes as run-time errors, the report text.
#include "runtime/core/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace rt {

// Turns failures into numbered run-time errors and into the text shown for them. An errno is
// looked up in one table that yields both a number and a phrase; errnoError joins them with the
// failed action and the path, and errorAt adds the program's file and line. raise throws its
// error, while errorAt and errnoError only return theirs, so the caller must throw. reportText
// then lays out the stored fields, taking the standard message from the number.
std::string errorMessage(int number) {
  switch (number) {
    case ERR_OVERFLOW: return "オーバーフローしました。";
    case ERR_OUT_OF_MEMORY: return "メモリが不足しています。";
    case ERR_PRINTER: return "プリンタの用紙がないか、プリンタが使用できません。";
    case ERR_BAD_FILE_NUMBER: return "ファイル名または番号が不正です。";
    case ERR_FILE_NOT_FOUND: return "ファイルが見つかりません。";
    case ERR_NO_ASSOCIATION: return "ファイルを開けません。";
    case ERR_IO: return "デバイス I/O エラーです。";
    case ERR_FILE_EXISTS: return "既に同名のファイルがあります。";
    case ERR_DISK_FULL: return "ディスクの空き容量が不足しています。";
    case ERR_PAST_END: return "ファイルの終わりを越えて読み込もうとしました。";
    case ERR_DOCUMENT_NOT_FOUND: return "ファイルまたはパスが見つかりません。";
    case ERR_BAD_FILE_NAME: return "ファイル名が不正です。";
    case ERR_TOO_MANY_FILES: return "開いているファイルが多すぎます。";
    case ERR_ACCESS: return "パス名またはファイルへのアクセスが拒否されました。";
    case ERR_PATH_NOT_FOUND: return "パスが見つかりません。";
    default: break;
  }
  // A number without its own case still gets a message, so the report's message line is never
  // empty.
  return "アプリケーション定義またはオブジェクト定義のエラーです。";
}

RuntimeError errorAt(int number, std::string detail, std::source_location where) {
  std::string_view file = where.file_name();
  // Keeps only what follows the last slash: "runtime/core/files.cpp" becomes "files.cpp", and a
  // name without a slash stays whole.
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return RuntimeError{number, std::move(detail), std::string(file), where.line()};
}

// A helper should pass on the `where` it was given; left to the default argument, the report would
// name the helper's own line.
[[noreturn]] void raise(int number, std::string detail, std::source_location where) {
  throw errorAt(number, std::move(detail), where);
}

namespace {

// Every errno a file operation of the program can meet (the numbered files, the saves,
// the journal, the shell open's look at its document): the run-time error it is, and
// what it means in words.
struct ErrnoEntry {
  int err;
  int number;
  const char* text;
};
// Searched from the top, first match wins, so a second row for the same errno would have no
// effect.
constexpr ErrnoEntry ERRNOS[] = {
    {ENOENT, ERR_FILE_NOT_FOUND, "ファイルまたはフォルダがありません"},
    {ENOTDIR, ERR_PATH_NOT_FOUND, "パスの途中にフォルダでないものがあります"},
    {ELOOP, ERR_PATH_NOT_FOUND, "シンボリックリンクが多すぎるか、循環しています"},
    {EACCES, ERR_ACCESS, "アクセスが許可されていません"},
    {EPERM, ERR_ACCESS, "この操作は許可されていません"},
    {EISDIR, ERR_ACCESS, "フォルダです"},
    {EROFS, ERR_ACCESS, "読み取り専用のファイルシステムです"},
    {ETXTBSY, ERR_ACCESS, "実行中のプログラムのファイルです"},
    {EBUSY, ERR_ACCESS, "使用中です"},
    {EINVAL, ERR_ACCESS, "この場所ではできない操作です"},
    {EOPNOTSUPP, ERR_ACCESS, "このファイルシステムではできない操作です"},
    {EXDEV, ERR_ACCESS, "別のファイルシステムをまたいでは置き換えられません"},
    {EMLINK, ERR_ACCESS, "リンクが多すぎます"},
    {ENXIO, ERR_ACCESS, "デバイスがありません"},
    {ENODEV, ERR_ACCESS, "デバイスがありません"},
    {EAGAIN, ERR_ACCESS, "ほかのプログラムが使用中です"},
    {ENAMETOOLONG, ERR_BAD_FILE_NAME, "ファイル名が長すぎます"},
    {EILSEQ, ERR_BAD_FILE_NAME, "ファイル名にこのファイルシステムで使えない文字があります"},
    {EEXIST, ERR_FILE_EXISTS, "同じ名前のファイルが既にあります"},
    {EMFILE, ERR_TOO_MANY_FILES, "開いているファイルが多すぎます"},
    {ENFILE, ERR_TOO_MANY_FILES, "システム全体で開いているファイルが多すぎます"},
    {ENOSPC, ERR_DISK_FULL, "ディスクに空きがありません"},
    {EDQUOT, ERR_DISK_FULL, "ディスクの使用量の上限を超えました"},
    {EFBIG, ERR_DISK_FULL, "ファイルが大きすぎます"},
    {EIO, ERR_IO, "入出力エラーが起きました"},
    {ESTALE, ERR_IO, "ネットワーク上のファイルが無効になりました"},
    {ENOMEM, ERR_OUT_OF_MEMORY, "メモリが足りません"},
};

const ErrnoEntry* entryOf(int err) {
  for (const ErrnoEntry& e : ERRNOS)
    if (e.err == err) return &e;
  // Null means unlisted; both callers must supply a fallback.
  return nullptr;
}

}  // namespace

int errorFromErrno(int err) {
  const ErrnoEntry* e = entryOf(err);
  return e ? e->number : ERR_IO;  // what the program cannot expect: the device failed
}

int errorFromErrno(int err, const Text& path) {
  if (err == ENOENT) {
    const std::filesystem::path folder = std::filesystem::path(std::string_view(path)).parent_path();
    struct stat st {};
    if (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
      return ERR_PATH_NOT_FOUND;
  }
  return errorFromErrno(err);
}

int documentErrorFromErrno(int err) {
  const int number = errorFromErrno(err);
  // For example, ENOENT (53), ELOOP (76) and ENAMETOOLONG (64) all turn into 63, while EACCES
  // keeps 75.
  const bool notThere = number == ERR_FILE_NOT_FOUND || number == ERR_PATH_NOT_FOUND || number == ERR_BAD_FILE_NAME;
  return notThere ? ERR_DOCUMENT_NOT_FOUND : number;
}

std::string errnoText(int err) {
  const ErrnoEntry* e = entryOf(err);
  return e ? e->text : std::strerror(err);
}

RuntimeError errnoError(int err, const std::string& what, const Text& path, std::source_location where) {
  // The number takes the path into account but the phrase does not: a missing folder gives 76 with
  // ENOENT's wording.
  return errorAt(errorFromErrno(err, path), what + ": " + path + " (" + errnoText(err) + ")", where);
}

Text reportText(const RuntimeError& e) {
  char head[512];
  std::snprintf(head, sizeof head, "%s [%u行]:エラー[%d]", e.module.c_str(), e.line, e.number);
  Text text = "\n";
  text += head;
  text += "\n";
  text += errorMessage(e.number);
  // Without a detail no line break is added, so the text ends with the message.
  if (!e.detail.empty()) {
    text += "\n";
    text += e.detail;
  }
  return text;
}

}  // namespace rt
