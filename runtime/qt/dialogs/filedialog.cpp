// runtime/qt/dialogs/filedialog.cpp - the open-file and save-file dialogs, with the program's filter list.
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <vector>

#include "runtime/qt/qtdesktop.h"

namespace qtd {

namespace {

// One filter of the program's list "label(masks);label(masks);...": its label is the
// whole item text, parentheses included; its masks are the text between the first "("
// and the last ")", split at ",", with blanks and tabs dropped. "*.*" reads as every
// file, an item without masks too.
struct NameFilter {
  QString label;
  QStringList masks;
};

std::vector<NameFilter> parseFilter(const QString& filter) {
  std::vector<NameFilter> out;
  for (const QString& item : filter.split(u';', Qt::SkipEmptyParts)) {
    NameFilter f;
    f.label = item;
    const qsizetype open = item.indexOf(u'('), close = item.lastIndexOf(u')');
    if (open >= 0 && close > open) {
      for (QString mask : item.mid(open + 1, close - open - 1).split(u',')) {
        mask.remove(u' ').remove(u'\t');
        // "*.*" means every file where the program comes from, also one without a dot.
        if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
        if (!mask.isEmpty() && !f.masks.contains(mask)) f.masks << mask;
      }
    }
    if (f.masks.isEmpty()) f.masks << QStringLiteral("*");
    out.push_back(f);
  }
  return out;
}

// The filter as Qt's own dialog reads it: it takes the masks from the text inside the
// parentheses split at blanks, so "(*.bas,*.sub)" would be one mask matching nothing.
QString qtForm(const NameFilter& f) {
  QString head = f.label;
  const qsizetype open = head.indexOf(u'(');
  if (open >= 0) head.truncate(open);
  return head + u'(' + f.masks.join(u' ') + u')';
}

// The columns of the dialog's folder view, as Qt's file system model numbers them.
enum Column { NAME, SIZE, TYPE, DATE, COLUMNS };

// The folder view's sizes and dates in the program's locale (Japanese, speakJapanese):
// Qt's model formats them in the system's locale, which is English on a system left at
// its default. Everything else is the model's own.
class JapaneseColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && (index.column() == SIZE || index.column() == DATE)) {
      const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
      const QModelIndex source = mapToSource(index);
      if (files && source.isValid()) {
        if (index.column() == DATE) return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : locale_.formattedDataSize(files->size(source));
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  const QLocale locale_;  // the default locale when the dialog was made
};

// The widest text each column is likely to show, in the program's locale: a date with
// wide digits, a size of each unit, the names of common file types. Qt sizes the
// columns for short English samples ("128.88 GB", "mp3Folder"), which cut Japanese ones.
QStringList samples(Column c) {
  const QLocale locale;
  switch (c) {
    case SIZE: {
      QStringList out;  // 1023 bytes, then 1023.99 of each unit
      for (int unit = 0; unit < 4; ++unit)
        out << locale.formattedDataSize(unit == 0 ? 1023
                                                  : (qint64(1023) << (10 * unit)) + (qint64(1013) << (10 * (unit - 1))));
      return out;
    }
    case TYPE: {
      QStringList out{QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath()))};  // a folder
      const QMimeDatabase mime;
      for (const char* name : {"inode/directory", "text/plain", "text/html", "application/octet-stream",
                               "application/x-zerosize", "application/pdf"})
        out << mime.mimeTypeForName(QString::fromLatin1(name)).comment();
      return out;
    }
    case DATE:
      return {locale.toString(QDateTime(QDate(2088, 12, 28), QTime(23, 58)), QLocale::ShortFormat)};
    default: return {};
  }
}

// The file dialog, whose save mode refuses a name in a folder that does not exist (or
// is no folder), as the open mode refuses a file that does not exist: a warning in Qt's
// own words, and the user stays in the dialog. Without this Qt would return the name
// and only the save would fail. It opens wide enough for its columns in its own font.
class FileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (acceptMode() == AcceptSave && !chosen.isEmpty()) {
      const QFileInfo folder(QFileInfo(chosen.first()).absolutePath());
      if (!folder.isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1\nDirectory not found.\nPlease verify the "
                                             "correct directory name was given.")
                                 .arg(QDir::toNativeSeparators(folder.filePath())));
        return;
      }
    }
    QFileDialog::accept();
  }

  // Makes the folder view's columns as wide as their widest sample and header, the
  // names' column as wide as a name of two dozen characters, and every column at least
  // as wide as what the folder shows once it is read.
  void fitColumns() {
    QTreeView* view = folderView();
    if (!view) return;
    QHeaderView* header = view->header();
    const QFontMetrics fm(view->font());
    const int margins = textMargins(view);
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    header->resizeSection(NAME, std::max(header->sectionSizeHint(NAME), icon + 24 * fm.averageCharWidth() + margins));
    for (int c = SIZE; c < COLUMNS; ++c) {
      int width = header->sectionSizeHint(c);
      for (const QString& text : samples(Column(c))) width = std::max(width, fm.horizontalAdvance(text) + margins);
      header->resizeSection(c, width);
    }
    if (auto* files = findChild<QFileSystemModel*>())
      QObject::connect(files, &QFileSystemModel::directoryLoaded, this, [this] { widenToContents(); });
  }

 protected:
  // Opened at the size its font asks for, within the screen: the folder view as wide as
  // its columns and tall enough for a dozen rows, the places beside it as wide as their
  // names. The layout has given every part its place by now, so each part's shortfall
  // is what the dialog grows by; Qt's dialog then centres itself over its owner.
  void showEvent(QShowEvent* e) override {
    if (!e->spontaneous() && !sized_) {
      sized_ = true;
      QTreeView* view = folderView();
      auto* places = findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
      auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"));
      if (view) {
        const QFontMetrics fm(view->font());
        const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        const int wideView = view->header()->length() + 2 * view->frameWidth() + scrollBar;
        const int row = std::max(fm.height(), view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view)) + 4;
        const int tallView = view->header()->sizeHint().height() + 12 * row + 2 * view->frameWidth() + scrollBar;
        int widePlaces = places ? places->sizeHintForColumn(0) + 2 * places->frameWidth() + fm.averageCharWidth() : 0;
        const int growPlaces = places && splitter ? std::max(0, widePlaces - places->width()) : 0;
        const int growWidth = std::max(0, wideView - view->width()) + growPlaces;
        const int growHeight = std::max(0, tallView - view->height());
        const QRect room = screen() ? screen()->availableGeometry() : QRect(QPoint(0, 0), size() * 2);
        const QSize frame = frameGeometry().size() - size();
        resize(std::min(width() + growWidth, room.width() - frame.width()),
               std::min(height() + growHeight, room.height() - frame.height()));
        if (growPlaces > 0) {
          QList<int> sizes = splitter->sizes();
          if (sizes.size() == 2) {
            widePlaces = std::min(widePlaces, sizes[0] + sizes[1] - wideView);
            if (widePlaces > sizes[0]) splitter->setSizes({widePlaces, sizes[0] + sizes[1] - widePlaces});
          }
        }
      }
    }
    QFileDialog::showEvent(e);
  }

 private:
  QTreeView* folderView() const { return findChild<QTreeView*>(QStringLiteral("treeView")); }

  // The space an item's text takes beside its text: the margins the item delegate lays
  // it out with, and a character more so that it does not touch the next column.
  static int textMargins(const QAbstractItemView* view) {
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
           QFontMetrics(view->font()).averageCharWidth();
  }

  // A folder's names, types and sizes are known once it is read: no column stays
  // narrower than what it shows. A long name widens the names' column only into the
  // room the other columns leave, so that they stay in sight.
  void widenToContents() {
    QTreeView* view = folderView();
    if (!view) return;
    QHeaderView* header = view->header();
    // QTreeView keeps its override protected; the view's public entry reaches it.
    auto contents = [&](int c) {
      return std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c), header->sectionSizeHint(c));
    };
    int others = 0;
    for (int c = SIZE; c < COLUMNS; ++c) {
      const int need = contents(c);
      if (need > header->sectionSize(c)) header->resizeSection(c, need);
      others += c == DATE ? need : header->sectionSize(c);  // the last column: what it needs
    }
    const int name = std::min(contents(NAME), std::max(header->sectionSize(NAME), view->viewport()->width() - others));
    if (name > header->sectionSize(NAME)) header->resizeSection(NAME, name);
  }

  bool sized_ = false;
};

// The dialog's own settings (its history, last folder, view and column widths, which Qt
// keeps in the user's QtProject.conf) are neither read nor stored: the program stores
// nothing between runs. Qt's dialog is the only user of the user's settings folder in
// this process; that folder is made /dev/null, which is no folder, so nothing is found
// there and nothing can be written (no file, no sync).
void keepNoSettings() {
  static const bool done = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    return true;
  }();
  (void)done;
}

// The folders the dialogs went through in this run, for their history list; kept in
// memory only.
QStringList& history() {
  static QStringList folders;
  return folders;
}

}  // namespace

rt::Text QtDesktop::fileDialog(const rt::FileDialogRequest& r) {
  keepNoSettings();
  const bool save = r.kind == rt::FileDialogRequest::SAVE;
  // Owned here and torn down as soon as it has given its answer (below).
  auto owned = std::make_unique<FileDialog>(window_.get());
  FileDialog& dlg = *owned;
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setViewMode(QFileDialog::Detail);
  dlg.setDefaultSuffix(QString());
  dlg.setProxyModel(new JapaneseColumns(&dlg));
  dlg.setHistory(history());
  if (!r.title.empty()) dlg.setWindowTitle(QString::fromUtf8(r.title));

  // The filters: the labels exactly as the program wrote them in the list, the masks
  // from inside the parentheses in the dialog's own form; the one asked for selected.
  const std::vector<NameFilter> filters = parseFilter(QString::fromUtf8(r.filter));
  if (!filters.empty()) {
    QStringList forms;
    for (const NameFilter& f : filters) forms << qtForm(f);
    dlg.setNameFilters(forms);
    const int selected = (r.selected >= 1 && r.selected <= static_cast<int>(filters.size())) ? r.selected - 1 : 0;
    dlg.selectNameFilter(forms[selected]);
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* model = dlg.findChild<QFileSystemModel*>();
    if (combo && combo->count() == static_cast<int>(filters.size())) {
      for (int i = 0; i < combo->count(); ++i) combo->setItemText(i, filters[i].label);
      // The masks once more, straight to the folder view, whatever Qt made of the text.
      auto apply = [model, filters](int i) {
        if (model && i >= 0 && i < static_cast<int>(filters.size())) model->setNameFilters(filters[i].masks);
      };
      QObject::connect(combo, &QComboBox::activated, &dlg, apply);
      combo->setCurrentIndex(selected);
      apply(selected);
    }
  }

  // The folder of the start name and its bare name; with none, the current folder and
  // no name. The process's current directory is never changed.
  const QString start = QFile::decodeName(QByteArray::fromStdString(r.startName));
  if (start.isEmpty()) {
    dlg.setDirectory(QDir::currentPath());
  } else {
    const QFileInfo info(start);
    dlg.setDirectory(info.absolutePath());
    dlg.selectFile(info.fileName());
  }
  dlg.fitColumns();
  keepOnScreen(&dlg, window_.get());

  const int result = dlg.exec();
  history() = dlg.history();
  // The name field's completion list is a window of its own, and stays up with the
  // dialog it belongs to: it goes now, as the dialog has.
  if (auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); edit && edit->completer())
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup == edit->completer()->popup()) popup->hide();
  const QStringList chosen = result == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
  // The dialog goes before the program reads or writes the file chosen: its folder model,
  // icons and lists (about 1 MiB) would otherwise sit on top of the document's bytes at
  // the peak of the process's memory.
  owned.reset();
  reactivate();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return rt::CANCEL_MARKER;
  return QFile::encodeName(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
}

}  // namespace qtd
