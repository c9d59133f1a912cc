#pragma once

#include "import/ImportOptions.h"
#include "import/ImportRun.h"
#include "import/RunReport.h"

#include <QList>
#include <QStringList>

namespace quenlow {

// What finishing a run that stopped early takes: its files and options as its report names them,
// and where each file is taken up.
struct RunResume {
    ImportOptions options;
    QStringList files;
    QList<ResumePoint> points; // by the file's place in the list
};

// Reads what finishing `report` takes, and checks that every listed file is still the one the
// run found. Throws quenlow::Error with a message for a report that did not stop early, one that
// keeps no record of its files and options (a check, or a report of an older version), and for
// a file that is missing or changed since: a run is never finished on a guess.
RunResume PrepareRunResume(const RunReport& report, const QString& name);

} // namespace quenlow
