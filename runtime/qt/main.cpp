// runtime/qt/main.cpp - starts the application, makes the emergency copy ready, builds the desktop and runs the program.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "runtime/core/runtime.h"
#include "runtime/qt/qtdesktop.h"

namespace {

QtMessageHandler g_qtMessages = nullptr;  // Qt's own handling of its messages

// Qt tells of the desktop's loss with a message and then ends the process itself: the
// xcb plugin with exit(1) once the X connection broke (the X server gone, the client
// killed), the Wayland plugin with _exit(1), which runs no exit handler, from its main
// thread and its frame-event thread alike (the copy's write holds the later one until the
// copy is written). The message is the last moment the program hears of it, so the
// emergency copy is written there. The words are Qt 6's own ("The X11 connection broke
// ...", "The Wayland connection broke. ...", "The Wayland connection experienced a fatal
// error: ..."); should a later Qt say it otherwise, the exit handler (X11) or nothing
// (Wayland) is left.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("The X11 connection broke")) ||
      message.startsWith(QLatin1String("The Wayland connection")))
    rt::emergencyCopy().write(rt::EndCause::DESKTOP_LOST, 0);
  if (g_qtMessages) g_qtMessages(type, context, message);
}

// Any other exit() that a library calls while the program runs.
void atExit() { rt::emergencyCopy().write(rt::EndCause::EXIT, 0); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The launcher's name: docks and Wayland compositors tie the window to it and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(NOKKURA_APP_ID));
  // The window closing does not end the program: the runtime ends it by unwinding.
  QApplication::setQuitOnLastWindowClosed(false);
  // A Japanese program: the standard buttons and dialogs speak Japanese.
  qtd::speakJapanese();

  // The emergency copy, for every end that cannot ask about unsaved edits: its folder
  // opened now, its hooks in place before there is a document.
  std::string why;
  if (!rt::emergencyCopy().prepare(rt::journalFolder(), &why))
    std::fprintf(stderr, "nokkura: no emergency copy of unsaved edits can be made: %s\n", why.c_str());
  rt::catchDeadlySignals();
  g_qtMessages = qInstallMessageHandler(onQtMessage);
  std::atexit(atExit);

  try {
    qtd::QtDesktop desktop;
    rt::Runtime runtime(desktop, rt::PROGRAM);
    const int code = runtime.run();
    // Every end through the runtime has asked, or has written the copy already.
    rt::emergencyCopy().disarm();
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nokkura: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "nokkura: unexpected failure\n");
  }
  // A failure that escaped the runtime itself: the edits cannot be asked about.
  rt::emergencyCopy().write(rt::EndCause::FAILURE, 0);
  return 1;
}
