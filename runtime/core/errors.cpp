// runtime/core/errors.cpp - run-time error messages and the report text.
#include "runtime/core/errors.h"

#include <cstdio>
#include <string_view>

namespace rt {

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
  return "アプリケーション定義またはオブジェクト定義のエラーです。";
}

RuntimeError errorAt(int number, std::string detail, std::source_location where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return RuntimeError{number, std::move(detail), std::string(file), where.line()};
}

[[noreturn]] void raise(int number, std::string detail, std::source_location where) {
  throw errorAt(number, std::move(detail), where);
}

Text reportText(const RuntimeError& e) {
  char head[512];
  std::snprintf(head, sizeof head, "%s [%u行]:エラー[%d]", e.module.c_str(), e.line, e.number);
  Text text = "\n";
  text += head;
  text += "\n";
  text += errorMessage(e.number);
  if (!e.detail.empty()) {
    text += "\n";
    text += e.detail;
  }
  return text;
}

}  // namespace rt
