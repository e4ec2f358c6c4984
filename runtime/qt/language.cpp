// runtime/qt/language.cpp - Japanese whatever the system's locale: Qt's own translations, the words they lack, the locale.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

#include "runtime/qt/qtdesktop.h"

namespace qtd {

namespace {

// Words Qt's Japanese catalogue (qtbase_ja) does not hold: the type column of the file
// dialogs names a folder with these. Each as the desktop's own file types name it
// (shared-mime-info's Japanese for inode/directory is フォルダー).
struct Word {
  const char* context;
  const char* source;
  const char* japanese;
};
constexpr Word MISSING_WORDS[] = {
    {"QAbstractFileIconProvider", "Folder", "フォルダー"},
    {"QAbstractFileIconProvider", "File Folder", "フォルダー"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "Shortcut", "ショートカット"},
    {"QAbstractFileIconProvider", "Alias", "エイリアス"},
    {"QAbstractFileIconProvider", "Unknown", "不明"},
};

// Installed before Qt's catalogue, so asked after it (the last installed is asked
// first): it answers only where the catalogue has no word. Qt asks from the file
// dialog's worker thread too: a lookup in a constant table is safe there.
class MissingWords : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (!context || !source) return {};
    for (const Word& w : MISSING_WORDS)
      if (std::strcmp(context, w.context) == 0 && std::strcmp(source, w.source) == 0)
        return QString::fromUtf8(w.japanese);
    return {};
  }
};

}  // namespace

void speakJapanese() {
  // Dates, numbers and the file types' names (the MIME database answers in the default
  // locale) in Japanese, whatever LANG says. What QLocale::system() formats is beyond
  // this: the file dialogs format their sizes and dates themselves.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  static QTranslator qtbase;
  static MissingWords missing;
  static const bool installed = [] {
    QCoreApplication::installTranslator(&missing);
    if (qtbase.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(&qtbase);
    return true;
  }();
  (void)installed;
}

}  // namespace qtd
