// Files read on a reading thread of their own, as every run reads them, on generated files.
//
//   export ODBCSYSINI=build/odbc ODBCINI=build/odbc/odbc.ini
//   build/bin/readahead_bench import [rows=200000] [folder=/dev/shm] [rounds=5] [MB/s=0] [db folder=folder]
//       "Start Importing" into SQLite through the database thread, as the program runs it, the
//       file read ahead: with its files measured for a resume (size, time, head hash, as the
//       window and the command line run it) and with only their sizes asked, alternating rounds
//       on the same file: best and median seconds and rows per second. With a rate in MB/s the
//       file's bytes come through a named pipe fed at that rate, standing for a slow disk or
//       share, where the reading overlaps the database's work.
//   build/bin/readahead_bench lines [MB=1024] [folder=/dev/shm]
//       Every line of one generated file, read directly and in the background: MB/s and the
//       largest resident memory above the start seen while reading (the read-ahead buffer is
//       bounded, so memory stays flat whatever the file's size).

#include "BenchSupport.h"
#include "core/BusyState.h"
#include "core/FileWait.h"
#include "core/UserPort.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseThread.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunReport.h"
#include "import/TextReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quenlow;
using quenlow::bench::SilentUser;

const char* const quenlow::bench::kBenchName = "readahead_bench";

namespace {

QString Folder(int argc, char* argv[], int at) {
    return argc > at ? QString::fromLocal8Bit(argv[at]) : QStringLiteral("/dev/shm");
}

// A header and rows of five fields, about 60 bytes each.
QString WriteRows(const QString& path, qint64 rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    file.write("Id,Name,City,Amount,Note\n");
    QByteArray block;
    for (qint64 i = 0; i < rows; ++i) {
        block += QByteArray::number(i) + ",Customer " + QByteArray::number(i % 977) + ",Springfield," +
                 QByteArray::number(i * 7 % 10000) + ".25,some words here\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return path;
}

// Feeds `source` into the named pipe at `rate` bytes a second, in pieces of 64 KB.
std::thread FeedPipe(const QString& pipe, const QString& source, double rate) {
    return std::thread([pipe, source, rate] {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        if (fd < 0)
            return;
        const auto start = std::chrono::steady_clock::now();
        qint64 sent = 0;
        for (;;) {
            const QByteArray piece = in.read(64 * 1024);
            if (piece.isEmpty())
                break;
            qsizetype at = 0;
            while (at < piece.size()) {
                const ssize_t n = ::write(fd, piece.constData() + at, size_t(piece.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            sent += piece.size();
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(sent / rate * 1e6)));
        }
        ::close(fd);
    });
}

struct Round {
    double seconds = 0;
    qint64 rows = 0;
};

Round Import(const QString& file, const QString& database, bool measured, double rate) {
    QFile::remove(database);
    OdbcDatabase odbc;
    DatabaseThread threaded(odbc);
    SilentUser user;
    QString path = file;
    std::thread feeder;
    if (rate > 0) {
        path = file + QStringLiteral(".pipe");
        QFile::remove(path);
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        feeder = FeedPipe(path, file, rate);
    }
    PathList files({path});
    StringTableList tables;
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("loader");
    settings.database = database;
    Round round;
    // What the window and the command line keep of the measured files: the plan of the report.
    std::optional<RunPlan> plan;
    std::function<void(const QList<RunPlanFile>&)> told;
    if (measured)
        told = [&](const QList<RunPlanFile>& found) { plan = RunPlan{options, found}; };
    ImportRun run(ImportContext{threaded, user, files, tables, busy, [&] { return options; },
                                [&] { return settings; },
                                [&](const ImportProgress& p) {
                                    if (p.finished)
                                        round.rows = p.rowsSent;
                                }},
                  RunSettings{nullptr, false, false, {}, told});
    QElapsedTimer timer;
    timer.start();
    run.run();
    round.seconds = timer.nsecsElapsed() / 1e9;
    if (feeder.joinable())
        feeder.join();
    if (rate > 0)
        QFile::remove(path);
    QFile::remove(database);
    return round;
}

void Summarise(const char* name, std::vector<double> seconds, qint64 rows) {
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-28s best %7.3f s  median %7.3f s  %9.0f rows/s (median)\n", name, seconds.front(), median,
                rows / median);
}

int ImportMode(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::atoll(argv[2]) : 200000;
    const QString folder = Folder(argc, argv, 3);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const double rate = argc > 5 ? std::atof(argv[5]) * 1e6 : 0;
    const QString file = WriteRows(folder + QStringLiteral("/readahead-bench.csv"), rows);
    // The database may sit elsewhere (a tmpfs), so that a file on a disk is timed without every
    // statement waiting for that disk.
    const QString database =
        (argc > 6 ? QString::fromLocal8Bit(argv[6]) : folder) + QStringLiteral("/readahead-bench.db");
    std::printf("%lld rows, %.1f MB%s\n", rows, QFile(file).size() / 1e6,
                rate > 0 ? qPrintable(QStringLiteral(", fed through a pipe at %1 MB/s").arg(rate / 1e6)) : "");
    std::vector<double> sizesOnly;
    std::vector<double> measured;
    qint64 rowsSizesOnly = 0;
    qint64 rowsMeasured = 0;
    for (int r = 0; r < rounds; ++r) {
        const Round a = Import(file, database, false, rate);
        const Round b = Import(file, database, true, rate);
        sizesOnly.push_back(a.seconds);
        measured.push_back(b.seconds);
        rowsSizesOnly = a.rows;
        rowsMeasured = b.rows;
    }
    QFile::remove(file);
    Summarise("read ahead, sizes only:", sizesOnly, rowsSizesOnly);
    Summarise("read ahead, measured:", measured, rowsMeasured);
    std::sort(sizesOnly.begin(), sizesOnly.end());
    std::sort(measured.begin(), measured.end());
    std::printf("measured / sizes only (median): %.3f\n",
                measured[measured.size() / 2] / sizesOnly[sizesOnly.size() / 2]);
    return rowsSizesOnly == rows && rowsMeasured == rows ? 0 : 2;
}

qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

int LinesMode(int argc, char* argv[]) {
    const qint64 megabytes = argc > 2 ? std::atoll(argv[2]) : 1024;
    const QString folder = Folder(argc, argv, 3);
    const QString file = WriteRows(folder + QStringLiteral("/readahead-bench.csv"), megabytes * 1000000 / 60);
    const double size = QFile(file).size() / 1e6;
    for (const bool background : {false, true}) {
        const qint64 before = ResidentKb();
        qint64 most = before;
        QElapsedTimer timer;
        timer.start();
        LineReader reader = background ? LineReader(file, FileWait{}) : LineReader(file);
        QString line;
        qint64 lines = 0;
        while (reader.next(line))
            if (++lines % 100000 == 0)
                most = std::max(most, ResidentKb());
        const double seconds = timer.nsecsElapsed() / 1e9;
        std::printf("%-24s %lld lines, %.0f MB in %.2f s: %.0f MB/s, at most %.1f MB above the start\n",
                    background ? "read in the background:" : "read directly:", lines, size, seconds, size / seconds,
                    (most - before) / 1024.0);
    }
    QFile::remove(file);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("import");
    if (mode == "import")
        return ImportMode(argc, argv);
    if (mode == "lines")
        return LinesMode(argc, argv);
    std::fprintf(stderr, "usage: readahead_bench import|lines [...]\n");
    return 1;
}
