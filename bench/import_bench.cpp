// "Start Importing" end to end on generated files, into SQLite behind the driver name "SQL Server".
//
//   export ODBCSYSINI=build/odbc ODBCINI=build/odbc/odbc.ini
//   build/bin/import_bench throughput [rows=200000] [folder=/dev/shm] [rounds=5]
//       The import's rows per second against a bare loop that sends the very same statement
//       texts, already encoded, through the raw ODBC C API to the same driver; alternating
//       rounds on the same file: best and median by the clock, and median per CPU second. The
//       import runs twice a round: as the window runs it, keeping its run report, and without one.
//       Also the longest gap between event-loop turns.
//   build/bin/import_bench command [rows=200000] [folder=/dev/shm] [rounds=5]
//       quenlow-import (the program beside this one) on the same file against the bare loop,
//       alternating rounds: the whole process from its start to its exit (connection, table list,
//       run report and all) against the bare loop's statements alone. The import run in this
//       process runs beside them, to show what the process around it costs.
//   build/bin/import_bench big [megabytes=1024] [row bytes=4096] [folder=/dev/shm]
//       One file of the given size, long rows: peak memory above the idle program, the longest
//       gap between event-loop turns (a 1 ms timer), the slowest single statement, rows per second.
//   build/bin/import_bench disk [rows=100000] [disk folder=/var/tmp] [tmpfs folder=/dev/shm]
//                               [rounds=5] [rollback rows=2000]
//       The import into the embedded default (its connections keep SQLite's write-ahead log) on a
//       disk folder and on a tmpfs, the same file, alternating rounds; then today's disk figure
//       for comparison: the same import with the rollback journal, on the first rows of the same
//       file (on a disk it waits for every row's commit, so the whole file could take minutes).
//   build/bin/import_bench blocked [seconds=3] [rows=20000] [folder=/dev/shm]
//       Another connection holds an exclusive lock on the database file for the given time while
//       the import runs: the longest gap between event-loop turns with the calls on the database
//       thread (as the program makes them) and, for comparison, with the calls on the window's
//       thread; the longest wait the progress line showed; every row in all the same.
//
// The import runs through the database thread, as the program does; "throughput" also times it
// with the calls made on the window's thread, to show what the hand-over between threads costs.
//
// Apart from the disk mode, every autocommit on a disk would wait for the disk and hide the
// program's own cost: use a tmpfs.

#include "BenchSupport.h"
#include "core/BusyState.h"
#include "core/UserPort.h"
#include "db/ConnectionSettings.h"
#include "db/ForwardingConnection.h"
#include "db/DatabaseThread.h"
#include "db/TableList.h"
#include "db/odbc/EmbeddedDefault.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/FieldSplitter.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "import/SqlText.h"
#include "import/TextReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace quenlow;
using quenlow::bench::Require;
using quenlow::bench::SilentUser;

const char* const quenlow::bench::kBenchName = "import_bench";

namespace {

ConnectionSettings SettingsFor(const QString& path) {
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("loader");
    settings.database = path;
    return settings;
}

// Times every statement, to tell a gap the server spends inside one statement from one the
// program causes.
class TimingConnection : public ForwardingConnection {
public:
    TimingConnection(std::unique_ptr<Connection> real, qint64& slowestNs)
        : ForwardingConnection(std::move(real)), m_slowest(slowestNs) {}
    void execute(const QString& statement) override {
        m_timer.start();
        ForwardingConnection::execute(statement);
        m_slowest = std::max(m_slowest, m_timer.nsecsElapsed());
    }

private:
    qint64& m_slowest;
    QElapsedTimer m_timer;
};

class TimingDatabase : public Database {
public:
    explicit TimingDatabase(Database& real) : m_real(real) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<TimingConnection>(m_real.open(connectionString, options), slowestNs);
    }
    qint64 slowestNs = 0;

private:
    Database& m_real;
};

// Writes `rows` data lines of about `rowBytes` bytes each under a header of `fields` names, in
// small pieces so that making the file costs no memory.
void GenerateFile(const QString& path, qint64 rows, int rowBytes, int fields) {
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly), "creating the file");
    QByteArray header;
    for (int f = 1; f <= fields; ++f)
        header += "Field " + QByteArray::number(f) + (f < fields ? "," : "\r\n");
    file.write(header);
    const int fieldBytes = std::max(1, rowBytes / fields - 1);
    QByteArray line;
    for (qint64 r = 0; r < rows; ++r) {
        line.clear();
        for (int f = 0; f < fields; ++f) {
            QByteArray value = QByteArray::number(r) + (f % 3 == 1 ? "O'Brien " : " Citt\xc3\xa0 ");
            while (value.size() < fieldBytes)
                value += "abcdefghij";
            value.truncate(fieldBytes);
            line += value;
            line += (f + 1 < fields ? ',' : '\n');
        }
        Require(file.write(line) == line.size(), "writing the file");
    }
}

// The statement texts the import sends for the file, made by the product's own text functions.
std::vector<std::string> StatementsFor(const QString& path, const QString& table) {
    std::vector<std::string> statements;
    LineReader reader(path);
    QString line;
    reader.next(line);
    const QStringList header = SplitFields(line, QStringLiteral(","));
    statements.push_back(BuildCreateTable(table, UniqueColumnNames(header)).toStdString());
    while (reader.next(line)) {
        const QStringList fields = SplitFields(line, QStringLiteral(","));
        if (IsDataRow(line, fields.size()))
            statements.push_back(BuildInsert(table, FitRow(fields, int(header.size()))).toStdString());
    }
    return statements;
}

double CpuSeconds();

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// The bare loop: one connection, one statement handle, the texts sent one after another.
Timing BareLoop(const QString& databasePath, const std::vector<std::string>& statements) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "environment");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)), "connection handle");
    QByteArray text =
        BuildConnectionString(SettingsFor(databasePath), ConnectionStringStyle::UpperCase).toUtf8();
    Require(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                           static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT)),
            "connect");
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)), "statement handle");

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuSeconds();
    for (const std::string& statement : statements) {
        const SQLRETURN rc =
            SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.data())),
                          static_cast<SQLINTEGER>(statement.size()));
        Require(SQL_SUCCEEDED(rc), "bare statement");
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    const Timing timing{timer.nsecsElapsed() / 1e9, CpuSeconds() - cpuStart};

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return timing;
}

struct ImportFigures {
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 rows = 0;
    int failures = 0;
    qint64 maxGapNs = 0;  // between two turns of the event loop, while the run was going on
    qint64 slowestNs = 0; // the slowest single statement
    int longestWaitShown = 0; // seconds, as the progress line showed them
    QStringList messages;
    // The run report's own split of the file's time, when a report was kept.
    double secondsReading = 0;
    double secondsServer = 0;
    double secondsOther = 0;
};

// Where the import's database calls run.
enum class Calls {
    DatabaseThread, // beside the window, as the program makes them
    WindowThread,   // on the window's own thread, for comparison
};

// The best and the median of the rounds' figures.
double best(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs "Start Importing" for one file from inside the event loop, as the window does; with
// `watchGaps` a 1 ms timer records the longest time the event loop went without a turn.
ImportFigures ImportOnce(const QString& filePath, const QString& databasePath, bool watchGaps,
                         const QString& reportsFolder = {}, Calls calls = Calls::DatabaseThread) {
    OdbcDatabase odbc;
    DatabaseThread threaded(odbc);
    Database& base = calls == Calls::DatabaseThread ? static_cast<Database&>(threaded) : odbc;
    TimingDatabase timing(base);
    Database& database = watchGaps ? static_cast<Database&>(timing) : base;
    SilentUser user;
    PathList files({filePath});
    StringTableList tables;
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    const ConnectionSettings settings = SettingsFor(databasePath);

    ImportFigures figures;
    QElapsedTimer sinceTick;
    bool running = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (running && sinceTick.isValid())
            figures.maxGapNs = std::max(figures.maxGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    if (watchGaps)
        ticker.start();

    // As the window keeps it: every line accounted for, the JSON written at the end.
    std::optional<RunReportCollector> report;
    if (!reportsFolder.isEmpty())
        report.emplace(reportsFolder);
    QTimer::singleShot(watchGaps ? 20 : 0, [&] {
        ImportRun run(ImportContext{
            database, user, files, tables, busy, [&] { return options; }, [&] { return settings; },
            [&](const ImportProgress& progress) {
                figures.longestWaitShown = std::max(figures.longestWaitShown, progress.waitingSeconds);
                if (progress.finished) {
                    figures.rows = progress.rowsSent;
                    figures.failures = progress.statementsFailed;
                }
            }},
            RunSettings{report ? &*report : nullptr, false, false});
        QElapsedTimer timer;
        timer.start();
        running = true;
        sinceTick.start();
        const double cpuStart = CpuSeconds();
        run.run();
        running = false;
        figures.seconds = timer.nsecsElapsed() / 1e9;
        figures.cpuSeconds = CpuSeconds() - cpuStart;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    if (report && !report->report().files.isEmpty()) {
        const FileReport& file = report->report().files.first();
        figures.secondsReading = file.secondsReading;
        figures.secondsServer = file.secondsServer;
        figures.secondsOther = file.secondsOther;
    }
    figures.slowestNs = timing.slowestNs;
    figures.messages = user.texts;
    return figures;
}

// User and system time of the process so far, in seconds: on a busy machine the wall clock of
// either loop also counts the time other programs held the processor.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

QString Folder(int argc, char* argv[], int index) {
    return argc > index ? QString::fromLocal8Bit(argv[index]) : QStringLiteral("/dev/shm");
}

int Throughput(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 200000;
    QTemporaryDir dir(Folder(argc, argv, 3) + QStringLiteral("/import-bench-XXXXXX"));
    Require(dir.isValid(), "temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows, 120, 6);
    const std::vector<std::string> statements = StatementsFor(file, QStringLiteral("NewTable1"));
    Require(qint64(statements.size()) == rows + 1, "statement texts");

    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const QString reports = dir.filePath(QStringLiteral("reports"));
    std::vector<double> bareWall, bareCpu, importWall, importCpu, directWall, directCpu, plainWall, plainCpu;
    ImportFigures lastReported; // the run report's split of the last import with its report kept
    const auto importOnce = [&](const QString& name, Calls calls, const QString& reportsFolder,
                                std::vector<double>& wall, std::vector<double>& cpu) {
        const QString importDb = dir.filePath(name);
        const ImportFigures figures = ImportOnce(file, importDb, false, reportsFolder, calls);
        if (calls == Calls::DatabaseThread && !reportsFolder.isEmpty())
            lastReported = figures;
        Require(figures.rows == rows && figures.failures == 0 && figures.messages == QStringList{"Done."},
                "the import");
        QFile::remove(importDb);
        wall.push_back(rows / figures.seconds);
        cpu.push_back(rows / figures.cpuSeconds);
    };
    for (int round = 0; round < rounds; ++round) {
        const QString bareDb = dir.filePath(QStringLiteral("bare%1.db").arg(round));
        const Timing bare = BareLoop(bareDb, statements);
        QFile::remove(bareDb);
        bareWall.push_back(rows / bare.wall);
        bareCpu.push_back(rows / bare.cpu);
        importOnce(QStringLiteral("import%1.db").arg(round), Calls::DatabaseThread, reports, importWall,
                   importCpu);
        importOnce(QStringLiteral("direct%1.db").arg(round), Calls::WindowThread, reports, directWall, directCpu);
        importOnce(QStringLiteral("plain%1.db").arg(round), Calls::DatabaseThread, {}, plainWall, plainCpu);
        std::printf("round %d: bare %.0f rows/s (%.0f per CPU second), import %.0f rows/s (%.0f per CPU "
                    "second), calls on the window's thread %.0f rows/s (%.0f per CPU second), without report "
                    "%.0f rows/s (%.0f per CPU second)\n",
                    round + 1, bareWall.back(), bareCpu.back(), importWall.back(), importCpu.back(),
                    directWall.back(), directCpu.back(), plainWall.back(), plainCpu.back());
    }
    const ImportFigures watched = ImportOnce(file, dir.filePath(QStringLiteral("gaps.db")), true, reports);
    // Where the import's time went, as its run report tells it.
    const double reported =
        lastReported.secondsReading + lastReported.secondsServer + lastReported.secondsOther;
    if (reported > 0)
        std::printf("last import's report     reading %.3f s (%.0f%%), server %.3f s (%.0f%%), other %.3f s "
                    "(%.0f%%)\n",
                    lastReported.secondsReading, 100 * lastReported.secondsReading / reported,
                    lastReported.secondsServer, 100 * lastReported.secondsServer / reported,
                    lastReported.secondsOther, 100 * lastReported.secondsOther / reported);
    std::printf("rows                      %lld (%.1f MB file), %d alternating rounds\n", rows,
                QFile(file).size() / 1e6, rounds);
    std::printf("                          %12s %12s %16s\n", "best rows/s", "median", "median per CPU s");
    std::printf("bare ODBC loop            %12.0f %12.0f %16.0f\n", best(bareWall), median(bareWall),
                median(bareCpu));
    std::printf("import run, report kept   %12.0f %12.0f %16.0f\n", best(importWall), median(importWall),
                median(importCpu));
    std::printf("  calls on window thread  %12.0f %12.0f %16.0f\n", best(directWall), median(directWall),
                median(directCpu));
    std::printf("import run, no report     %12.0f %12.0f %16.0f\n", best(plainWall), median(plainWall),
                median(plainCpu));
    std::printf("import / bare             %11.1f%% %11.1f%% %15.1f%%\n",
                100 * best(importWall) / best(bareWall), 100 * median(importWall) / median(bareWall),
                100 * median(importCpu) / median(bareCpu));
    std::printf("no report / bare          %11.1f%% %11.1f%% %15.1f%%\n",
                100 * best(plainWall) / best(bareWall), 100 * median(plainWall) / median(bareWall),
                100 * median(plainCpu) / median(bareCpu));
    std::printf("longest event-loop gap    %.2f ms (slowest statement %.2f ms)\n", watched.maxGapNs / 1e6,
                watched.slowestNs / 1e6);
    return 0;
}

// User and system time of the children this process has waited for, in seconds.
double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// quenlow-import as a script starts it, every choice on its command line, in a home folder of its
// own (it reads the settings store and keeps its run report in the user's data folder).
Timing CommandOnce(const QString& program, const QString& home, const QString& filePath,
                   const QString& databasePath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    QProcess process;
    process.setProcessEnvironment(environment);
    const double cpuStart = ChildCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    process.start(program,
                  {QStringLiteral("--quiet"), QStringLiteral("--comma"), QStringLiteral("--create"),
                   QStringLiteral("NewTable[counter]"), QStringLiteral("--server"),
                   QStringLiteral("localhost"), QStringLiteral("--user"), QStringLiteral("loader"),
                   QStringLiteral("--password-stdin"), QStringLiteral("--database"), databasePath, filePath});
    process.closeWriteChannel();
    Require(process.waitForFinished(-1), "quenlow-import");
    const Timing timing{timer.nsecsElapsed() / 1e9, ChildCpuSeconds() - cpuStart};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        process.readAllStandardOutput() != "Done.\n") {
        std::fprintf(stderr, "%s", process.readAllStandardError().constData());
        Require(false, "quenlow-import's run");
    }
    return timing;
}

int Command(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 200000;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quenlow-import");
    Require(QFileInfo(program).isExecutable(), "finding quenlow-import beside import_bench");
    QTemporaryDir dir(Folder(argc, argv, 3) + QStringLiteral("/import-bench-XXXXXX"));
    Require(dir.isValid(), "temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows, 120, 6);
    const std::vector<std::string> statements = StatementsFor(file, QStringLiteral("NewTable1"));
    Require(qint64(statements.size()) == rows + 1, "statement texts");

    std::vector<double> bareWall, bareCpu, commandWall, commandCpu, runWall, runCpu, wallRatio, cpuRatio;
    for (int round = 0; round < rounds; ++round) {
        // The two side by side, taking turns at going first, so that a machine whose load drifts
        // favours neither; each round's own ratio is kept as well.
        const QString bareDb = dir.filePath(QStringLiteral("bare%1.db").arg(round));
        const QString commandDb = dir.filePath(QStringLiteral("command%1.db").arg(round));
        const auto runBare = [&] { return BareLoop(bareDb, statements); };
        const auto runCommand = [&] {
            return CommandOnce(program, dir.filePath(QStringLiteral("home")), file, commandDb);
        };
        Timing bare, command;
        if (round % 2 == 0) {
            bare = runBare();
            command = runCommand();
        } else {
            command = runCommand();
            bare = runBare();
        }
        QFile::remove(bareDb);
        QFile::remove(commandDb);
        const QString runDb = dir.filePath(QStringLiteral("run%1.db").arg(round));
        const ImportFigures run = ImportOnce(file, runDb, false, dir.filePath(QStringLiteral("reports")));
        Require(run.rows == rows && run.failures == 0, "the import run");
        QFile::remove(runDb);
        bareWall.push_back(rows / bare.wall);
        bareCpu.push_back(rows / bare.cpu);
        commandWall.push_back(rows / command.wall);
        commandCpu.push_back(rows / command.cpu);
        runWall.push_back(rows / run.seconds);
        runCpu.push_back(rows / run.cpuSeconds);
        wallRatio.push_back(bare.wall / command.wall);
        cpuRatio.push_back(bare.cpu / command.cpu);
        std::printf(
            "round %d: bare %.0f rows/s (%.0f per CPU second), quenlow-import %.0f rows/s (%.0f per CPU "
            "second), import run in-process %.0f rows/s\n",
            round + 1, bareWall.back(), bareCpu.back(), commandWall.back(), commandCpu.back(),
            runWall.back());
    }
    std::printf("rows                      %lld (%.1f MB file), %d alternating rounds\n", rows,
                QFile(file).size() / 1e6, rounds);
    std::printf("                          %12s %12s %16s\n", "best rows/s", "median", "median per CPU s");
    std::printf("bare ODBC loop            %12.0f %12.0f %16.0f\n", best(bareWall), median(bareWall),
                median(bareCpu));
    std::printf("quenlow-import, whole     %12.0f %12.0f %16.0f\n", best(commandWall), median(commandWall),
                median(commandCpu));
    std::printf("import run, in-process    %12.0f %12.0f %16.0f\n", best(runWall), median(runWall),
                median(runCpu));
    std::printf("quenlow-import / bare     %11.1f%% %11.1f%% %15.1f%%   target >= 95%%\n",
                100 * best(commandWall) / best(bareWall), 100 * median(commandWall) / median(bareWall),
                100 * median(commandCpu) / median(bareCpu));
    std::printf("  each round's own ratio  %12s %11.1f%% %15.1f%%   (median of the rounds)\n", "",
                100 * median(wallRatio), 100 * median(cpuRatio));
    return 0;
}

int Big(int argc, char* argv[]) {
    const qint64 megabytes = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 1024;
    const int rowBytes = argc > 3 ? std::max(16, std::atoi(argv[3])) : 4096;
    QTemporaryDir dir(Folder(argc, argv, 4) + QStringLiteral("/import-bench-XXXXXX"));
    Require(dir.isValid(), "temporary folder");
    const QString file = dir.filePath(QStringLiteral("big.csv"));
    const qint64 rows = megabytes * 1024 * 1024 / rowBytes;
    QElapsedTimer made;
    made.start();
    GenerateFile(file, rows, rowBytes, 8);
    std::printf("file         %.1f MB, %lld rows of %d bytes (made in %.1f s)\n",
                QFile(file).size() / 1048576.0, rows, rowBytes, made.elapsed() / 1000.0);

    const long idleKb = CurrentRssKb();
    const long peakBeforeKb = PeakRssKb();
    const ImportFigures figures = ImportOnce(file, dir.filePath(QStringLiteral("big.db")), true,
                                             dir.filePath(QStringLiteral("reports")));
    const long peakKb = PeakRssKb();
    std::printf("rows sent    %lld, failures %d, closing message \"%s\"\n", figures.rows, figures.failures,
                qPrintable(figures.messages.join(QStringLiteral(" | "))));
    std::printf("time         %.1f s, %.0f rows/s, %.1f MB/s\n", figures.seconds,
                figures.rows / figures.seconds, QFile(file).size() / 1048576.0 / figures.seconds);
    std::printf("memory       idle %.1f MB, peak %.1f MB (peak before the run %.1f MB): %.1f MB above idle\n",
                idleKb / 1024.0, peakKb / 1024.0, peakBeforeKb / 1024.0, (peakKb - idleKb) / 1024.0);
    std::printf("event loop   longest gap %.2f ms, slowest statement %.2f ms\n", figures.maxGapNs / 1e6,
                figures.slowestNs / 1e6);
    return 0;
}

// A database file with everything SQLite may keep beside it.
void RemoveDatabase(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

int Disk(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 100000;
    const QString diskFolder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const QString tmpfsFolder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/dev/shm");
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const qint64 rollbackRows = std::min(rows, argc > 6 ? std::max(1LL, std::atoll(argv[6])) : 2000LL);

    QTemporaryDir disk(diskFolder + QStringLiteral("/import-bench-XXXXXX"));
    QTemporaryDir tmpfs(tmpfsFolder + QStringLiteral("/import-bench-XXXXXX"));
    Require(disk.isValid() && tmpfs.isValid(), "temporary folders");
    // The file to import lies on the tmpfs for both runs, so only the database's place differs.
    const QString file = tmpfs.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows, 120, 6);
    const QString rollbackFile = tmpfs.filePath(QStringLiteral("first-rows.csv"));
    GenerateFile(rollbackFile, rollbackRows, 120, 6);

    struct Run {
        std::vector<double> wall, cpu;
    };
    const auto importInto = [](const QString& csv, qint64 expected, const QString& database, Run& run) {
        const ImportFigures figures = ImportOnce(csv, database, false);
        Require(figures.rows == expected && figures.failures == 0 && figures.messages == QStringList{"Done."},
                "the import");
        RemoveDatabase(database);
        run.wall.push_back(expected / figures.seconds);
        run.cpu.push_back(expected / figures.cpuSeconds);
    };

    SetEmbeddedDefaultInUse(true);
    Run onDisk, onTmpfs;
    for (int round = 0; round < rounds; ++round) {
        importInto(file, rows, disk.filePath(QStringLiteral("embedded.db")), onDisk);
        importInto(file, rows, tmpfs.filePath(QStringLiteral("embedded.db")), onTmpfs);
        std::printf("round %d: embedded default on disk %.0f rows/s, on tmpfs %.0f rows/s\n", round + 1,
                    onDisk.wall.back(), onTmpfs.wall.back());
    }
    SetEmbeddedDefaultInUse(false);
    Run rollback;
    importInto(rollbackFile, rollbackRows, disk.filePath(QStringLiteral("rollback.db")), rollback);

    std::printf("file                             %lld rows (%.1f MB), %d alternating rounds\n", rows,
                QFile(file).size() / 1e6, rounds);
    std::printf("                                 %12s %12s %16s\n", "best rows/s", "median",
                "median per CPU s");
    std::printf("embedded default, disk           %12.0f %12.0f %16.0f   %s\n", best(onDisk.wall),
                median(onDisk.wall), median(onDisk.cpu), qPrintable(disk.path()));
    std::printf("embedded default, tmpfs          %12.0f %12.0f %16.0f   %s\n", best(onTmpfs.wall),
                median(onTmpfs.wall), median(onTmpfs.cpu), qPrintable(tmpfs.path()));
    std::printf("rollback journal, disk           %12.0f %12s %16.0f   first %lld rows, once\n",
                rollback.wall.front(), "", rollback.cpu.front(), rollbackRows);
    std::printf("disk / tmpfs (median)            %11.1f%%   target >= 50%%\n",
                100 * median(onDisk.wall) / median(onTmpfs.wall));
    std::printf("disk / rollback journal on disk  %11.1fx   target >= 10x\n",
                median(onDisk.wall) / rollback.wall.front());
    return 0;
}

// Holds an exclusive lock on the database file from a connection of its own, as another program
// would: from `after` on, for `hold`. SQLite's own library, not the ODBC layer under test.
class LockHolder {
public:
    LockHolder(const QString& path, std::chrono::milliseconds after, std::chrono::milliseconds hold)
        : m_thread([path = QFile::encodeName(path), after, hold] {
              std::this_thread::sleep_for(after);
              sqlite3* db = nullptr;
              Require(sqlite3_open(path.constData(), &db) == SQLITE_OK, "opening the file to lock");
              sqlite3_busy_timeout(db, 10000);
              Require(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK,
                      "taking the lock");
              std::this_thread::sleep_for(hold);
              sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
              sqlite3_close(db);
          }) {}
    ~LockHolder() { m_thread.join(); }

private:
    std::thread m_thread;
};

int Blocked(int argc, char* argv[]) {
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const qint64 rows = argc > 3 ? std::max(1LL, std::atoll(argv[3])) : 20000;
    QTemporaryDir dir(Folder(argc, argv, 4) + QStringLiteral("/import-bench-XXXXXX"));
    Require(dir.isValid(), "temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows, 120, 6);
    std::printf("rows %lld; another connection holds an exclusive lock for %d s from 0.2 s into the run\n",
                rows, seconds);
    for (const Calls calls : {Calls::DatabaseThread, Calls::WindowThread}) {
        const QString database = dir.filePath(calls == Calls::DatabaseThread ? QStringLiteral("thread.db")
                                                                             : QStringLiteral("window.db"));
        ImportFigures figures;
        {
            // The run starts 20 ms after the event loop does.
            const LockHolder lock(database, std::chrono::milliseconds(220), std::chrono::seconds(seconds));
            figures = ImportOnce(file, database, true, {}, calls);
        }
        std::printf("%-28s longest event-loop gap %9.2f ms, slowest statement %9.2f ms, progress line "
                    "showed a wait of %d s; %lld rows, closing message \"%s\", %.1f s\n",
                    calls == Calls::DatabaseThread ? "calls on the database thread:"
                                                   : "calls on the window thread:",
                    figures.maxGapNs / 1e6, figures.slowestNs / 1e6, figures.longestWaitShown, figures.rows,
                    qPrintable(figures.messages.join(QStringLiteral(" | "))), figures.seconds);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("throughput");
    if (mode == "throughput")
        return Throughput(argc, argv);
    if (mode == "command")
        return Command(argc, argv);
    if (mode == "big")
        return Big(argc, argv);
    if (mode == "disk")
        return Disk(argc, argv);
    if (mode == "blocked")
        return Blocked(argc, argv);
    std::fprintf(stderr,
                 "usage: import_bench throughput [rows] [folder] [rounds]\n"
                 "       import_bench command [rows] [folder] [rounds]\n"
                 "       import_bench big [megabytes] [row bytes] [folder]\n"
                 "       import_bench disk [rows] [disk folder] [tmpfs folder] [rounds] [rollback rows]\n"
                 "       import_bench blocked [seconds] [rows] [folder]\n");
    return 2;
}
