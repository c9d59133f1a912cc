// The record of a killed run read back: a run that refused every other row is killed after a
// journal of the given size, then its report is read back as "--resume" and the window's "Last Run
// Report" read it (LoadRunReport), and as the window's next start takes it (TakeUnfinishedRunReport,
// which also writes the folded report back as JSON).
//
//     journal_bench [MB=10] [folder=/dev/shm] [rounds=3]

#include "BenchSupport.h"
#include "import/RunJournal.h"
#include "import/RunReportCollector.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace quenlow;

const char* const quenlow::bench::kBenchName = "journal_bench";

namespace {

// Leaves in `folder` the report and journal of a run killed once its journal held `bytes`.
QString KilledRun(const QString& folder, qint64 bytes, qint64* rows) {
    RunReportCollector running(folder);
    running.runStarted(false);
    running.fileStarted(1, QStringLiteral("/data/refused.csv"), TableMode::AppendExisting,
                        QStringLiteral(","));
    running.firstLine({}, "a,b", "\n", 2, false);
    const QString journal = RunJournalPath(running.report().savedTo);
    qint64 line = 1;
    // Checking the file's size now and then is enough to stop near the size asked for.
    for (;; ++line) {
        if (line % 2 == 0)
            running.rowRejected(line, QStringLiteral("CHECK constraint failed: b <> 'bad'"), "x,bad", "\n");
        else
            running.rowSent(line);
        if (line % 4096 == 0 && QFileInfo(journal).size() >= bytes)
            break;
    }
    *rows = line;
    // No end: the program is killed here.
    return running.report().savedTo;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.value(1, QStringLiteral("10")).toLongLong();
    const QString base = args.value(2, QStringLiteral("/dev/shm"));
    const int rounds = args.value(3, QStringLiteral("3")).toInt();

    QTemporaryDir dir(base + QStringLiteral("/journal-bench-XXXXXX"));
    bench::Require(dir.isValid(), "making the folder");
    qint64 rows = 0;
    const QString report = KilledRun(dir.path(), megabytes * 1024 * 1024, &rows);
    const QString journal = RunJournalPath(report);
    const qint64 size = QFileInfo(journal).size();
    std::printf("journal: %.1f MB, %lld lines (every other one refused)\n", double(size) / (1024 * 1024),
                static_cast<long long>(rows));

    QList<double> load;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const RunReport read = LoadRunReport(report);
        load << double(clock.nsecsElapsed()) / 1e9;
        bench::Require(read.files.size() == 1 && read.files.first().rowsRejected.size() == rows / 2,
                       "reading every refused row back");
    }
    std::sort(load.begin(), load.end());
    std::printf("LoadRunReport:           best %.3f s, median %.3f s over %d round(s)\n", load.first(),
                load[load.size() / 2], rounds);

    // Taking it removes the journal: once.
    QElapsedTimer clock;
    clock.start();
    const std::optional<RunReport> taken = TakeUnfinishedRunReport(dir.path());
    const double take = double(clock.nsecsElapsed()) / 1e9;
    bench::Require(taken && taken->files.first().rowsRejected.size() == rows / 2,
                   "taking the unfinished run");
    std::printf("TakeUnfinishedRunReport: %.3f s (reads, folds and writes the report of %.1f MB back)\n",
                take, double(QFileInfo(report).size()) / (1024 * 1024));
    return 0;
}
