// Fast load against the one-row-per-statement load, into SQLite behind the driver name
// "SQL Server".
//
//   export ODBCSYSINI=build/odbc ODBCINI=build/odbc/odbc.ini
//   build/bin/fastload_bench embedded [rows=1000000] [disk folder=/var/tmp] [per-row rows=rows] [rounds=3]
//       The embedded default (the program's own ODBC configuration, its write-ahead log) with the
//       database on a disk folder, whole processes each: quenlow-import --fast and the sqlite3
//       shell's .import of the same file into a table of the same shape, alternating rounds
//       (medians), then quenlow-import one row per statement once (on the first `per-row rows` rows
//       when given).
//   build/bin/fastload_bench types [rows=1000000] [disk folder=/var/tmp] [rounds=3]
//       The same as embedded's quenlow-import --fast, with and without --detect-types, alternating
//       rounds: what reading a file once more to choose its column types costs.
//   build/bin/fastload_bench ledger [rows=1000000] [disk folder=/var/tmp] [rounds=3] [per-row rows=20000]
//       The load ledger's cost: quenlow-import --fast and one row per statement, each with and
//       without --ledger, alternating rounds, whole processes on the embedded default.
//   build/bin/fastload_bench network [rows=10000] [delay ms=1] [folder=/dev/shm] [rounds=3]
//       A stand-in for a server across a network: every call of the connection waits `delay`
//       before the real SQLite call, as a round trip does. One row per statement once (on the
//       first 5,000 rows at most); then, in alternating rounds (medians), the fast load's whole
//       run (login included) against a bare client sending 1,000-row INSERTs after its login; and
//       the calls a run makes before its first row. The stand-in takes rows as statement texts
//       only, as a SQL Server behind FreeTDS does.
//   build/bin/fastload_bench parallel [files=8] [rows per file=25000] [delay ms=1] [at once=4]
//                                     [folder=/dev/shm] [rounds=3]
//       "Load up to N files at a time" behind the same stand-in for a network: the fast load of
//       the files one at a time against N at a time, alternating rounds (medians).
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
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace quenlow;
using quenlow::bench::Require;
using quenlow::bench::SilentUser;

const char* const quenlow::bench::kBenchName = "fastload_bench";

namespace {

// Every call waits before the real one, as a round trip to a server across a network does. It
// writes down every call that reached the stand-in before the first INSERT: the round trips a run
// makes before its first row. The real calls of all its connections take turns in this process:
// SQLite lets one writer in at a time and has the others sleep 10 ms when they find it busy, which
// a server taking several writers at once does not; here the waits for the link overlap and the
// database's own work does not.
class DelayedDatabase : public Database {
public:
    DelayedDatabase(Database& real, std::chrono::microseconds delay) : m_real(real), m_delay(delay) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        trip(QStringLiteral("login"));
        const std::lock_guard turn(m_server);
        return std::make_unique<Delayed>(m_real.open(connectionString, options), *this);
    }
    // The calls before the first INSERT since the last clear.
    QStringList beforeFirstRow() const {
        const std::lock_guard lock(m_lock);
        return m_beforeFirstRow;
    }
    void clear() {
        const std::lock_guard lock(m_lock);
        m_beforeFirstRow.clear();
        m_rowsSeen = false;
    }

private:
    void trip(const QString& what) {
        {
            const std::lock_guard lock(m_lock);
            if (!m_rowsSeen && what.startsWith(QLatin1String("INSERT")))
                m_rowsSeen = true;
            if (!m_rowsSeen)
                m_beforeFirstRow << what;
        }
        std::this_thread::sleep_for(m_delay);
    }

    class Delayed : public ForwardingConnection {
    public:
        Delayed(std::unique_ptr<Connection> real, DelayedDatabase& db) : ForwardingConnection(std::move(real)), m_db(db) {}
        void execute(const QString& statement) override {
            m_db.trip(statement.left(40));
            const std::lock_guard turn(m_db.m_server);
            ForwardingConnection::execute(statement);
        }
        int columnCount(const QString& query) override {
            m_db.trip(QStringLiteral("column count: ") + query);
            const std::lock_guard turn(m_db.m_server);
            return ForwardingConnection::columnCount(query);
        }
        std::vector<ColumnDescription> describeColumns(const QString& query) override {
            m_db.trip(QStringLiteral("columns: ") + query);
            const std::lock_guard turn(m_db.m_server);
            return ForwardingConnection::describeColumns(query);
        }
        TextStorage textStorage() override {
            m_db.trip(QStringLiteral("text storage"));
            const std::lock_guard turn(m_db.m_server);
            return ForwardingConnection::textStorage();
        }
        std::unique_ptr<CatalogCursor> tables() override {
            m_db.trip(QStringLiteral("catalogue"));
            const std::lock_guard turn(m_db.m_server);
            return ForwardingConnection::tables();
        }
        void close() override {
            const std::lock_guard turn(m_db.m_server);
            ForwardingConnection::close();
        }

    private:
        DelayedDatabase& m_db;
    };
    Database& m_real;
    std::chrono::microseconds m_delay;
    mutable std::mutex m_lock;
    std::mutex m_server; // the real database's turn
    QStringList m_beforeFirstRow;
    bool m_rowsSeen = false;
};

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
Figures ImportList(Database& real, const QStringList& list, const QString& database, bool fast,
                   const QString& append = {}, int filesAtOnce = 1) {
    DatabaseThread threaded(real);
    SilentUser user;
    PathList files(list);
    StringTableList tables;
    if (!append.isEmpty()) {
        tables.append(append);
        tables.select(0);
    }
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    options.fastLoad = fast;
    options.filesAtOnce = filesAtOnce;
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

Figures ImportOnce(Database& real, const QString& file, const QString& database, bool fast,
                   const QString& append = {}) {
    return ImportList(real, {file}, database, fast, append);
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

// The folder of whole-process rounds on the embedded default: the generated file (and a shorter
// one for one row per statement), a home folder of their own and the database's path, gone with it.
struct CommandFiles {
    CommandFiles(const QString& folder, qint64 rows, qint64 perRowRows = 0)
        : dir(folder + QStringLiteral("/fastload-bench-XXXXXX")) {
        Require(dir.isValid(), "the temporary folder");
        file = dir.filePath(QStringLiteral("rows.csv"));
        GenerateFile(file, rows);
        if (perRowRows > 0) {
            perRowFile = dir.filePath(QStringLiteral("first-rows.csv"));
            GenerateFile(perRowFile, perRowRows);
        }
        home = dir.filePath(QStringLiteral("home"));
        database = dir.filePath(QStringLiteral("embedded.db"));
    }
    // quenlow-import once over `path`, the database removed after it.
    double once(const QString& path, bool fast, const QStringList& more = {}) const {
        const double seconds = CommandOnce(home, path, database, fast, more);
        RemoveDatabase(database);
        return seconds;
    }

    QTemporaryDir dir;
    QString file;
    QString perRowFile;
    QString home;
    QString database;
};

int Embedded(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 1000000;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("/var/tmp");
    const qint64 perRowRows = argc > 4 ? std::min(rows, std::max(1LL, std::atoll(argv[4]))) : rows;
    const CommandFiles files(folder, rows, perRowRows);
    const QTemporaryDir& dir = files.dir;
    const QString& file = files.file;
    const QString& perRowFile = files.perRowFile;
    const QString& home = files.home;
    const QString& database = files.database;

    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    // Side by side, alternating, so that the machine's other work weighs on both alike.
    QList<double> fastSeconds;
    QList<double> shellSeconds;
    for (int round = 0; round < rounds; ++round) {
        fastSeconds << CommandOnce(home, file, database, true);
        RemoveDatabase(database);
        // The shell's own import into a table of the same shape: three TEXT columns, the header
        // skipped.
        QElapsedTimer timer;
        timer.start();
        Shell(database, {QStringLiteral("CREATE TABLE NewTable1(a TEXT, b TEXT, c TEXT);"),
                         QStringLiteral(".import --csv --skip 1 ") + file + QStringLiteral(" NewTable1")});
        shellSeconds << timer.nsecsElapsed() / 1e9;
        RemoveDatabase(database);
    }
    const double fast = Median(fastSeconds);
    const double shell = Median(shellSeconds);
    const double perRow = CommandOnce(home, perRowFile, database, false);
    RemoveDatabase(database);

    std::printf("file                      %lld rows, 3 columns (%.1f MB), database in %s, %d rounds\n", rows,
                QFile(file).size() / 1e6, qPrintable(dir.path()), rounds);
    std::printf("sqlite3 .import           %10.2f s (median) %12.0f rows/s\n", shell, rows / shell);
    std::printf("quenlow-import --fast     %10.2f s (median) %12.0f rows/s  %.2f of .import (target >= 0.90)\n",
                fast, rows / fast, shell / fast);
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
    const CommandFiles files(folder, rows);
    QList<double> plain;
    QList<double> typed;
    for (int round = 0; round < rounds; ++round) {
        plain << files.once(files.file, true, {QStringLiteral("--no-detect-types")});
        typed << files.once(files.file, true, {QStringLiteral("--detect-types")});
    }
    const double p = Median(plain);
    const double t = Median(typed);
    std::printf("file                          %lld rows, 3 columns (%.1f MB), database in %s, %d rounds\n", rows,
                QFile(files.file).size() / 1e6, qPrintable(files.dir.path()), rounds);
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
    const CommandFiles files(folder, rows, perRowRows);
    const auto median = Median;
    QList<double> fast, fastLedger, row, rowLedger;
    for (int round = 0; round < rounds; ++round) {
        fast << files.once(files.file, true, {QStringLiteral("--no-ledger")});
        fastLedger << files.once(files.file, true, {QStringLiteral("--ledger")});
        row << files.once(files.perRowFile, false, {QStringLiteral("--no-ledger")});
        rowLedger << files.once(files.perRowFile, false, {QStringLiteral("--ledger")});
    }
    std::printf("files                       %lld rows (fast), %lld rows (per row), database in %s, %d rounds\n", rows,
                perRowRows, qPrintable(files.dir.path()), rounds);
    std::printf("--fast                      %8.2f s (median) %10.0f rows/s\n", median(fast), rows / median(fast));
    std::printf("--fast --ledger             %8.2f s (median) %10.0f rows/s  %.2f of without (target >= 0.90)\n",
                median(fastLedger), rows / median(fastLedger), median(fast) / median(fastLedger));
    std::printf("per row                     %8.2f s (median) %10.0f rows/s\n", median(row), perRowRows / median(row));
    std::printf("per row --ledger            %8.2f s (median) %10.0f rows/s  %.2f of without\n", median(rowLedger),
                perRowRows / median(rowLedger), median(row) / median(rowLedger));
    return 0;
}

// A bare client behind the same link: after its login and its table, the file's rows as
// INSERT statements of 1,000 rows each, written straight from the values, one call each.
double BareClientOnce(Database& delayed, const QString& database, qint64 rows) {
    std::unique_ptr<Connection> connection =
        delayed.open(QStringLiteral("DRIVER={SQL Server};SERVER=localhost;UID=loader;DATABASE=") + database, {});
    connection->execute(QStringLiteral("CREATE TABLE [T]([a] TEXT, [b] TEXT, [c] TEXT);"));
    QElapsedTimer timer;
    timer.start();
    QString statement;
    for (qint64 r = 1; r <= rows;) {
        statement = QStringLiteral("INSERT INTO [T] VALUES");
        for (int k = 0; k < 1000 && r <= rows; ++k, ++r) {
            if (k > 0)
                statement += u',';
            statement += QStringLiteral("('%1','Lisbon','O''Brien %2')").arg(r).arg(r % 977);
        }
        statement += u';';
        connection->execute(statement);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    connection->close();
    return seconds;
}

int Network(int argc, char* argv[]) {
    const qint64 rows = argc > 2 ? std::max(1LL, std::atoll(argv[2])) : 10000;
    const double delayMs = argc > 3 ? std::atof(argv[3]) : 1.0;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("/dev/shm");
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    const QString file = dir.filePath(QStringLiteral("rows.csv"));
    GenerateFile(file, rows);
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    OdbcDatabase odbc;
    DelayedDatabase delayed(odbc, std::chrono::microseconds(qint64(delayMs * 1000)));
    const QString database = dir.filePath(QStringLiteral("target.db"));
    // One row per statement costs a round trip a row: on the first rows only, at most 5,000.
    const qint64 perRowRows = std::min<qint64>(rows, 5000);
    const QString perRowFile = dir.filePath(QStringLiteral("first-rows.csv"));
    GenerateFile(perRowFile, perRowRows);
    const Figures perRow = ImportOnce(delayed, perRowFile, database, false);
    RemoveDatabase(database);
    Require(perRow.sent == perRowRows, "every row");
    // Side by side, alternating, so that the machine's other work weighs on both alike.
    QList<double> fastSeconds;
    QList<double> bareSeconds;
    QStringList trips;
    for (int round = 0; round < rounds; ++round) {
        delayed.clear();
        const Figures fast = ImportOnce(delayed, file, database, true);
        trips = delayed.beforeFirstRow();
        RemoveDatabase(database);
        Require(fast.sent == rows, "every row");
        fastSeconds << fast.seconds;
        bareSeconds << BareClientOnce(delayed, database, rows);
        RemoveDatabase(database);
    }
    const double fast = Median(fastSeconds);
    const double bare = Median(bareSeconds);
    std::printf("file                  %lld rows, every call %.1f ms late, %d rounds\n", rows, delayMs, rounds);
    std::printf("one row per statement %9.2f s %12.0f rows/s  (%lld rows)\n", perRow.seconds,
                perRowRows / perRow.seconds, static_cast<long long>(perRowRows));
    std::printf("bare client, 1,000-row INSERTs after its login %9.3f s (median) %12.0f rows/s\n", bare,
                rows / bare);
    std::printf(
        "fast load, the whole run  %9.3f s (median) %12.0f rows/s  %.2f of the bare client (target >= "
        "0.90 at 200,000 rows, 0.85 at 50,000); %.0fx one row per statement\n",
        fast, rows / fast, bare / fast, (rows / fast) / (perRowRows / perRow.seconds));
    std::printf("round trips before the first row: %lld\n", static_cast<long long>(trips.size()));
    for (const QString& trip : trips)
        std::printf("    %s\n", qPrintable(trip));
    return 0;
}

int Parallel(int argc, char* argv[]) {
    const int fileCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const qint64 rows = argc > 3 ? std::max(1LL, std::atoll(argv[3])) : 25000;
    const double delayMs = argc > 4 ? std::atof(argv[4]) : 1.0;
    const int atOnce = argc > 5 ? std::clamp(std::atoi(argv[5]), 1, ImportOptions::kMaxFilesAtOnce) : 4;
    const QString folder = argc > 6 ? QString::fromLocal8Bit(argv[6]) : QStringLiteral("/dev/shm");
    const int rounds = argc > 7 ? std::max(1, std::atoi(argv[7])) : 3;
    QTemporaryDir dir(folder + QStringLiteral("/fastload-bench-XXXXXX"));
    Require(dir.isValid(), "the temporary folder");
    // One row per statement costs a round trip a row: on the first rows of each file only.
    const qint64 perRowRows = std::min<qint64>(rows, 1000);
    QStringList files;
    QStringList perRowFiles;
    for (int i = 1; i <= fileCount; ++i) {
        files << dir.filePath(QStringLiteral("rows-%1.csv").arg(i));
        GenerateFile(files.last(), rows);
        perRowFiles << dir.filePath(QStringLiteral("first-rows-%1.csv").arg(i));
        GenerateFile(perRowFiles.last(), perRowRows);
    }
    OdbcDatabase odbc;
    DelayedDatabase delayed(odbc, std::chrono::microseconds(qint64(delayMs * 1000)));
    const QString database = dir.filePath(QStringLiteral("target.db"));
    // Alternating, so that the machine's other work weighs on both alike.
    const auto timed = [&](const QStringList& list, qint64 each, bool fast, int filesAtOnce) {
        const Figures figures = ImportList(delayed, list, database, fast, {}, filesAtOnce);
        RemoveDatabase(database);
        Require(figures.sent == each * list.size(), "every row");
        return figures.seconds;
    };
    QList<double> oneFast, manyFast, onePerRow, manyPerRow;
    for (int round = 0; round < rounds; ++round) {
        onePerRow << timed(perRowFiles, perRowRows, false, 1);
        manyPerRow << timed(perRowFiles, perRowRows, false, atOnce);
        oneFast << timed(files, rows, true, 1);
        manyFast << timed(files, rows, true, atOnce);
    }
    std::printf("files                 %d, every call %.1f ms late, %d rounds (medians)\n", fileCount, delayMs,
                rounds);
    const auto line = [&](const char* what, qint64 each, const QList<double>& one, const QList<double>& many) {
        const double total = double(each) * fileCount;
        std::printf("%s, %lld rows a file: one file at a time %.3f s (%.0f rows/s), %d at a time %.3f s "
                    "(%.0f rows/s): %.2fx\n",
                    what, static_cast<long long>(each), Median(one), total / Median(one), atOnce, Median(many),
                    total / Median(many), Median(one) / Median(many));
    };
    line("one row per statement", perRowRows, onePerRow, manyPerRow);
    line("fast load", rows, oneFast, manyFast);
    std::printf("target: %d at a time >= 3x one at a time where the link is the limit\n", atOnce);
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
    if (mode == "parallel")
        return Parallel(argc, argv);
    if (mode == "refused")
        return Refused(argc, argv);
    std::fprintf(stderr, "usage: fastload_bench embedded|types|ledger|network|parallel|refused [...]\n");
    return 2;
}
