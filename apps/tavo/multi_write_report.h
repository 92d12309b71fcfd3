// The JSON report of a run with many boards (--report, and the end event of
// --events): what the run knows of the image and of every board.
#pragma once

#include "apps/tavo/json_report.h"
#include "apps/tavo/multi_write_run.h"

namespace tavo {

// The run's report as it stands, with the exit status it ends with.
RunReport MakeReport(const RackRun& run, const ImageFacts& image, WallTime::time_point started,
                     int status);

// Writes the report into its file (--report), when there is one; returns the
// exit status. A report that cannot be written is printed whole instead, and
// a run that had succeeded then fails.
int CommitRunReport(const RackRun& run, const ImageFacts& image, WallTime::time_point started,
                    int status);

}  // namespace tavo
