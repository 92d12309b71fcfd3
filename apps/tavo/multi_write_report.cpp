/*
 * Turns a run with many boards into its JSON report and puts that report where the user asked for
 * it. MakeReport copies the run's options, the image's facts and each board's state into a
 * RunReport; CommitRunReport renders it, hands it to the run's ReportFile and settles the exit
 * status. MakeReport takes no lock, so the caller must see to it that no board's thread changes a
 * board meanwhile.
 */
#include "apps/tavo/multi_write_report.h"

#include <cstdio>
#include <utility>

#include "apps/tavo/multi_write_summary.h"
#include "apps/tavo/run_checks.h"
#include "platform/exit_status.h"

namespace tavo {

RunReport MakeReport(const RackRun& run, const ImageFacts& image, WallTime::time_point started,
                     int status) {
  const MultiWriteOptions& o = run.options;
  RunReport report;
  report.version = o.version;
  report.started = started;
  report.finished = WallTime::now();
  report.chip = o.profile->deliverable.substr(std::string_view("tavo").size());
  report.file = o.file;
  report.imageSize = image.size;
  report.imageSha256 = image.sha256;
  report.imageCrc32 = image.crc;
  report.cancelled = RunStopped();
  report.exitStatus = status;
  // One instant serves the whole loop, so boards still writing are all measured up to the same
  // moment.
  const auto now = SteadyTime::now();
  // A reason the English line of its status message, after the port's own.
  const auto explained = [&run](WriteOutcome outcome, const std::string& status) {
    const std::string line = outcome.Ok() ? "" : run.Explanation(status);
    // The outcome is a copy, so the board keeps its own reason. Reason "A" with line "B" becomes
    // "A; B"; without a reason it is "B" alone.
    if (!line.empty()) outcome.reason += (outcome.reason.empty() ? "" : "; ") + line;
    return outcome;
  };
  for (const auto& b : run.boards) {
    const bool stopped = b->outcome.kind == OutcomeKind::kCancelled;
    BoardReport r;
    r.port = b->port;
    r.resolved = b->resolved;
    r.outcome = explained(b->outcome, b->status);
    r.summary = b->outcome.Ok() ? b->status : TriesText(*b);
    r.status = stopped ? std::string(kStopped) : b->status;
    r.bytesWritten = b->mostAcknowledged;
    r.bytesSent = b->bytesSent;
    r.seconds = Seconds(*b, now);
    for (size_t i = 0; i < b->tries.size(); ++i) {
      // tryStatus may be shorter than tries; a try past its end is explained from an empty status.
      r.tries.push_back(explained(b->tries[i], i < b->tryStatus.size() ? b->tryStatus[i] : ""));
    }
    r.rate = o.rate ? o.rate->requested : 0;
    r.verified = std::string(VerifyModeName(b->checked.verified));
    r.unitsSkipped = b->checked.unitsSkipped;
    r.lines = b->lines;
    report.boards.push_back(std::move(r));
  }
  return report;
}

int CommitRunReport(const RackRun& run, const ImageFacts& image, WallTime::time_point started,
                    int status) {
  ReportFile* report = run.options.report;
  if (report == nullptr) return status;
  std::string json = RunReportJson(MakeReport(run, image, started, status));
  const std::string written = report->Commit(json);
  if (written.empty()) {
    if (report->Placed() != report->Path()) {
      std::fprintf(stderr, "tavo: %s appeared during the run and is kept; the report is %s\n",
                   report->Path().c_str(), report->Placed().c_str());
    }
    return status;
  }
  // Nothing of the run is lost: the report goes whole where it can be kept,
  // standard output unless a person is reading it there (or events are),
  // with the status the run now ends with.
  if (status == kExitOk) {
    // The report names its own exit status, so it is rendered again once success turns into
    // failure. A status that already meant failure is kept, and its JSON still agrees with it.
    status = kExitFailed;
    json = RunReportJson(MakeReport(run, image, started, status));
  }
  const bool onTerminal = run.options.live || run.options.events != nullptr;
  std::fprintf(stderr, "tavo: cannot write the report %s: %s; it follows on standard %s\n",
               report->Path().c_str(), written.c_str(), onTerminal ? "error" : "output");
  std::fflush(stderr);
  std::fputs(json.c_str(), onTerminal ? stderr : stdout);
  std::fflush(onTerminal ? stderr : stdout);
  return status;
}

}  // namespace tavo
