// runtime/qt/spooler.cpp - the hard copy's job: the default printer's settings, the PDF, the stepped transfer, through libcups.
#include "runtime/qt/spooler.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "runtime/core/errors.h"

namespace qtd {

namespace {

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
  Connection(const PrintServer& s, int* cancel) {
    wait_.cancel = cancel;
    int never = 0;
    http_ = httpConnect2(s.host.c_str(), s.port, nullptr, AF_UNSPEC, static_cast<http_encryption_t>(s.encryption),
                         1, static_cast<int>(SpoolJob::ANSWER_BOUND.count()), cancel ? cancel : &never);
    if (http_)
      httpSetTimeout(http_, std::chrono::duration<double>(SpoolJob::POLL).count(), keepWaiting, &wait_);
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
    if (http_) httpClose(http_);
    http_ = nullptr;
  }

 private:
  http_t* http_ = nullptr;
  Wait wait_;
};

// The finest resolution the printer offers up to FINEST dots per inch; 0 when it
// reports none.
int finestResolution(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  int best = 0;
  for (ipp_attribute_t* a : {cupsFindDestSupported(http, dest, info, "printer-resolution"),
                             cupsFindDestDefault(http, dest, info, "printer-resolution")}) {
    for (int i = 0; a && i < ippGetCount(a); ++i) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      int x = ippGetResolution(a, i, &y, &units);
      if (units == IPP_RES_PER_CM) x = (x * 254 + 50) / 100;
      if (x <= FINEST) best = std::max(best, x);
    }
  }
  return best;
}

}  // namespace

PrintServer PrintServer::current() {
  return {cupsServer(), ippPort(), static_cast<int>(cupsEncryption())};
}

SpoolJob::SpoolJob(PrintServer server, Page page, std::function<void()> finished)
    : server_(std::move(server)), page_(std::move(page)), notify_(std::move(finished)) {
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
  Connection server(server_, &cancel_);
  if (!server) return failed();

  // The default printer, its resolution and its default sheet with the printable area.
  const std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
      cupsGetNamedDest(server.next(), nullptr, nullptr), [](cups_dest_t* d) { cupsFreeDests(1, d); });
  if (!dest) return failed();
  const std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(cupsCopyDestInfo(server.next(), dest.get()),
                                                                      cupsFreeDestInfo);
  if (!info) return failed();
  const int resolution = finestResolution(server.next(), dest.get(), info.get());
  // The user's choice of sheet, else the queue's own default ("media-default"): libcups's
  // default sheet follows the locale instead (Letter for the C locale). A4 without
  // margins where neither is known.
  Sheet sheet;
  const char* name = cupsGetOption("media", dest->num_options, dest->options);
  if (ipp_attribute_t* named = name ? nullptr : cupsFindDestDefault(server.next(), dest.get(), info.get(), "media"))
    name = ippGetString(named, 0, nullptr);
  if (cups_size_t media{};
      name && cupsGetDestMediaByName(server.next(), dest.get(), info.get(), name, CUPS_MEDIA_FLAGS_DEFAULT, &media)) {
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
  const int job = cupsCreateJob(server.next(), dest->name, DOCUMENT_NAME, 0, nullptr);
  if (job <= 0) return failed();
  bool sent = cupsStartDocument(server.next(), dest->name, job, DOCUMENT_NAME, CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  for (qsizetype at = 0; sent && at < pdf.size(); at += STEP) {
    const size_t n = std::min<size_t>(STEP, static_cast<size_t>(pdf.size() - at));
    sent = !cancelled() && cupsWriteRequestData(server.next(), pdf.constData() + at, n) == HTTP_STATUS_CONTINUE;
  }
  // The server's answer to the whole document. (cupsFinishDocument does the same but
  // reports the last status before it, "successful", when this wait has been cut short.)
  const std::string resource = std::string("/printers/") + dest->name;
  ipp_t* answer = sent && !cancelled() ? cupsGetResponse(server.next(), resource.c_str()) : nullptr;
  sent = answer && ippGetStatusCode(answer) <= IPP_STATUS_OK_CONFLICTING && !cancelled();
  ippDelete(answer);
  if (sent) return 0;

  // Given up: the job goes, on a connection of its own, as the first may have stopped
  // in the middle of a request. This wait is bounded but ignores the cancel.
  const int result = failed();
  server.close();
  if (Connection again(server_, nullptr); again) cupsCancelJob2(again.next(), dest->name, job, 0);
  return result;
}

}  // namespace qtd
