// runtime/qt/printing/spooler.cpp - the hard copy's job: the default printer's settings, the PDF, the stepped transfer, through libcups.
#include "runtime/qt/printing/spooler.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

#include "runtime/core/errors.h"

namespace qtd {

// The entry points of libcups that the hard copy calls, each of the type its header
// declares. The program is not linked with libcups: they are looked up by name when the
// first print starts (loadPrintSystem).
struct Cups {
  // the print server of this thread's settings
  decltype(&::cupsServer) cupsServer;          // its host, address or local socket
  decltype(&::ippPort) ippPort;                // its port
  decltype(&::cupsEncryption) cupsEncryption;  // whether to encrypt
  // the connection
  decltype(&::httpConnect2) httpConnect2;      // connects, bounded and cancellable
  decltype(&::httpSetTimeout) httpSetTimeout;  // the callback asked while a wait goes on
  decltype(&::httpClose) httpClose;            // closes and frees
  // the default printer and its settings
  decltype(&::cupsGetNamedDest) cupsGetNamedDest;              // the default printer
  decltype(&::cupsFreeDests) cupsFreeDests;                    // frees it
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo;              // what it supports
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo;              // frees that
  decltype(&::cupsFindDestSupported) cupsFindDestSupported;    // an attribute's offered values
  decltype(&::cupsFindDestDefault) cupsFindDestDefault;        // an attribute's default
  decltype(&::cupsGetOption) cupsGetOption;                    // the user's option of that name
  decltype(&::cupsGetDestMediaByName) cupsGetDestMediaByName;  // a sheet's size and margins
  decltype(&::ippGetCount) ippGetCount;                        // the values of an attribute
  decltype(&::ippGetResolution) ippGetResolution;              // one as a resolution
  decltype(&::ippGetString) ippGetString;                      // one as a text
  // the job
  decltype(&::cupsCreateJob) cupsCreateJob;                // creates it
  decltype(&::cupsStartDocument) cupsStartDocument;        // starts its one document
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;  // sends a step of the PDF
  decltype(&::cupsGetResponse) cupsGetResponse;            // the server's answer to the document
  decltype(&::ippGetStatusCode) ippGetStatusCode;          // that answer's status
  decltype(&::ippDelete) ippDelete;                        // frees it
  decltype(&::cupsCancelJob2) cupsCancelJob2;              // cancels a job given up
};

namespace {

// The print system's library by the name the package's dependency installs it under.
const char* const PRINT_SYSTEM = "libcups.so.2";

// Sets one entry point of the table from the address the library gave for its name.
template <auto Member>
void bindEntry(Cups& cups, void* address) {
  cups.*Member = reinterpret_cast<std::remove_reference_t<decltype(cups.*Member)>>(address);
}

struct EntryPoint {
  const char* name;                   // as the library exports it
  void (*bind)(Cups&, void* address);  // stores it in its field of the table
};

// Every field of Cups, by the name of the function it holds.
#define NOKKURA_ENTRY(f) EntryPoint{#f, bindEntry<&Cups::f>}
constexpr EntryPoint ENTRY_POINTS[] = {
    NOKKURA_ENTRY(cupsServer),         NOKKURA_ENTRY(ippPort),
    NOKKURA_ENTRY(cupsEncryption),     NOKKURA_ENTRY(httpConnect2),
    NOKKURA_ENTRY(httpSetTimeout),     NOKKURA_ENTRY(httpClose),
    NOKKURA_ENTRY(cupsGetNamedDest),   NOKKURA_ENTRY(cupsFreeDests),
    NOKKURA_ENTRY(cupsCopyDestInfo),   NOKKURA_ENTRY(cupsFreeDestInfo),
    NOKKURA_ENTRY(cupsFindDestSupported), NOKKURA_ENTRY(cupsFindDestDefault),
    NOKKURA_ENTRY(cupsGetOption),      NOKKURA_ENTRY(cupsGetDestMediaByName),
    NOKKURA_ENTRY(ippGetCount),        NOKKURA_ENTRY(ippGetResolution),
    NOKKURA_ENTRY(ippGetString),       NOKKURA_ENTRY(cupsCreateJob),
    NOKKURA_ENTRY(cupsStartDocument),  NOKKURA_ENTRY(cupsWriteRequestData),
    NOKKURA_ENTRY(cupsGetResponse),    NOKKURA_ENTRY(ippGetStatusCode),
    NOKKURA_ENTRY(ippDelete),          NOKKURA_ENTRY(cupsCancelJob2),
};
#undef NOKKURA_ENTRY
static_assert(sizeof ENTRY_POINTS / sizeof ENTRY_POINTS[0] == sizeof(Cups) / sizeof(void (*)()),
              "every entry point of Cups has its row, and no more");

// The print system as loaded: its table once every entry point was found. A library
// once loaded stays: libcups keeps per-thread state and handlers of its own that must
// outlive any job.
struct PrintSystem {
  std::string file = PRINT_SYSTEM;  // the library looked for
  bool loaded = false;
  Cups cups{};
};

PrintSystem& printSystem() {
  static PrintSystem system;
  return system;
}

// The name the job is listed under in the print queue.
const char* const DOCUMENT_NAME = "Nokkura";

// The finest resolution worth a screen picture on a PDF sheet. CUPS offers more for
// some queues (2400 dpi for cups-pdf, whose own settings stop at 1200).
constexpr int FINEST = 1200;

using Clock = std::chrono::steady_clock;

// What libcups asks each POLL while it waits for the server: go on while the job has
// not been cancelled (when the wait heeds cancels) and the bound has not passed.
struct Wait {
  int* cancel = nullptr;  // nullptr: the wait ends only at its bound
  Clock::time_point deadline;
};

int keepWaiting(http_t*, void* data) {
  const auto* w = static_cast<const Wait*>(data);
  if (w->cancel && std::atomic_ref<int>(*w->cancel).load() != 0) return 0;
  return Clock::now() < w->deadline;
}

// A connection to the print server whose every wait is bounded. `next()` starts the
// bound afresh: before each request, and before each step of the transfer.
class Connection {
 public:
  Connection(const Cups& cups, const PrintServer& s, int* cancel) : cups_(cups) {
    wait_.cancel = cancel;
    int never = 0;
    http_ = cups_.httpConnect2(s.host.c_str(), s.port, nullptr, AF_UNSPEC,
                               static_cast<http_encryption_t>(s.encryption), 1,
                               static_cast<int>(SpoolJob::ANSWER_BOUND.count()), cancel ? cancel : &never);
    if (http_)
      cups_.httpSetTimeout(http_, std::chrono::duration<double>(SpoolJob::POLL).count(), keepWaiting, &wait_);
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  explicit operator bool() const { return http_ != nullptr; }
  http_t* next() {
    wait_.deadline = Clock::now() + SpoolJob::ANSWER_BOUND;
    return http_;
  }
  void close() {
    if (http_) cups_.httpClose(http_);
    http_ = nullptr;
  }

 private:
  const Cups& cups_;
  http_t* http_ = nullptr;
  Wait wait_;
};

// The finest resolution the printer offers up to FINEST dots per inch; 0 when it
// reports none.
int finestResolution(const Cups& cups, http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  int best = 0;
  for (ipp_attribute_t* a : {cups.cupsFindDestSupported(http, dest, info, "printer-resolution"),
                             cups.cupsFindDestDefault(http, dest, info, "printer-resolution")}) {
    for (int i = 0; a && i < cups.ippGetCount(a); ++i) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      int x = cups.ippGetResolution(a, i, &y, &units);
      if (units == IPP_RES_PER_CM) x = (x * 254 + 50) / 100;
      if (x <= FINEST) best = std::max(best, x);
    }
  }
  return best;
}

}  // namespace

bool loadPrintSystem(std::string* why) {
  PrintSystem& system = printSystem();
  if (system.loaded) return true;
  const std::string& file = system.file;
  // Every symbol bound now: a library that lacks one that it needs itself fails here, not
  // in the middle of a job.
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    if (why)
      *why = "印刷システム (CUPS) のライブラリ " + file + " を読み込めません。\n" +
             "パッケージ libcups2 をインストールしてください。\n(" + (error ? error : file) + ")";
    return false;
  }
  Cups cups{};
  for (const EntryPoint& entry : ENTRY_POINTS) {
    void* address = ::dlsym(library, entry.name);
    if (!address) {
      if (why)
        *why = "印刷システム (CUPS) のライブラリ " + file + " に " + entry.name + " がありません。\n" +
               "新しいパッケージ libcups2 をインストールしてください。";
      return false;
    }
    entry.bind(cups, address);
  }
  system.cups = cups;
  system.loaded = true;
  return true;
}

void PrintSystemTestSeam::useLibrary(std::string file) {
  PrintSystem& system = printSystem();
  system.file = file.empty() ? PRINT_SYSTEM : std::move(file);
  system.loaded = false;
}

PrintServer PrintServer::current() {
  if (!loadPrintSystem(nullptr)) return {};
  const Cups& cups = printSystem().cups;
  return {cups.cupsServer(), cups.ippPort(), static_cast<int>(cups.cupsEncryption())};
}

SpoolJob::SpoolJob(PrintServer server, Page page, std::function<void()> finished)
    : server_(std::move(server)), page_(std::move(page)), notify_(std::move(finished)) {
  if (!loadPrintSystem(nullptr)) {
    finished_ = true;
    result_ = rt::ERR_PRINTER;
    return;
  }
  cups_ = &printSystem().cups;
  thread_ = std::thread([this] { run(); });
}

SpoolJob::~SpoolJob() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void SpoolJob::cancel() { std::atomic_ref<int>(cancel_).store(1); }

bool SpoolJob::cancelled() const { return std::atomic_ref<int>(cancel_).load() != 0; }

bool SpoolJob::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

int SpoolJob::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

void SpoolJob::run() {
  // The job's own thread, where nothing may escape: memory that runs out while the
  // sheet is made or sent is error 7 here, any other failure the printer's.
  int result = rt::ERR_PRINTER;
  try {
    result = spool();
  } catch (const std::bad_alloc&) {
    result = rt::ERR_OUT_OF_MEMORY;
  } catch (...) {
  }
  {
    std::lock_guard lock(mutex_);
    result_ = result;
    finished_ = true;
  }
  if (notify_) notify_();
}

int SpoolJob::spool() {
  // A failure after a cancel is the cancel's doing: no error.
  const auto failed = [this] { return cancelled() ? 0 : rt::ERR_PRINTER; };
  const Cups& cups = *cups_;
  Connection server(cups, server_, &cancel_);
  if (!server) return failed();

  // The default printer, its resolution and its default sheet with the printable area.
  const auto freeDest = [&cups](cups_dest_t* d) { cups.cupsFreeDests(1, d); };
  const std::unique_ptr<cups_dest_t, decltype(freeDest)> dest(cups.cupsGetNamedDest(server.next(), nullptr, nullptr),
                                                              freeDest);
  if (!dest) return failed();
  const std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(cups.cupsCopyDestInfo(server.next(), dest.get()),
                                                                      cups.cupsFreeDestInfo);
  if (!info) return failed();
  const int resolution = finestResolution(cups, server.next(), dest.get(), info.get());
  // The user's choice of sheet, else the queue's own default ("media-default"): libcups's
  // default sheet follows the locale instead (Letter for the C locale). A4 without
  // margins where neither is known.
  Sheet sheet;
  const char* name = cups.cupsGetOption("media", dest->num_options, dest->options);
  if (ipp_attribute_t* named =
          name ? nullptr : cups.cupsFindDestDefault(server.next(), dest.get(), info.get(), "media"))
    name = cups.ippGetString(named, 0, nullptr);
  if (cups_size_t media{}; name && cups.cupsGetDestMediaByName(server.next(), dest.get(), info.get(), name,
                                                               CUPS_MEDIA_FLAGS_DEFAULT, &media)) {
    const auto mm = [](int hundredths) { return hundredths / 100.0; };
    sheet = {mm(media.width), mm(media.length), mm(media.left), mm(media.top)};
  }
  if (cancelled()) return 0;

  // The page, made before the job exists: a picture that fails leaves nothing to undo.
  const QByteArray pdf = page_(resolution, sheet);
  if (pdf.isEmpty()) return failed();
  if (cancelled()) return 0;

  // The job and its one document, sent STEP bytes at a time; a cancel is looked at
  // between the steps and during every wait.
  const int job = cups.cupsCreateJob(server.next(), dest->name, DOCUMENT_NAME, 0, nullptr);
  if (job <= 0) return failed();
  bool sent =
      cups.cupsStartDocument(server.next(), dest->name, job, DOCUMENT_NAME, CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  for (qsizetype at = 0; sent && at < pdf.size(); at += STEP) {
    const size_t n = std::min<size_t>(STEP, static_cast<size_t>(pdf.size() - at));
    sent = !cancelled() && cups.cupsWriteRequestData(server.next(), pdf.constData() + at, n) == HTTP_STATUS_CONTINUE;
  }
  // The server's answer to the whole document. (cupsFinishDocument does the same but
  // reports the last status before it, "successful", when this wait has been cut short.)
  const std::string resource = std::string("/printers/") + dest->name;
  ipp_t* answer = sent && !cancelled() ? cups.cupsGetResponse(server.next(), resource.c_str()) : nullptr;
  sent = answer && cups.ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING && !cancelled();
  cups.ippDelete(answer);
  if (sent) return 0;

  // Given up: the job goes, on a connection of its own, as the first may have stopped
  // in the middle of a request. This wait is bounded but ignores the cancel.
  const int result = failed();
  server.close();
  if (Connection again(cups, server_, nullptr); again) cups.cupsCancelJob2(again.next(), dest->name, job, 0);
  return result;
}

}  // namespace qtd
