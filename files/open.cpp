// files/open.cpp - File > Open, and the open dialog that loads a file whole as the document; takes back interrupted saves and tells of emergency copies.
#include <cmath>
#include <string>
#include <utility>

#include "app/procedures.h"
#include "app/state.h"
#include "files/filter.h"

namespace {

// Closes the file number on every way out of the load, a failed read included.
struct FileNumber {
  int n;
  ~FileNumber() {
    if (rt::files().isOpen(n)) rt::files().close(n);
  }
};

// A count of bytes with thousands separators, as the report shows it: 8,388,352.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

void RECOVERSAVES() {
  for (const rt::Recovery& r : rt::recoverInterruptedSaves()) {
    if (r.kind == rt::Recovery::TAKEN_BACK) {
      rt::messageBox(MAIN_FORM, "保存の取り消し",
                     r.path + "\n前回の保存は途中で中断されたため、取り消しました。\n"
                              "ファイルは、その保存を始める前の内容に戻っています。" +
                         (r.why.empty() ? "" : "\n" + r.why),
                     rt::MB_OK, rt::MB_ICON_INFORMATION);
    } else if (r.kind == rt::Recovery::UNTRUSTED) {
      // Another account could have written it: never read, never applied.
      rt::messageBox(MAIN_FORM, "中断された保存の記録",
                     r.journal + "\n" + r.why + "。\n中断された保存の記録は使わず、どのファイルにも何もしていません。",
                     rt::MB_OK, rt::MB_ICON_EXCLAMATION);
    } else {
      rt::messageBox(MAIN_FORM, "中断された保存",
                     (r.path.empty() ? r.journal : r.path) +
                         "\n前回の保存が途中で中断されましたが、元に戻していません。\n" + r.why +
                         "\nファイルの内容を確かめてください。中断された保存の記録: " + r.journal,
                     rt::MB_OK, rt::MB_ICON_EXCLAMATION);
    }
  }
}

void TELLCOPIES() {
  // Each copy is told at every start until the user removes it: it holds edits that
  // exist nowhere else. The original file is never touched here.
  for (const rt::EmergencyRecord& c : rt::emergencyCopies()) {
    if (c.damaged) {
      rt::messageBox(MAIN_FORM, "壊れた控えの記録",
                     c.record + "\n保存されていない編集の控えの記録ですが、" + c.why +
                         "。\nこの記録は使いません。中身を確かめてから削除してください。",
                     rt::MB_OK, rt::MB_ICON_EXCLAMATION);
      continue;
    }
    rt::messageBox(MAIN_FORM, "保存されていない編集の控え",
                   c.original + "\n前回、Nokkura は" + c.causeWords +
                       "、このファイルの編集を保存しないまま終了しました。\n" + c.when +
                       " の時点の編集内容を、次のファイルに控えてあります。\n" + c.copy +
                       "\n元のファイルには何も書き込んでいません。控えを開いて確かめ、必要なら名前を付けて保存してください。"
                       "控えは、不要になったら削除してください。" +
                       (c.originalChanged ? "\n元のファイルは、その後変更されているか、なくなっています。" : ""),
                   rt::MB_OK, rt::MB_ICON_EXCLAMATION);
  }
}

void OPENSUB() {
  DIALOG_RESULT = rt::openFileDialog(MAIN_FORM, "", OPEN_NAME, FILE_FILTER, 1);
  rt::locate(0, 0, false);
  if (DIALOG_RESULT == rt::CANCEL_MARKER) return;
  // A save in place of this file (or another) that a crash or a kill cut short is taken
  // back before the file is read, so the document is the file as it was before it.
  RECOVERSAVES();

  // Everything is loaded into locals first and committed only once the whole file has
  // been read, so a failed open leaves the old document, its name and its state intact.
  rt::WaitCursor wait;
  FileNumber file{rt::files().freeFile()};
  rt::files().openForInput(file.n, DIALOG_RESULT);
  // Taken before the read: a change made while it reads makes the file differ at the save.
  const rt::FileStamp stamp = rt::files().stamp(file.n);
  // The page count must fit 16 bits: a file of 32767 * 256 bytes or more overflows it and
  // is refused from its length, before anything is allocated or read.
  constexpr int64_t MAX_SIZE = 32767 * 256 - 1;
  if (stamp.size > MAX_SIZE)
    rt::raise(rt::ERR_OVERFLOW, "ファイルが大きすぎて開けません: " + DIALOG_RESULT + " (" + grouped(stamp.size) +
                                    " バイト。開けるのは " + grouped(MAX_SIZE) + " バイトまでです)");
  int32_t size = rt::toInt32(static_cast<double>(stamp.size));
  int16_t pages = rt::toInt16(std::floor(size / 256.0) + 1);
  rt::SharedBytes data;
  if (size > 0) data = rt::files().read(file.n, size);  // no room for the bytes: error 7, and the number released
  rt::files().close(file.n);

  FILE_NAME = DIALOG_RESULT;
  FILE_STAMP = stamp;
  OPEN_NAME = DIALOG_RESULT;
  FILE_DATA = std::move(data);
  SAVED_DATA = FILE_DATA;  // the same bytes, not a copy of them: the first edit makes that
  FILE_SIZE = size;
  CURRENT_PAGE = 1;
  PAGE_COUNT = pages;
  // A save of this document killed before its rename may have left its new file beside it.
  rt::removeStaleTemps(FILE_NAME);
}

void OPEN_ON(rt::Window) {
  if (CHECKFILE() == -1) return;
  OPENSUB();
  REDRAW_REQUEST = REDRAW_BY_OPEN;  // a cancelled dialog too: the page is redrawn, the cursor on its first byte
}
