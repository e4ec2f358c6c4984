// runtime/qt/printing/spooler.h - the hard copy's one-page job on the default printer, sent off the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class QByteArray;

namespace qtd {

struct Cups;  // the print system's entry points (spooler.cpp)

// The print system, libcups, loaded when the first print starts and kept from then on, so
// that nothing of it, nor of what it brings (GnuTLS, Avahi, Kerberos), is mapped while
// the document is viewed and edited. GUI thread only.
//   true   its entry points are all there
//   false  it cannot be loaded or lacks one; `why`, where given, then says so in words
bool loadPrintSystem(std::string* why);

// The print system's test seam: what only the tests ask of it.
struct PrintSystemTestSeam {
  // The library file that the next load looks for instead of the print system's own; an
  // empty name restores that. What was loaded before is forgotten.
  static void useLibrary(std::string file);
};

// The print server as this thread's CUPS settings name it (cupsSetServer, CUPS_SERVER,
// client.conf). libcups keeps these settings for each thread apart, so they are read on
// the GUI thread and handed to the job's own thread.
struct PrintServer {
  std::string host;     // a host name, an address, or the path of a local socket
  int port = 631;
  int encryption = 0;   // http_encryption_t
  static PrintServer current();  // loads the print system; without it, an empty host
};

// The printer's default sheet in millimetres: its size and the corner of its printable area.
struct Sheet {
  double width = 210, height = 297;
  double left = 0, top = 0;
};

// One sheet for the default printer: its settings asked of the print server, the page
// drawn into a PDF in memory, the job created and the PDF sent in small steps, all on a
// thread of its own, so that the GUI thread goes on taking in window messages however
// long the server takes. Every wait for the server is bounded and ends at once on a
// cancel; a job that was created and is then given up is cancelled on the server, so
// nothing is printed of it.
class SpoolJob {
 public:
  // Makes the one-page PDF for the printer's resolution in dots per inch (0 when it
  // reports none) and its sheet; empty when the picture could not be made.
  using Page = std::function<QByteArray(int resolution, const Sheet& sheet)>;

  // The longest wait for any one answer of the server: connecting, each request, each
  // step of the transfer. A server silent for longer has failed.
  static constexpr std::chrono::milliseconds ANSWER_BOUND{10000};
  // How often a wait looks whether the job has been cancelled.
  static constexpr std::chrono::milliseconds POLL{100};
  // The most bytes of the PDF sent in one step.
  static constexpr size_t STEP = 4096;

  // Starts the job at once. `finished` is called on the job's thread when it has ended.
  // Without the print system (loadPrintSystem) the job has ended at once, with error 27,
  // and no thread calls `finished`.
  SpoolJob(PrintServer server, Page page, std::function<void()> finished);
  ~SpoolJob();  // cancels the job if it still runs, and waits for its thread
  SpoolJob(const SpoolJob&) = delete;
  SpoolJob& operator=(const SpoolJob&) = delete;

  // From any thread: give the job up at the next look; a created job is cancelled.
  void cancel();
  bool finished() const;
  // Once finished: 0 when the job was handed to the spooler or given up on a cancel;
  // otherwise the run-time error (27: the printer, the spooler or the picture failed).
  int result() const;

 private:
  void run();
  int spool();
  bool cancelled() const;

  const Cups* cups_ = nullptr;  // the print system's entry points
  PrintServer server_;
  Page page_;
  std::function<void()> notify_;
  mutable int cancel_ = 0;  // set to 1 once, through std::atomic_ref; libcups's connect reads it too
  mutable std::mutex mutex_;
  bool finished_ = false;
  int result_ = 0;
  std::thread thread_;
};

}  // namespace qtd
