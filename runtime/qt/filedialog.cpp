// runtime/qt/filedialog.cpp - the open-file and save-file dialogs, with the program's filter list.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>

#include "runtime/qt/filter.h"
#include "runtime/qt/qtdesktop.h"

namespace qtd {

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

namespace {

// The filter as Qt's own dialog reads it: it takes the masks from the text inside the
// parentheses split at blanks, so "(*.bas,*.sub)" would be one mask matching nothing.
QString qtForm(const NameFilter& f) {
  QString head = f.label;
  const qsizetype open = head.indexOf(u'(');
  if (open >= 0) head.truncate(open);
  return head + u'(' + f.masks.join(u' ') + u')';
}

// The file dialog, whose save mode refuses a name in a folder that does not exist (or
// is no folder), as the open mode refuses a file that does not exist: a warning in Qt's
// own words, and the user stays in the dialog. Without this Qt would return the name
// and only the save would fail.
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
};

}  // namespace

rt::Text QtDesktop::fileDialog(const rt::FileDialogRequest& r) {
  const bool save = r.kind == rt::FileDialogRequest::SAVE;
  FileDialog dlg(window_.get());
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(QString());
  if (!r.title.empty())
    dlg.setWindowTitle(QString::fromUtf8(r.title));
  else if (save)
    dlg.setWindowTitle(QStringLiteral("名前を付けて保存"));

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

  const int result = dlg.exec();
  reactivate();
  if (result != QDialog::Accepted) return rt::CANCEL_MARKER;
  const QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return rt::CANCEL_MARKER;
  return QFile::encodeName(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
}

}  // namespace qtd
