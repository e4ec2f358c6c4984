// runtime/qt/main.cpp - starts the application, builds the desktop and runs the program.
#include <QApplication>

#include <cstdio>
#include <exception>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The launcher's name: docks and Wayland compositors tie the window to it and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(NOKKURA_APP_ID));
  // The window closing does not end the program: the runtime ends it by unwinding.
  QApplication::setQuitOnLastWindowClosed(false);
  // A Japanese program: the standard buttons and dialogs speak Japanese.
  qtd::speakJapanese();

  try {
    qtd::QtDesktop desktop;
    rt::Runtime runtime(desktop, rt::PROGRAM);
    return runtime.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nokkura: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "nokkura: unexpected failure\n");
  }
  return 1;
}
