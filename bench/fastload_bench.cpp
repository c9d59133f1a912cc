// Fast load against the one-row-per-statement load, into SQLite behind the driver name
// "SQL Server".
//
//   export ODBCSYSINI=build/odbc ODBCINI=build/odbc/odbc.ini
//   build/bin/fastload_bench embedded [rows=1000000] [disk folder=/var/tmp] [per-row rows=rows]
//       The embedded default (the program's own ODBC configuration, its write-ahead log) with the
//       database on a disk folder, whole processes each: quenlow-import --fast, quenlow-import
//       one row per statement (on the first `per-row rows` rows when given), and the sqlite3
//       shell's .import of the same file into a table of the same shape.
//   build/bin/fastload_bench types [rows=1000000] [disk folder=/var/tmp] [rounds=3]
//       The same as embedded's quenlow-import --fast, with and without --detect-types, alternating
//       rounds: what reading a file once more to choose its column types costs.
//   build/bin/fastload_bench ledger [rows=1000000] [disk folder=/var/tmp] [rounds=3] [per-row rows=20000]
//       The load ledger's cost: quenlow-import --fast and one row per statement, each with and
//       without --ledger, alternating rounds, whole processes on the embedded default.
//   build/bin/fastload_bench network [rows=10000] [delay ms=1] [folder=/dev/shm]
//       A stand-in for a server across a network: every call of the connection waits `delay`
//       before the real SQLite call, as a round trip does. One row per statement against fast.
//   build/bin/fastload_bench refused [rows=300000] [folder=/var/tmp] [every=100]
//       Fast load into a table that refuses one row in `every` (1 %), spread evenly, against the
//       same load of a clean file, in this process, on the embedded default's journal settings.

#include "BenchSupport.h"
#include "core/BusyState.h"
#include "core/UserPort.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseThread.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/EmbeddedDefault.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"

#include <algorithm>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace quenlow;
using quenlow::bench::Require;
using quenlow::bench::SilentUser;

const char* const quenlow::bench::kBenchName = "fastload_bench";

namespace {

// Every call waits before the real one, as a round trip to a server across a network does.
class DelayedDatabase : public Database {
public:
    DelayedDatabase(Database& real, std::chrono::microseconds delay) : m_real(real), m_delay(delay) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        std::this_thread::sleep_for(m_delay);
        return std::make_unique<Delayed>(m_real.open(connectionString, options), m_delay);
    }

private:
    class Delayed : public ForwardingConnection {
    public:
        Delayed(std::unique_ptr<Connection> real, std::chrono::microseconds delay)
            : ForwardingConnection(std::move(real)), m_delay(delay) {}
        void execute(const QString& statement) override {
            std::this_thread::sleep_for(m_delay);
            ForwardingConnection::execute(statement);
        }
        std::vector<ColumnDescription> describeColumns(const QString& query) override {
            std::this_thread::sleep_for(m_delay);
            return ForwardingConnection::describeColumns(query);
        }
        TextStorage textStorage() override {
            std::this_thread::sleep_for(m_delay);
            return ForwardingConnection::textStorage();
        }

    private:
        std::chrono::microseconds m_delay;
    };
    Database& m_real;
    std::chrono::microseconds m_delay;
};

// A header "a,b,c" and `rows` rows of three short values; with `every` > 0 the row of every
// `every`-th line has "bad" as its second value.
void GenerateFile(const QString& path, qint64 rows, qint64 every = 0) {
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly), "creating the file");
    file.write("a,b,c\n");
    QByteArray chunk;
    for (qint64 r = 1; r <= rows; ++r) {
        chunk += QByteArray::number(r) + ',' + (every > 0 && r % every == 0 ? "bad" : "Lisbon") + ",O'Brien " +
                 QByteArray::number(r % 977) + '\n';
        if (chunk.size() > (1 << 20)) {
            Require(file.write(chunk) == chunk.size(), "writing the file");
            chunk.clear();
        }
    }
    Require(file.write(chunk) == chunk.size(), "writing the file");
}

void RemoveDatabase(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

void Shell(const QString& database, const QStringList& commands) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch"), database} + commands);
    Require(shell.waitForFinished(-1) && shell.exitCode() == 0, "sqlite3");
}

struct Figures {
    double seconds = 0;
    qint64 sent = 0;
    qint64 refused = 0;
};

// "Start Importing" of one file into a new table (or the table `append`), through the database
// thread, as the window runs it.
Figures ImportOnce(Database& real, const QString& file, const QString& database, bool fast,
                   const QString& append = {}) {
    DatabaseThread threaded(real);
    SilentUser user;
    PathList files({file});
    StringTableList tables;
    if (!append.isEmpty()) {
        tables.append(append);
        tables.select(0);
    }
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    options.fastLoad = fast;
    if (!append.isEmpty()) {
        options.tableMode = TableMode::AppendExisting;
        options.skipFirstLine = true;
        options.appendTable = append;
    }
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("loader");
    settings.database = database;
    Figures figures;
    // Failures collected in the run report, kept in memory, as a bulk load is run.
    RunReportCollector report{QString()};
    QTimer::singleShot(0, [&] {
        ImportRun run(ImportContext{threaded, user, files, tables, busy, [&] { return options; },
                                    [&] { return settings; }, {}},
                      RunSettings{&report, true, false});
        QElapsedTimer timer;
        timer.start();
        const RunOutcome outcome = run.run();
        figures.seconds = timer.nsecsElapsed() / 1e9;
        figures.sent = outcome.rowsSent();
        figures.refused = outcome.rowsRefused();
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return figures;
}

// quenlow-import as a script starts it, on the program's own embedded default.
double CommandOnce(const QString& home, const QString& file, const QString& database, bool fast,
                   const QStringList& more = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ODBCSYSINI"));
    environment.remove(QStringLiteral("ODBCINI"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    QStringList arguments{QStringLiteral("--quiet"),    QStringLiteral("--comma"),
                          QStringLiteral("--create"),   QStringLiteral("NewTable[counter]"),
                          QStringLiteral("--server"),   QStringLiteral("localhost"),
                          QStringLiteral("--user"),     QStringLiteral("loader"),
                          QStringLiteral("--password-stdin"), QStringLiteral("--database"),
                          database,                     file};
    arguments.prepend(fast ? QStringLiteral("--fast") : QStringLiteral("--no-fast"));
    for (const QString& argument : more)
        arguments.prepend(argument);
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenlow-import"), arguments);
    process.closeWriteChannel();
    Require(process.waitForFinished(-1), "quenlow-import");
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s", process.readAllStandardError().constData());
        Require(false, "quenlow-import's run");
    }
    return seconds;
}

int Embedded(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 1000000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const qint64 perRowRows = argc > 4 ? std::min(rows, std::max(1LL, std::atoll(argv[4]))) : rows;
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows);
    const QString perRowFile = dir.filePath(QStringLiteral("first-rows.csv"));
    GenerateFile(perRowFile, perRowRows);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString database = dir.filePath(QStringLiteral("embedded.db"));

    const double fast = CommandOnce(home, file, database, true);
    RemoveDatabase(database);
    // The shell's own import into a table of the same shape: three TEXT columns, the header skipped.
    QElapsedTimer timer;
    timer.start();
    Shell(database, {QStringLiteral("CREATE TABLE NewTable1(a TEXT, b TEXT, c TEXT);"),
                     QStringLiteral(".import --csv --skip 1 ") + file + QStringLiteral(" NewTable1")});
    const double shell = timer.nsecsElapsed() / 1e9;
    RemoveDatabase(database);
    const double perRow = CommandOnce(home, perRowFile, database, false);
    RemoveDatabase(database);

    std::printf("file                      %lld rows, 3 columns (%.1f MB), database in %s\n", rows,
                QFile(file).size() / 1e6, qPrintable(dir.path()));
    std::printf("sqlite3 .import           %10.2f s %12.0f rows/s\n", shell, rows / shell);
    std::printf("quenlow-import --fast     %10.2f s %12.0f rows/s  %5.1f %% of .import (target >= 50 %%)\n",
                fast, rows / fast, 100 * shell / fast);
    std::printf("quenlow-import per row    %10.2f s %12.0f rows/s  (%lld rows)\n", perRow, perRowRows / perRow,
                perRowRows);
    return 0;
}

// Fast load with the column types chosen from the data against the same load without, whole
// processes on the embedded default, alternating rounds on the same file: the file is read twice,
// the second time from the page cache.
int Types(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 1000000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString database = dir.filePath(QStringLiteral("embedded.db"));
    QList<double> plain;
    QList<double> typed;
    for (int round = 0; round < rounds; ++round) {
        plain << CommandOnce(home, file, database, true, {QStringLiteral("--no-detect-types")});
        RemoveDatabase(database);
        typed << CommandOnce(home, file, database, true, {QStringLiteral("--detect-types")});
        RemoveDatabase(database);
    }
    std::sort(plain.begin(), plain.end());
    std::sort(typed.begin(), typed.end());
    const double p = plain[plain.size() / 2];
    const double t = typed[typed.size() / 2];
    std::printf("file                          %lld rows, 3 columns (%.1f MB), database in %s, %d rounds\n", rows,
                QFile(file).size() / 1e6, qPrintable(dir.path()), rounds);
    std::printf("--fast --no-detect-types      %10.2f s (median) %12.0f rows/s\n", p, rows / p);
    std::printf("--fast --detect-types         %10.2f s (median) %12.0f rows/s  %.2f x (target <= 1.3)\n", t,
                rows / t, t / p);
    return 0;
}

// What the load ledger costs: whole processes on the embedded default, fast load and one row per
// statement, with and without the ledger, alternating rounds on the same files.
int Ledger(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 1000000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const qint64 perRowRows = argc > 5 ? std::max(1LL, std::atoll(argv[5])) : 20000;
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows);
    const QString perRowFile = dir.filePath(QStringLiteral("first-rows.csv"));
    GenerateFile(perRowFile, perRowRows);
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString database = dir.filePath(QStringLiteral("embedded.db"));
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    QList<double> fast, fastLedger, row, rowLedger;
    for (int round = 0; round < rounds; ++round) {
        fast << CommandOnce(home, file, database, true, {QStringLiteral("--no-ledger")});
        RemoveDatabase(database);
        fastLedger << CommandOnce(home, file, database, true, {QStringLiteral("--ledger")});
        RemoveDatabase(database);
        row << CommandOnce(home, perRowFile, database, false, {QStringLiteral("--no-ledger")});
        RemoveDatabase(database);
        rowLedger << CommandOnce(home, perRowFile, database, false, {QStringLiteral("--ledger")});
        RemoveDatabase(database);
    }
    std::printf("files                       %lld rows (fast), %lld rows (per row), database in %s, %d rounds\n", rows,
                perRowRows, qPrintable(dir.path()), rounds);
    std::printf("--fast                      %8.2f s (median) %10.0f rows/s\n", median(fast), rows / median(fast));
    std::printf("--fast --ledger             %8.2f s (median) %10.0f rows/s  %.2f of without (target >= 0.90)\n",
                median(fastLedger), rows / median(fastLedger), median(fast) / median(fastLedger));
    std::printf("per row                     %8.2f s (median) %10.0f rows/s\n", median(row), perRowRows / median(row));
    std::printf("per row --ledger            %8.2f s (median) %10.0f rows/s  %.2f of without\n", median(rowLedger),
                perRowRows / median(rowLedger), median(row) / median(rowLedger));
    return 0;
}

int Network(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 10000;
    const double delayMs = argc > 3 ? std::atof(argv[3]) : 1.0;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/dev/shm");
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows);
    OdbcDatabase odbc;
    DelayedDatabase delayed(odbc, std::chrono::microseconds(qint64(delayMs * 1000)));
    const QString database = dir.filePath(QStringLiteral("target.db"));
    const Figures perRow = ImportOnce(delayed, file, database, false);
    RemoveDatabase(database);
    const Figures fast = ImportOnce(delayed, file, database, true);
    RemoveDatabase(database);
    Require(perRow.sent == rows && fast.sent == rows, "every row");
    std::printf("file                 %lld rows, every call %.1f ms late\n", rows, delayMs);
    std::printf("one row per statement %9.2f s %12.0f rows/s\n", perRow.seconds, rows / perRow.seconds);
    std::printf("fast load             %9.2f s %12.0f rows/s  %.0fx (target >= 50x)\n", fast.seconds,
                rows / fast.seconds, perRow.seconds / fast.seconds);
    return 0;
}

int Refused(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 300000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const qint64 every = argc > 4 ? std::max(2LL, std::atoll(argv[4])) : 100;
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString clean = dir.filePath(QStringLiteral("clean.csv"));
    GenerateFile(clean, rows);
    const QString spoilt = dir.filePath(QStringLiteral("refused.csv"));
    GenerateFile(spoilt, rows, every);
    SetEmbeddedDefaultInUse(true);
    OdbcDatabase odbc;
    const QString database = dir.filePath(QStringLiteral("target.db"));
    const QString create = QStringLiteral("CREATE TABLE T(a TEXT, b TEXT CHECK (b <> 'bad'), c TEXT);");
    Shell(database, {create});
    const Figures cleanRun = ImportOnce(odbc, clean, database, true, QStringLiteral("T"));
    RemoveDatabase(database);
    Shell(database, {create});
    const Figures spoiltRun = ImportOnce(odbc, spoilt, database, true, QStringLiteral("T"));
    RemoveDatabase(database);
    Shell(database, {create});
    const Figures perRowRun = ImportOnce(odbc, spoilt, database, false, QStringLiteral("T"));
    RemoveDatabase(database);
    Require(cleanRun.sent == rows && spoiltRun.refused == rows / every && perRowRun.refused == rows / every,
            "the refused rows");
    std::printf("file                      %lld rows, one in %lld refused, database in %s\n", rows, every,
                qPrintable(dir.path()));
    std::printf("fast, clean file          %9.2f s %12.0f rows/s\n", cleanRun.seconds, rows / cleanRun.seconds);
    std::printf("fast, refused rows        %9.2f s %12.0f rows/s  %.1f %% of clean (target >= 30 %%)\n",
                spoiltRun.seconds, rows / spoiltRun.seconds, 100 * cleanRun.seconds / spoiltRun.seconds);
    std::printf("per row, refused rows     %9.2f s %12.0f rows/s\n", perRowRun.seconds, rows / perRowRun.seconds);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "embedded")
        return Embedded(argc, argv);
    if (mode == "types")
        return Types(argc, argv);
    if (mode == "ledger")
        return Ledger(argc, argv);
    if (mode == "network")
        return Network(argc, argv);
    if (mode == "refused")
        return Refused(argc, argv);
    std::fprintf(stderr, "usage: fastload_bench embedded|types|ledger|network|refused [...]\n");
    return 2;
}
