#pragma once

#include "import/ImportOptions.h"
#include "import/ImportRun.h"
#include "import/RunReport.h"

#include <QList>
#include <QStringList>

namespace quenlow {

// How much of a file's head is hashed to tell it is the same file.
inline constexpr qint64 kPlanHeadBytes = 64 * 1024;

// The file at `path` as it stands now. Throws quenlow::Error when it cannot be read.
RunPlanFile DescribePlanFile(const QString& path);
// The plan of a run of `paths` under `options`. With `measure` false (files that may be on a share
// that stops answering) no file is looked at, and none can be taken up again; a file that cannot
// be described is kept unmeasured too, and reported when its turn comes.
RunPlan MakeRunPlan(const ImportOptions& options, const QStringList& paths, bool measure);
// Why `now` is not the file `then` describes, or empty when it is the same.
QString PlanFileChange(const RunPlanFile& then, const RunPlanFile& now);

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
