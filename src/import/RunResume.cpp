/*
 * Decides whether an interrupted import run can be taken up again, and builds what finishing it
 * needs. At a run's start MakeRunPlan records each file's size, modification time and a SHA-256 of
 * its head through DescribePlanFile. Later, PrepareRunResume describes every planned file again,
 * compares it with PlanFileChange, and throws Error at the first one that differs or was never
 * measured. Only once all planned files match are the report's per-file records turned into resume
 * points by their one-based place in the list.
 */
#include "import/RunResume.h"

#include "core/ErrorReport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quenlow {

RunPlanFile DescribePlanFile(const QString& path) {
    // A pipe or a device would be consumed or waited for; only a plain file can be taken up again.
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("%1 is not a plain file.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    RunPlanFile described;
    described.path = path;
    described.size = file.size();
    described.modified = QFileInfo(path).lastModified().toUTC();
    // At most kPlanHeadBytes are read, so a shorter file is hashed whole.
    described.headHash =
        QCryptographicHash::hash(file.read(kPlanHeadBytes), QCryptographicHash::Sha256).toHex();
    return described;
}

RunPlan MakeRunPlan(const ImportOptions& options, const QStringList& paths, bool measure) {
    RunPlan plan{options, {}};
    for (const QString& path : paths) {
        if (measure) {
            // A file that cannot be described falls through to the unmeasured entry (size -1): the
            // run still goes on, and PrepareRunResume refuses it later.
            try {
                plan.files.append(DescribePlanFile(path));
                continue;
            } catch (const std::exception&) {
            }
        }
        plan.files.append(RunPlanFile{path, -1, {}, {}});
    }
    return plan;
}

QString PlanFileChange(const RunPlanFile& then, const RunPlanFile& now) {
    // The checks run cheapest first and only the first difference is named: a size of 100 bytes
    // then and 120 now gives "its size was 100 bytes and is 120 now".
    if (then.size != now.size)
        return QStringLiteral("its size was %1 bytes and is %2 now").arg(then.size).arg(now.size);
    // The times are compared as milliseconds since the epoch, so two values naming the same
    // instant match.
    if (then.modified.toMSecsSinceEpoch() != now.modified.toMSecsSinceEpoch())
        return QStringLiteral("it was modified at %1, and at %2 since")
            .arg(then.modified.toString(Qt::ISODateWithMs), now.modified.toString(Qt::ISODateWithMs));
    if (then.headHash != now.headHash)
        return QStringLiteral("its first bytes are not the same");
    return {};
}

RunResume PrepareRunResume(const RunReport& report, const QString& name) {
    if (!report.interrupted)
        throw Error(QStringLiteral("The run of %1 was not interrupted: it reached its end, and there is "
                                   "nothing to resume.")
                        .arg(name));
    if (report.checkOnly)
        throw Error(QStringLiteral("%1 is the report of a check, which sends nothing: there is nothing to "
                                   "resume.")
                        .arg(name));
    if (!report.plan)
        throw Error(QStringLiteral("%1 does not name the files and options of its run (it was written by an "
                                   "older version): it cannot be resumed.")
                        .arg(name));
    RunResume resume;
    resume.options = report.plan->options;
    for (const RunPlanFile& then : report.plan->files) {
        // A size of -1 is the mark MakeRunPlan gives a file it did not measure.
        if (then.size < 0)
            throw Error(
                QStringLiteral("%1 was not measured when the run started (it could not be read then, or "
                               "the files were read in the background): the run is not resumed, since "
                               "the file cannot be shown to be the same.")
                    .arg(then.path));
        RunPlanFile now;
        try {
            now = DescribePlanFile(then.path);
        } catch (const Error& e) {
            // The cause from DescribePlanFile is kept, prefixed with the report's name.
            throw Error(QStringLiteral("%1 cannot be resumed: %2").arg(name, e.description()));
        }
        const QString change = PlanFileChange(then, now);
        if (!change.isEmpty())
            throw Error(QStringLiteral("%1 changed since the interrupted run (%2): the run is not resumed, "
                                       "since its lines may no longer be the ones the report counts.")
                            .arg(then.path, change));
        resume.files.append(then.path);
    }
    for (const FileReport& file : report.files) {
        // A file report whose place lies outside the plan's list is passed over, not refused.
        if (file.index < 1 || file.index > resume.files.size())
            continue;
        // A file's progress belongs to the file at its place only when that is the same path: a
        // report whose files and plan disagree would otherwise skip lines of another file.
        const QString listed = resume.files[file.index - 1];
        if (!file.path.isEmpty() && QDir::cleanPath(file.path) != QDir::cleanPath(listed))
            throw Error(QStringLiteral("%1 cannot be resumed: its file %2 is %3, and the run's list has %4 "
                                       "in that place.")
                            .arg(name)
                            .arg(file.index)
                            .arg(file.path, listed));
        // Default points are padded in so that points[i] always belongs to file i + 1. A report
        // for file 3 alone gives three points, the first two left at their defaults.
        while (resume.points.size() < file.index)
            resume.points.append(ResumePoint{});
        ResumePoint& point = resume.points[file.index - 1];
        // With no line known as done, afterLine is 0.
        point.afterLine = file.lastLineDone.value_or(0);
        point.inDoubt = file.inDoubt;
        // madeTable is set only when the report both says the table was made and names it.
        if (file.tableMade && !file.table.isEmpty())
            point.madeTable = file.table;
        point.ledgerLoad = file.ledgerLoad;
    }
    return resume;
}

} // namespace quenlow
