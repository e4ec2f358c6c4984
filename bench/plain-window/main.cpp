// bench/plain-window/main.cpp - the floor of the program's memory: a plain Qt program doing what the program's window does, with nothing of the program's own.
//
// The same window as the program's (a menu bar with the same commands, five push buttons
// in the same font, a text area of 80 x 24 cells of VL Gothic at 18 pixels), the same
// Japanese catalogue, Qt's own open dialog, the chosen file read whole into memory and its
// first page drawn with one drawText a character, the bytes decoded from code page 932 by
// iconv as the program's are, the title naming page 1 as the program's does.
// bench/window-figures runs it beside the program and reads its peak memory alike.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <iconv.h>

namespace {

class Page : public QWidget {
 public:
  explicit Page(QWidget* parent) : QWidget(parent) {
    font_.setFamilies({QStringLiteral("FixedSys"), QStringLiteral("VL Gothic"), QStringLiteral("IPAGothic")});
    font_.setPixelSize(18);
    setFixedSize(80 * 9, 24 * 18);
  }
  QByteArray data;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(font_);
    p.setPen(Qt::black);
    static const char digits[] = "0123456789ABCDEF";
    for (int row = 0; row < 16 && row * 16 < data.size(); ++row) {
      QString line = QStringLiteral("%1 ").arg(row * 16, 8, 16, QLatin1Char(' ')).toUpper();
      QString text = QStringLiteral("  ");
      for (int j = 0; j < 16 && row * 16 + j < data.size(); ++j) {
        const auto b = static_cast<unsigned char>(data[row * 16 + j]);
        // A pair of code page 932 as one character, a byte alone as another.
        if (j < 15 && row * 16 + j + 1 < data.size() && !decode(data.mid(row * 16 + j, 2)).isEmpty()) {
          const auto t = static_cast<unsigned char>(data[row * 16 + j + 1]);
          line += QChar(u' ');
          line += QChar(digits[b >> 4]);
          line += QChar(digits[b & 15]);
          line += QChar(u' ');
          line += QChar(digits[t >> 4]);
          line += QChar(digits[t & 15]);
          text += decode(data.mid(row * 16 + j, 2)) + QChar(u' ');
          ++j;
          continue;
        }
        line += QChar(u' ');
        line += QChar(digits[b >> 4]);
        line += QChar(digits[b & 15]);
        const QString one = b >= 32 ? decode(data.mid(row * 16 + j, 1)) : QString();
        text += one.size() == 1 ? one : QStringLiteral(" ");
      }
      line += text;
      for (int col = 0; col < line.size(); ++col)
        if (line[col] != u' ') p.drawText(QPoint(col * 9, (row + 4) * 18 + 14), line.mid(col, 1));
    }
  }

 private:
  // The bytes as one character of code page 932, or nothing.
  QString decode(const QByteArray& bytes) {
    char out[8];
    char* in = const_cast<char*>(bytes.data());
    char* to = out;
    std::size_t inLeft = std::size_t(bytes.size()), outLeft = sizeof out;
    iconv(cp932_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cp932_, &in, &inLeft, &to, &outLeft) == std::size_t(-1) || inLeft != 0) return QString();
    const QString s = QString::fromUtf8(out, int(to - out));
    return s.size() == 1 || (s.size() == 2 && s[0].isHighSurrogate()) ? s : QString();
  }
  QFont font_;
  iconv_t cp932_ = iconv_open("UTF-8", "CP932");
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  QTranslator qtbase;
  if (qtbase.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtbase);

  QMainWindow window;
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  for (const char* item : {"開く(&O)...", "上書き保存(&S)", "名前を付けて保存(&A)...", "印刷(&P)", "Nokkuraの終了(&X)"})
    file->addAction(QString::fromUtf8(item));
  window.menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"))->addAction(QStringLiteral("へルプ(&H)"));
  auto* page = new Page(&window);
  window.setCentralWidget(page);
  QFont buttons;  // the program's button font
  buttons.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("VL PGothic"), QStringLiteral("IPAPGothic"),
                       QStringLiteral("VL Gothic")});
  buttons.setPointSize(11);
  int x = 72;
  for (const char* caption : {"最初の頁", "前    頁", "次   頁", "最後の頁", "頁の指定"}) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setFont(buttons);
    b->setGeometry(x, 16, 80, 22);
    x += 80;
  }
  window.setWindowTitle(QStringLiteral("Nokkura"));
  window.show();

  QTimer::singleShot(0, [&] {
    const QString path = QFileDialog::getOpenFileName(&window, QStringLiteral("開く"), QString(),
                                                      QStringLiteral("すべてのファイル (*)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) QCoreApplication::exit(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) QCoreApplication::exit(1);
    page->data = f.readAll();
    window.setWindowTitle(QStringLiteral("Nokkura - %1  ﾍﾟｰｼﾞ= 1/%2").arg(path).arg(page->data.size() / 256 + 1));
    page->update();
  });
  return app.exec();
}
