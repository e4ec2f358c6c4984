// tests/runtime/dialog_test.cpp - the real open and save dialogs, the message box and the error
// report, answered from a timer as a user would answer them.
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include "tests/runtime/support.h"

using support::Form;
using support::ModalScript;

namespace {

const rt::Text FILTER =
    "テキスト ファイル(*.txt);BASIC ソース(*.bas,*.sub);HTML  テキスト(*.html,*.htm);すべてのファイル(*.*)";
const QStringList LABELS = {"テキスト ファイル(*.txt)", "BASIC ソース(*.bas,*.sub)", "HTML  テキスト(*.html,*.htm)",
                            "すべてのファイル(*.*)"};

// A folder with one file of each kind, and one without a dot in its name.
struct Folder {
  QTemporaryDir dir;
  Folder() {
    for (const char* name : {"a.bas", "b.sub", "c.txt", "D.TXT", "e.html", "f.htm", "noext"}) {
      QFile file(dir.filePath(name));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
  QString path() const { return QDir(dir.path()).canonicalPath(); }
  rt::Text file(const char* name) const { return QDir(path()).filePath(name).toStdString(); }
};

QStringList shown(QFileDialog* d) {
  auto* view = d->findChild<QListView*>("listView");
  QStringList names;
  if (!view || !view->model()) return names;
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < view->model()->rowCount(root); ++r) names << view->model()->index(r, 0, root).data().toString();
  names.sort();
  return names;
}

QStringList labels(QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

rt::FileDialogRequest request(rt::FileDialogRequest::Kind kind, const rt::Text& start) {
  rt::FileDialogRequest r;
  r.kind = kind;
  r.startName = start;
  r.filter = FILTER;
  r.selected = 1;
  return r;
}

// Types a name into the name field, as the user does (the window gets the focus back
// first: without a window manager nothing reactivates it after a question), and Enter.
void typeName(QFileDialog* d, const char* name) {
  d->activateWindow();
  EXPECT_TRUE(support::waitFor([&] { return d->isActiveWindow(); })) << "waited for the dialog to be active";
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, name);
  QTest::keyClick(edit, Qt::Key_Return);
}

// A step that acts in the file dialog once it is the modal widget.
ModalScript::Step fileDialog(std::function<void(QFileDialog*)> act) {
  return [act = std::move(act)](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return false;
    act(d);
    return true;
  };
}

// A step that waits until the dialog shows exactly these names.
ModalScript::Step shows(QStringList want, QStringList& last) {
  want.sort();
  return [want, &last](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) return false;
    last = shown(d);
    return last == want;
  };
}

}  // namespace

TEST(OpenDialog, ShowsTheLabelsFiltersByTheMasksAndStartsAtTheStartName) {
  Form f;
  Folder folder;
  const QString cwd = QDir::currentPath();
  QComboBox* combo = nullptr;
  QStringList last;
  ModalScript script({
      fileDialog([&](QFileDialog* d) {
        EXPECT_EQ(d->parentWidget(), f.window());
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_TRUE(d->defaultSuffix().isEmpty());
        EXPECT_EQ(QDir(d->directory().absolutePath()).canonicalPath(), folder.path());
        EXPECT_EQ(d->findChild<QLineEdit*>("fileNameEdit")->text(), "c.txt");
        combo = d->findChild<QComboBox*>("fileTypeCombo");
        EXPECT_EQ(labels(combo), LABELS);
        EXPECT_EQ(combo->currentIndex(), 0);
      }),
      shows({"c.txt", "D.TXT"}, last),
      [&](QWidget*) {
        QTest::keyClick(combo, Qt::Key_Down);  // the user picks filter 2
        return true;
      },
      shows({"a.bas", "b.sub"}, last),
      [&](QWidget*) {
        QTest::keyClick(combo, Qt::Key_Down);
        return true;
      },
      shows({"e.html", "f.htm"}, last),
      [&](QWidget*) {
        QTest::keyClick(combo, Qt::Key_Down);
        return true;
      },
      shows({"a.bas", "b.sub", "c.txt", "D.TXT", "e.html", "f.htm", "noext"}, last),
      [&](QWidget* w) {
        EXPECT_EQ(labels(combo), LABELS) << "the labels stay as they were";
        QTest::keyClick(w, Qt::Key_Escape);
        return true;
      },
  });
  const rt::Text chosen = f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, folder.file("c.txt")));
  EXPECT_TRUE(script.done()) << script.failure() << "; last shown: " << last.join(' ').toStdString();
  EXPECT_EQ(chosen, rt::CANCEL_MARKER);
  EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(OpenDialog, PreselectsTheTextFilterEveryTimeAndReturnsTheChosenPath) {
  Form f;
  Folder folder;
  QStringList last;
  // The first time the user leaves filter 2 selected when choosing a file.
  ModalScript first({
      fileDialog([&](QFileDialog* d) {
        QTest::keyClick(d->findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
      }),
      shows({"a.bas", "b.sub"}, last),
      [&](QWidget* w) {
        typeName(qobject_cast<QFileDialog*>(w), "a.bas");
        return true;
      },
  });
  EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, folder.file("c.txt"))), folder.file("a.bas"));
  EXPECT_TRUE(first.done()) << first.failure();
  EXPECT_TRUE(support::waitFor([&] { return f.window()->isActiveWindow(); }))
      << "waited for the main window to be active again, so that keys reach it";

  // The next time filter 1 is selected again; without a start name, the current folder
  // and an empty name field.
  ModalScript second({
      fileDialog([&](QFileDialog* d) {
        EXPECT_EQ(d->findChild<QComboBox*>("fileTypeCombo")->currentIndex(), 0);
        EXPECT_EQ(d->directory().absolutePath(), QDir::currentPath());
        EXPECT_TRUE(d->findChild<QLineEdit*>("fileNameEdit")->text().isEmpty());
        d->reject();
      }),
  });
  EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, "")), rt::CANCEL_MARKER);
  EXPECT_TRUE(second.done()) << second.failure();
}

TEST(SaveDialog, AsksBeforeReplacingAndAddsNoSuffix) {
  Form f;
  Folder folder;
  ModalScript script({
      fileDialog([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "名前を付けて保存");
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(labels(d->findChild<QComboBox*>("fileTypeCombo")), LABELS);
        EXPECT_EQ(d->findChild<QComboBox*>("fileTypeCombo")->currentIndex(), 0);
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        EXPECT_EQ(edit->text(), "c.txt");
        QTest::keyClick(edit, Qt::Key_Return);  // c.txt exists
      }),
      [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        box->button(QMessageBox::No)->click();  // do not replace it
        return true;
      },
      fileDialog([&](QFileDialog* d) {
        typeName(d, "new.bin");
      }),
  });
  rt::FileDialogRequest r = request(rt::FileDialogRequest::SAVE, folder.file("c.txt"));
  EXPECT_EQ(f.desktop.fileDialog(r), folder.file("new.bin"));
  EXPECT_TRUE(script.done()) << script.failure();
}

TEST(SaveDialog, RefusesANameInAFolderThatDoesNotExistAndStaysOpen) {
  Form f;
  Folder folder;
  struct Case {
    const char* what;
    QString typed;
    QString missing;  // the folder the warning names
  };
  const Case cases[] = {
      {"a folder name typed", "missing/new.bin", folder.path() + "/missing"},
      {"a full path", folder.path() + "/missing/deeper/new.bin", folder.path() + "/missing/deeper"},
      {"a file as the folder", "c.txt/new.bin", folder.path() + "/c.txt"},
  };
  for (const Case& c : cases) {
    QString warning;
    ModalScript script({
        fileDialog([&](QFileDialog* d) {
          typeName(d, c.typed.toUtf8().constData());
        }),
        [&](QWidget* w) {
          auto* box = qobject_cast<QMessageBox*>(w);
          if (!box) return false;
          EXPECT_EQ(box->icon(), QMessageBox::Warning) << c.what;
          EXPECT_EQ(box->windowTitle(), "名前を付けて保存") << c.what;
          warning = box->text();
          QTest::keyClick(box, Qt::Key_Return);
          return true;
        },
        [&](QWidget* w) {  // the same dialog, still open
          auto* d = qobject_cast<QFileDialog*>(w);
          if (!d) return false;
          typeName(d, "new.bin");
          return true;
        },
    });
    EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::SAVE, folder.file("c.txt"))), folder.file("new.bin"))
        << c.what;
    EXPECT_TRUE(script.done()) << c.what << ": " << script.failure();
    EXPECT_TRUE(warning.startsWith(c.missing + "\n")) << c.what << ": " << warning.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(folder.path() + "/missing")) << "the dialog made no folder";
}

namespace {

// What a row of the folder view shows, column by column, as the user sees it.
QStringList rowTexts(QTreeView* view, const QString& name) {
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < model->rowCount(root); ++r) {
    if (model->index(r, 0, root).data().toString() != name) continue;
    QStringList texts;
    for (int c = 0; c < model->columnCount(root); ++c) texts << model->index(r, c, root).data().toString();
    return texts;
  }
  return {};
}

// The columns that show less than their contents or their header: "" when none does.
std::string cutColumns(QTreeView* view) {
  std::string cut;
  QHeaderView* header = view->header();
  for (int c = 0; c < header->count(); ++c) {
    const int contents =
        std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c), header->sectionSizeHint(c));
    if (header->sectionSize(c) < contents)
      cut += "column " + std::to_string(c) + " is " + std::to_string(header->sectionSize(c)) + " wide for " +
             std::to_string(contents) + "; ";
  }
  return cut;
}

}  // namespace

// Whatever the system's locale (the tests run under C.UTF-8, as a pristine system does),
// the folder view speaks Japanese: sizes, types and dates. At the desktop's default font
// and at a large one, it opens wide enough for every column, and no column is narrower
// than what it shows.
TEST(OpenDialog, ListsInJapaneseWithNoColumnCutAtEveryFontSize) {
  const QFont desktopFont = QApplication::font();
  for (int points : {0, 16}) {
    SCOPED_TRACE(points ? "a 16-point font" : "the default font");
    if (points) QApplication::setFont(QFont(desktopFont.family(), points));
    {
      Form f;
      Folder folder;
      ASSERT_TRUE(QDir(folder.path()).mkdir("サブフォルダ"));
      {
        QFile c(folder.path() + "/c.txt");
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write("hello\n");
        ASSERT_TRUE(c.flush());  // written before the stamp is set, or closing would move it
        ASSERT_TRUE(c.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
      }
      QStringList file, sub;
      std::string cut = "not looked at";
      ModalScript script({
          [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d) return false;
            auto* view = d->findChild<QTreeView*>("treeView");
            if (!view || !view->isVisible()) return false;
            file = rowTexts(view, "c.txt");
            sub = rowTexts(view, "サブフォルダ");
            cut = cutColumns(view);
            if (file.value(2).isEmpty() || sub.value(2).isEmpty() || !cut.empty()) return false;
            // Every column in sight, where the screen has room for the dialog.
            const QRect room = d->screen()->availableGeometry();
            if (d->frameGeometry().width() < room.width()) {
              EXPECT_LE(view->header()->length(), view->viewport()->width()) << "a column lies out of sight";
            }
            auto* places = d->findChild<QAbstractItemView*>("sidebar");
            EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0)) << "the places are cut";
            d->reject();
            return true;
          },
      });
      EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, folder.file("c.txt"))), rt::CANCEL_MARKER);
      EXPECT_TRUE(script.done()) << script.failure() << "; cut: " << cut;
      ASSERT_EQ(file.size(), 4) << file.join('|').toStdString();
      EXPECT_EQ(file[1].toStdString(), "6 バイト");
      EXPECT_EQ(file[2], QMimeDatabase().mimeTypeForName("text/plain").comment());
      EXPECT_FALSE(file[2].contains(QRegularExpression("[A-Za-z]"))) << file[2].toStdString();
      EXPECT_EQ(file[3].toStdString(), "2024/03/05 14:07");
      ASSERT_EQ(sub.size(), 4);
      EXPECT_EQ(sub[1].toStdString(), "");
      EXPECT_EQ(sub[2].toStdString(), "フォルダー");
    }
    QApplication::setFont(desktopFont);
  }
}

// The dialog neither reads nor writes the user's Qt settings (QtProject.conf, where Qt
// keeps its dialogs' history, last folder, view and column widths): a file that holds a
// list view and another folder changes nothing, and is left as it was.
TEST(OpenDialog, LeavesTheUsersQtSettingsAlone) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  ASSERT_FALSE(config.isEmpty());
  ASSERT_TRUE(QDir().mkpath(config));
  const QString conf = config + "/QtProject.conf";
  const QByteArray saved =
      "[FileDialog]\nhistory=file:///nowhere/else\nlastVisited=file:///nowhere/else\nviewMode=List\n";
  {
    QFile out(conf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(saved);
  }
  Form f;
  Folder folder;
  ModalScript script({
      fileDialog([&](QFileDialog* d) {
        EXPECT_EQ(d->viewMode(), QFileDialog::Detail);
        EXPECT_FALSE(d->history().contains("/nowhere/else"));
        typeName(d, "c.txt");
      }),
  });
  EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, folder.file("a.bas"))), folder.file("c.txt"));
  EXPECT_TRUE(script.done()) << script.failure();
  f.desktop.pump(false);
  QFile in(conf);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), saved);
  EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"QtProject.conf"});
  QFile::remove(conf);
}

// A closed dialog is gone by the time the program gets its answer, cancelled or not:
// its folder model, icons and lists do not sit on top of the document the program then
// reads, at the peak of the process's memory.
TEST(OpenDialog, IsTornDownBeforeItsAnswerIsUsed) {
  Form f;
  Folder folder;
  const struct {
    const char* how;
    ModalScript::Step act;
    rt::Text answer;
  } closings[] = {
      {"cancelled", [](QWidget* w) { return w->close(); }, rt::CANCEL_MARKER},
      {"a file chosen",
       [](QWidget* w) {
         typeName(qobject_cast<QFileDialog*>(w), "c.txt");
         return true;
       },
       folder.file("c.txt")},
  };
  for (const auto& c : closings) {
    ModalScript script({c.act});
    EXPECT_EQ(f.desktop.fileDialog(request(rt::FileDialogRequest::OPEN, folder.file("a.bas"))), c.answer) << c.how;
    EXPECT_TRUE(script.done()) << c.how << ": " << script.failure();
    EXPECT_EQ(f.window()->findChild<QFileDialog*>(), nullptr) << c.how << ": the dialog outlived its answer";
  }
}

// Both forms of the box, answered every way a user can. Yes/No/Cancel has はい as the
// default and answers Esc and its close box with キャンセル; Yes/No with いいえ as the
// default answers everything but はい with いいえ. The buttons speak Japanese through
// Qt's translations.
TEST(MessageBox, AnswersAsItsFormSays) {
  const auto click = [](QMessageBox::StandardButton b) {
    return [b](QMessageBox* box) { box->button(b)->click(); };
  };
  const auto press = [](Qt::Key k) { return [k](QMessageBox* box) { QTest::keyClick(box, k); }; };
  const auto closeBox = [](QMessageBox* box) { box->close(); };
  const auto ALL = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  const auto YES_NO = QMessageBox::Yes | QMessageBox::No;
  struct Answer {
    const char* how;
    int buttons, icon;
    std::function<void(QMessageBox*)> act;
    int result;
  };
  const Answer answers[] = {
      {"Yes", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, click(QMessageBox::Yes), rt::ID_YES},
      {"No", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, click(QMessageBox::No), rt::ID_NO},
      {"Cancel", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, click(QMessageBox::Cancel), rt::ID_CANCEL},
      {"Enter", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, press(Qt::Key_Return), rt::ID_YES},
      {"Esc", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, press(Qt::Key_Escape), rt::ID_CANCEL},
      {"close box", rt::MB_YES_NO_CANCEL, rt::MB_ICON_QUESTION, closeBox, rt::ID_CANCEL},
      {"Yes/No: Yes", rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION, click(QMessageBox::Yes), rt::ID_YES},
      {"Yes/No: No", rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION, click(QMessageBox::No), rt::ID_NO},
      {"Yes/No: Enter", rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION, press(Qt::Key_Return), rt::ID_NO},
      {"Yes/No: Esc", rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION, press(Qt::Key_Escape), rt::ID_NO},
      {"Yes/No: close box", rt::MB_YES_NO | rt::MB_DEFBUTTON2, rt::MB_ICON_EXCLAMATION, closeBox, rt::ID_NO},
      // Each setting on its own: the second button as default without Yes/No, a warning
      // with the question's buttons, Yes/No with Yes as default.
      {"second default: Enter", rt::MB_YES_NO_CANCEL | rt::MB_DEFBUTTON2, rt::MB_ICON_QUESTION, press(Qt::Key_Return),
       rt::ID_NO},
      {"warning: Esc", rt::MB_YES_NO_CANCEL, rt::MB_ICON_EXCLAMATION, press(Qt::Key_Escape), rt::ID_CANCEL},
      {"Yes/No, first default: Enter", rt::MB_YES_NO, rt::MB_ICON_QUESTION, press(Qt::Key_Return), rt::ID_YES},
  };
  Form f;
  for (const Answer& a : answers) {
    const bool yesNo = (a.buttons & rt::MB_BUTTON_SET) == rt::MB_YES_NO;
    ModalScript script({[&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return false;
      EXPECT_EQ(box->parentWidget(), f.window());
      EXPECT_EQ(box->icon(), a.icon == rt::MB_ICON_EXCLAMATION ? QMessageBox::Warning : QMessageBox::Question);
      EXPECT_EQ(box->windowTitle(), "Nokkura");
      EXPECT_EQ(box->text(), "/tmp/a.bin\n変更を保存しますか?");
      EXPECT_EQ(box->standardButtons(), yesNo ? YES_NO : ALL);
      EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                box->button(a.buttons & rt::MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes));
      EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "はい(&Y)");
      EXPECT_EQ(box->button(QMessageBox::No)->text(), "いいえ(&N)");
      a.act(box);
      return true;
    }});
    const int got = rt::messageBox(rt::MAIN_WINDOW, "Nokkura", "/tmp/a.bin\n変更を保存しますか?", a.buttons, a.icon);
    EXPECT_EQ(got, a.result) << a.how;
    EXPECT_TRUE(script.done()) << a.how << ": " << script.failure();
  }
}

// The box that only tells (an interrupted save taken back): OK alone, the icon asked
// for, and every way of closing it answers OK.
TEST(MessageBox, TheTellingBoxHasOKAloneAndEveryWayOutAnswersIt) {
  struct Way {
    const char* how;
    int icon;
    std::function<void(QMessageBox*)> act;
  };
  const Way ways[] = {
      {"OK", rt::MB_ICON_INFORMATION, [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }},
      {"Enter", rt::MB_ICON_INFORMATION, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }},
      {"Esc", rt::MB_ICON_EXCLAMATION, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
      {"close box", rt::MB_ICON_EXCLAMATION, [](QMessageBox* box) { box->close(); }},
  };
  Form f;
  for (const Way& w : ways) {
    ModalScript script({[&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return false;
      EXPECT_EQ(box->parentWidget(), f.window());
      EXPECT_EQ(box->icon(), w.icon == rt::MB_ICON_INFORMATION ? QMessageBox::Information : QMessageBox::Warning);
      EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
      EXPECT_EQ(box->windowTitle(), "保存の取り消し");
      w.act(box);
      return true;
    }});
    EXPECT_EQ(rt::messageBox(rt::MAIN_WINDOW, "保存の取り消し", "/tmp/a.bin\n取り消しました", rt::MB_OK, w.icon), rt::ID_OK)
        << w.how;
    EXPECT_TRUE(script.done()) << w.how << ": " << script.failure();
  }
}

TEST(ErrorReport, AWarningOwnedByTheMainWindowThatReturnsWhenClosed) {
  Form f;
  ModalScript script({[&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    EXPECT_EQ(box->parentWidget(), f.window());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), "small.EXE");
    EXPECT_EQ(box->text(), "\nopen.cpp [31行]:エラー[53]\nファイルが見つかりません。");
    QTest::keyClick(box, Qt::Key_Return);
    return true;
  }});
  f.desktop.errorReport("small.EXE", "\nopen.cpp [31行]:エラー[53]\nファイルが見つかりません。");
  EXPECT_TRUE(script.done()) << script.failure();
}
