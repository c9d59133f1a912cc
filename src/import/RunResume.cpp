#include "import/RunResume.h"

#include "core/ErrorReport.h"

namespace quenlow {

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
        if (then.size < 0)
            throw Error(QStringLiteral("%1 was not measured when the run started (it could not be read then, or "
                                       "the files were read in the background): the run is not resumed, since "
                                       "the file cannot be shown to be the same.")
                            .arg(then.path));
        RunPlanFile now;
        try {
            now = DescribePlanFile(then.path);
        } catch (const Error& e) {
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
        if (file.index < 1 || file.index > resume.files.size())
            continue;
        while (resume.points.size() < file.index)
            resume.points.append(ResumePoint{});
        ResumePoint& point = resume.points[file.index - 1];
        point.afterLine = file.lastLineDone.value_or(0);
        point.inDoubt = file.inDoubt;
        if (file.tableMade && !file.table.isEmpty())
            point.madeTable = file.table;
    }
    return resume;
}

} // namespace quenlow
