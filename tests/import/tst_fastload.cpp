// Fast load against the one-row-per-statement load: the same files into the same table shape, on
// a real SQLite database behind the driver name "SQL Server" through the ODBC stack, must leave
// the same rows and report the same refused lines with the same descriptions, in the same order.
// The table's constraints make SQLite itself refuse chosen rows.

#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseThread.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "support/RecordingDatabase.h"
#include "support/ScriptedUserPort.h"
#include "support/RefusingTable.h"
#include "support/SqliteFile.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <sqlite3.h>

using namespace quenlow;
using quenlow::test::RecordingDatabase;
using quenlow::test::ScriptedUserPort;

namespace {

using Rows = QList<QStringList>;

using test::SqliteExec;

// The table's rows, sorted, read through SQLite's own library.
Rows SortedRows(const QString& path, const QString& table) {
    Rows rows = test::SqliteQuery(path, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
    std::sort(rows.begin(), rows.end());
    return rows;
}

using test::RefusingFile;
const QString kTable = test::kRefusingTable;
const QString kCreate = test::kCreateRefusingTable;

// What one load of the files did, as the user and the report see it.
struct Load {
    // On a tmpfs where there is one: one row per statement on a disk waits for the disk at every row.
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QStringLiteral("/dev/shm/quenlow-fastload-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/quenlow-fastload-XXXXXX")};
    OdbcDatabase odbc;
    RecordingDatabase database{odbc};
    ScriptedUserPort user;
    RunOutcome outcome;
    RunReport report;
    QByteArray rejectedBytes;
    // Presses Stop on the load in progress.
    std::function<void()> stopRun;

    QString databasePath() const { return dir.filePath(QStringLiteral("target.db")); }
    // The texts with the load's own folder written <dir>, so two loads compare.
    QString plain(QString text) const { return text.replace(dir.path(), QStringLiteral("<dir>")); }
    QStringList errorReports() const {
        QStringList texts;
        for (const auto& shown : user.errorReports())
            texts << plain(shown.text);
        return texts;
    }
    QList<RejectedRow> rejected() const {
        QList<RejectedRow> rows;
        for (const FileReport& file : report.files)
            for (const RejectedRow& row : file.rowsRejected)
                rows << RejectedRow{row.line, plain(row.reason)};
        return rows;
    }
};

// Loads `files` (name, content) into the appended table, fast or one row at a time; `front` stands
// in front of the real database when given.
void RunLoad(Load& load, const QList<QPair<QString, QByteArray>>& files, bool fast,
             const std::function<Database&(Database&)>& front = {}) {
    SqliteExec(load.databasePath(), kCreate);
    PathList paths;
    for (const auto& [name, content] : files) {
        QFile f(load.dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
        paths.paths << f.fileName();
    }
    StringTableList tables;
    tables.append(kTable);
    tables.select(0);
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    options.tableMode = TableMode::AppendExisting;
    options.skipFirstLine = true;
    options.fastLoad = fast;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("sa");
    settings.password = QStringLiteral("secret");
    settings.database = load.databasePath();
    RunReportCollector collector(load.dir.filePath(QStringLiteral("reports")));
    Database& database = front ? front(load.database) : load.database;
    ImportRun run(ImportContext{database,
                                load.user,
                                paths,
                                tables,
                                busy,
                                [&] {
                                    ImportOptions current = options;
                                    current.appendTable = tables.selected();
                                    return current;
                                },
                                [&] { return settings; },
                                {}},
                  RunSettings{&collector, false, false});
    load.stopRun = [&run] { run.requestStop(); };
    load.outcome = run.run();
    load.stopRun = nullptr;
    load.report = collector.report();
    for (const FileReport& file : load.report.files) {
        QFile rejected(file.rejectedFile);
        if (!file.rejectedFile.isEmpty() && rejected.open(QIODevice::ReadOnly))
            load.rejectedBytes += rejected.readAll();
    }
}

QList<int> Lines(int first, int last) {
    QList<int> lines;
    for (int line = first; line <= last; ++line)
        lines << line;
    return lines;
}

using Files = QList<QPair<QString, QByteArray>>;

} // namespace

class TestFastLoad : public QObject {
    Q_OBJECT

private slots:
    void sameResultAsOneRowPerStatement_data();
    void sameResultAsOneRowPerStatement();
    void statementsStayWithinTheLimits();
    void codePageAndDatabaseRefusalsInFileOrder();
    void lostAnswerLeavesTheBatchInDoubt_data();
    void lostAnswerLeavesTheBatchInDoubt();
    void journalKeepsUpWithEveryStatement();
    void sameOutcomesWhileTheNextBatchIsWritten();
};

// Refused rows at every place of a batch; a batch is at most 1,000 rows, and after a refused batch
// the next ones are smaller for a while, so later positions move: each case is checked against the
// one-row load whatever the batches were.
void TestFastLoad::sameResultAsOneRowPerStatement_data() {
    QTest::addColumn<Files>("files");

    QTest::newRow("clean file of several batches") << Files{{"a.csv", RefusingFile(2500, {}, 4)}};
    QTest::newRow("first row of a batch") << Files{{"a.csv", RefusingFile(1500, {2, 1002}, 4)}};
    QTest::newRow("middle of a batch") << Files{{"a.csv", RefusingFile(1500, {500}, 4)}};
    QTest::newRow("last row of a batch") << Files{{"a.csv", RefusingFile(1500, {1001}, 4)}};
    QTest::newRow("two in one batch, side by side and apart")
        << Files{{"a.csv", RefusingFile(1200, {300, 301, 777}, 4)}};
    QTest::newRow("refusals spread over many batches")
        << Files{{"a.csv", RefusingFile(3000, {2, 3, 999, 1000, 1001, 1002, 1500, 2048, 2999, 3001}, 4)}};
    QTest::newRow("every row refused") << Files{{"a.csv", RefusingFile(40, Lines(2, 41), 4)}};
    QTest::newRow("a batch of one, refused") << Files{{"a.csv", RefusingFile(1, {2}, 4)}};
    QTest::newRow("a batch of one, stored") << Files{{"a.csv", RefusingFile(1, {}, 4)}};
    QTest::newRow("file shorter than a batch") << Files{{"a.csv", RefusingFile(10, {3, 7, 11}, 4)}};
    // Rows of 3,000 characters: a statement holds about 80 of them, not 1,000.
    QTest::newRow("long lines cut batches by length")
        << Files{{"a.csv", RefusingFile(300, {50, 83, 84, 299}, 3000)}};
    // A line longer than a whole statement may be goes alone, as the one-row load sends it.
    QTest::newRow("a line longer than the statement limit")
        << Files{{"a.csv", RefusingFile(5, {3}, 300000)}, {"b.csv", RefusingFile(4, {5}, 4)}};
    // Skipped, cut and padded lines are settled before a row joins a batch; a padded row has an
    // empty v, which the table refuses. The same value twice within one batch: the second is
    // refused, as it is one row at a time.
    QTest::newRow("skipped, cut, padded and repeated lines") << Files{{"a.csv", "k,v,u\n"
                                                                                "a,v,u1\n"
                                                                                "\n"
                                                                                "lonely line\n"
                                                                                "b,v,u2,extra,more\n"
                                                                                "c,v\n"
                                                                                "d,v,twin\n"
                                                                                "e,v,twin\n"
                                                                                "f,bad,u3\n"
                                                                                "O'Brien,\"quoted\",u4\n"
                                                                                "g,v,u5"},
                                                                      {"b.csv", RefusingFile(20, {2, 21}, 4)}};
}

void TestFastLoad::sameResultAsOneRowPerStatement() {
    QFETCH(Files, files);

    Load perRow;
    RunLoad(perRow, files, false);
    Load fast;
    RunLoad(fast, files, true);

    QCOMPARE(SortedRows(fast.databasePath(), kTable), SortedRows(perRow.databasePath(), kTable));
    QCOMPARE(fast.errorReports(), perRow.errorReports());
    QCOMPARE(fast.rejected(), perRow.rejected());
    QCOMPARE(fast.rejectedBytes, perRow.rejectedBytes);
    QCOMPARE(fast.outcome.rowsSent(), perRow.outcome.rowsSent());
    QCOMPARE(fast.outcome.rowsRefused(), perRow.outcome.rowsRefused());
    QCOMPARE(fast.outcome.rowsInDoubt(), qint64(0));
    QCOMPARE(fast.user.messageTexts().last(), perRow.user.messageTexts().last());
    for (const FileReport& file : fast.report.files)
        QCOMPARE(file.fastLoad, std::optional<bool>(true));
    for (const FileReport& file : perRow.report.files)
        QCOMPARE(file.fastLoad, std::nullopt);
}

// The statements themselves: a batch of 1,000 rows at most, within the statement's length, and a
// re-sent piece is a part of the refused statement, in order; a single row goes as the one-row
// load writes it.
void TestFastLoad::statementsStayWithinTheLimits() {
    Load fast;
    RunLoad(fast, {{"a.csv", RefusingFile(2100, {1500}, 4)}, {"b.csv", RefusingFile(400, {}, 1200, "w")}}, true);
    QStringList inserts = fast.database.statements().filter(QStringLiteral("INSERT INTO"));
    qsizetype longest = 0;
    QList<qsizetype> rowsPer;
    for (const QString& statement : std::as_const(inserts)) {
        longest = std::max(longest, statement.size());
        rowsPer << statement.count(QStringLiteral("),(")) + 1;
    }
    QVERIFY2(longest <= 250000, qPrintable(QString::number(longest)));
    QCOMPARE(*std::max_element(rowsPer.begin(), rowsPer.end()), qsizetype(1000));
    // File a: 1,000 clean, then 1,000 refused and halved down to the refused line 1500 (row 1499),
    // then what is left in smaller batches.
    QCOMPARE(rowsPer.mid(0, 5), (QList<qsizetype>{1000, 1000, 500, 250, 250}));
    QVERIFY(inserts.contains(QStringLiteral("INSERT INTO [Target] VALUES('k1500','bad','u1500');")));
    QCOMPARE(fast.outcome.rowsRefused(), qint64(1));
    QCOMPARE(fast.outcome.rowsSent(), qint64(2100 - 1 + 400));
    // File b: rows of about 1,220 characters, so about 200 to a statement of 250,000.
    QCOMPARE(SortedRows(fast.databasePath(), kTable).size(), qsizetype(1 + 2099 + 400));
    QVERIFY(std::any_of(rowsPer.begin(), rowsPer.end(), [](qsizetype n) { return n > 150 && n < 250; }));
}

// Stands in for a SQL Server whose database keeps code-page text (none runs here): the rows go to
// the real SQLite file, while the connection answers that text columns keep code page 1252 only.
class CodePageServer : public Database {
public:
    explicit CodePageServer(Database& real) : m_real(real) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Link>(m_real.open(connectionString, options));
    }

private:
    class Link : public ForwardingConnection {
    public:
        using ForwardingConnection::ForwardingConnection;
        std::vector<ColumnDescription> describeColumns(const QString& query) override {
            std::vector<ColumnDescription> columns = ForwardingConnection::describeColumns(query);
            for (ColumnDescription& column : columns)
                column.codePageText = true;
            return columns;
        }
        TextStorage textStorage() override { return TextStorage{false, 1252}; }
    };
    Database& m_real;
};

// Rows the run keeps back itself (a character code page 1252 lacks) among rows the database
// refuses, in one batch: every report comes in the file's order, as one row at a time.
void TestFastLoad::codePageAndDatabaseRefusalsInFileOrder() {
    const Files files{{"a.csv", "k,v,u\n"
                                "a,v,u1\n"
                                "b,bad,u2\n"
                                "c,\xce\xa9,u3\n" // Omega
                                "d,v,u4\n"
                                "e,bad,u5\n"
                                "f,v,\xe2\x88\x91\n" // n-ary sum
                                "g,v,taken\n"
                                "h,v,u8\n"}};
    const auto front = [](std::unique_ptr<CodePageServer>& server) {
        return [&server](Database& real) -> Database& {
            server = std::make_unique<CodePageServer>(real);
            return *server;
        };
    };
    std::unique_ptr<CodePageServer> perRowServer, fastServer;
    Load perRow;
    RunLoad(perRow, files, false, front(perRowServer));
    Load fast;
    RunLoad(fast, files, true, front(fastServer));

    QCOMPARE(perRow.rejected().size(), 5);
    QCOMPARE(fast.errorReports(), perRow.errorReports());
    QCOMPARE(fast.rejected(), perRow.rejected());
    QCOMPARE(fast.rejectedBytes, perRow.rejectedBytes);
    QCOMPARE(SortedRows(fast.databasePath(), kTable), SortedRows(perRow.databasePath(), kTable));
}

// A stand-in for a server link that breaks, a server that fills up, a statement that runs out of
// time or is cancelled, or a user who presses Stop, at a chosen statement: the rows go to the real
// SQLite file otherwise. None of these can be made to happen on cue here. A statement is run when
// its answer is asked for, as through the database thread, but at a moment the test knows: the
// rows of the next statement are gathered by then.
class BreakingDatabase : public Database {
public:
    // From statement `failAt` on, `failures` statements fail with `failure` (none: they run); at
    // statement `failAt`, `stop` is called first when given.
    BreakingDatabase(Database& real, std::optional<DatabaseError> failure, int failAt, int failures = 1 << 30,
                     std::function<void()> stop = {})
        : m_real(real), m_failure(std::move(failure)), m_failAt(failAt), m_failures(failures),
          m_stop(std::move(stop)) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Breaking>(*this, m_real.open(connectionString, options));
    }
    int executed = 0;

private:
    class Breaking : public ForwardingConnection {
    public:
        Breaking(BreakingDatabase& db, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_db(db) {}
        void execute(const QString& statement) override {
            const int at = ++m_db.executed;
            if (at == m_db.m_failAt && m_db.m_stop)
                m_db.m_stop();
            if (at >= m_db.m_failAt && at < m_db.m_failAt + m_db.m_failures && m_db.m_failure)
                throw *m_db.m_failure;
            ForwardingConnection::execute(statement);
        }
        std::unique_ptr<PendingStatement> send(const QString& statement) override {
            class Later : public PendingStatement {
            public:
                Later(Breaking& link, QString statement) : m_link(link), m_statement(std::move(statement)) {}
                void answer() override { m_link.execute(m_statement); }

            private:
                Breaking& m_link;
                QString m_statement;
            };
            return std::make_unique<Later>(*this, statement);
        }

    private:
        BreakingDatabase& m_db;
    };
    Database& m_real;
    std::optional<DatabaseError> m_failure;
    int m_failAt;
    int m_failures;
    std::function<void()> m_stop;
};

namespace {

// What became of a file's rows, and how the run said it.
struct Settled {
    qint64 sent = 0;
    qint64 inDoubt = 0;
    qint64 refused = 0;
    qint64 notSent = 0;
    FileStop stop = FileStop::None;
    int errorReports = 0;
    int statements = 0; // INSERT statements that reached the database
};

} // namespace

Q_DECLARE_METATYPE(Settled)
Q_DECLARE_METATYPE(std::optional<quenlow::DatabaseError>)

namespace {

const DatabaseError kLinkLost(QStringLiteral("[FreeTDS][SQL Server]Communication link failure"),
                              QStringLiteral("08S01"), 20006);
const DatabaseError
    kLogFull(QStringLiteral("[FreeTDS][SQL Server]The transaction log for database 'Sales' is full."),
             QStringLiteral("42000"), 9002);
const DatabaseError kTimeLimit(QStringLiteral("[FreeTDS][SQL Server]Query timeout expired"),
                               QStringLiteral("HYT00"));
const DatabaseError kCancelled(QStringLiteral("[FreeTDS][SQL Server]Operation canceled"),
                               QStringLiteral("HY008"));

} // namespace

void TestFastLoad::lostAnswerLeavesTheBatchInDoubt_data() {
    QTest::addColumn<std::optional<DatabaseError>>("failure");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<Settled>("expected");

    // The file: 3,500 rows, statements of 1,000; the second statement is the one that fails, and
    // its answer is taken when the third's rows are gathered.
    // The link is gone: nothing more goes out, the gathered rows and the rest of the file are not sent.
    QTest::newRow("link failure") << std::optional(kLinkLost) << 1 << false
                                  << Settled{1000, 1000, 0, 1500, FileStop::ConnectionLost, 1, 2};
    // The database answered: it stored none of the statement; its first row carries the report.
    QTest::newRow("transaction log full")
        << std::optional(kLogFull) << 1 << false << Settled{1000, 0, 1, 2499, FileStop::StorageFull, 1, 2};
    // No answer, but the link stands: the statement's rows are in doubt, never sent again in
    // halves, with one report for the statement; the next statements go on.
    QTest::newRow("time limit (HYT00)")
        << std::optional(kTimeLimit) << 1 << false << Settled{2500, 1000, 0, 0, FileStop::None, 1, 4};
    QTest::newRow("cancelled (HY008)")
        << std::optional(kCancelled) << 1 << false << Settled{2500, 1000, 0, 0, FileStop::None, 1, 4};
    QTest::newRow("time limit, twice")
        << std::optional(kTimeLimit) << 2 << false << Settled{1500, 2000, 0, 0, FileStop::None, 2, 4};
    // Stop while the second statement runs: its cancel fails it, or it is stored before the cancel
    // arrives. Either way nothing more goes out: the rows gathered meanwhile are not sent, the rest
    // of the file is not read, and the stop needs no error report.
    QTest::newRow("stop, statement cancelled")
        << std::optional(kCancelled) << 1 << true << Settled{1000, 1000, 0, 1000, FileStop::RunStopped, 0, 2};
    QTest::newRow("stop, statement stored") << std::optional<DatabaseError>() << 1 << true
                                            << Settled{2000, 0, 0, 1000, FileStop::RunStopped, 0, 2};
}

// No row is counted twice or stored twice, and every row of the failed statement is named by its
// line: in doubt, refused, or not sent.
void TestFastLoad::lostAnswerLeavesTheBatchInDoubt() {
    QFETCH(std::optional<DatabaseError>, failure);
    QFETCH(int, failures);
    QFETCH(bool, stop);
    QFETCH(Settled, expected);

    Load fast;
    std::unique_ptr<BreakingDatabase> breaking;
    // The column probe is no execute: the executes are the statements.
    RunLoad(fast, {{"a.csv", RefusingFile(3500, {}, 4)}}, true, [&](Database& real) -> Database& {
        breaking = std::make_unique<BreakingDatabase>(real, failure, 2, failures,
                                                      stop ? std::function<void()>([&] { fast.stopRun(); })
                                                           : std::function<void()>());
        return *breaking;
    });

    QCOMPARE(fast.outcome.files.size(), 1);
    const FileOutcome& file = fast.outcome.files.first();
    QCOMPARE(file.rowsSent, expected.sent);
    QCOMPARE(file.rowsInDoubt, expected.inDoubt);
    QCOMPARE(file.rowsRefused, expected.refused);
    QCOMPARE(file.rowsNotSent, expected.notSent);
    QCOMPARE(file.stop, expected.stop);
    QCOMPARE(fast.errorReports().size(), expected.errorReports);
    if (failure && expected.errorReports > 0)
        QVERIFY2(fast.errorReports().first().startsWith(failure->description()),
                 qPrintable(fast.errorReports().first()));
    QCOMPARE(breaking->executed, expected.statements);
    // The stand-in stored nothing of a failed statement: only the rows told sent are in the table.
    QCOMPARE(SortedRows(fast.databasePath(), kTable).size(), qsizetype(1 + expected.sent));
    if (expected.stop == FileStop::ConnectionLost || expected.stop == FileStop::StorageFull)
        QCOMPARE(file.stopLine, qint64(1002)); // the first row of the failed statement
    if (stop)
        QCOMPARE(fast.outcome.end, RunOutcome::End::Stopped);
    else
        QCOMPARE(file.rowsSent + file.rowsInDoubt + file.rowsRefused + file.rowsNotSent, qint64(3500));
    if (expected.refused > 0)
        QCOMPARE(fast.rejected(), (QList<RejectedRow>{{1002, fast.rejected().value(0).reason}}));
    else
        QVERIFY(fast.rejected().isEmpty());
    // The report names every row in doubt by its line: those of the failed statements.
    QCOMPARE(fast.report.files.size(), 1);
    const QList<qint64> inDoubt = fast.report.files.first().inDoubt.toList();
    QCOMPARE(inDoubt.size(), expected.inDoubt);
    if (!inDoubt.isEmpty())
        QCOMPARE(inDoubt.first(), qint64(1002));
}

// Looks, as each statement goes out, at the journal of the run in progress: the record that
// survives the program must name every row an earlier statement stored.
class JournalWatchingDatabase : public Database {
public:
    JournalWatchingDatabase(Database& real, QString reports) : m_real(real), m_reports(std::move(reports)) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Watching>(*this, m_real.open(connectionString, options));
    }
    // For each INSERT: the rows of the statements before it, and the rows the journal named as
    // stored when it went out.
    QList<QPair<qsizetype, qsizetype>> seen;

private:
    class Watching : public ForwardingConnection {
    public:
        Watching(JournalWatchingDatabase& db, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_db(db) {}
        void execute(const QString& statement) override {
            if (!statement.startsWith(QStringLiteral("INSERT")))
                return ForwardingConnection::execute(statement);
            qsizetype lines = 0;
            for (const QFileInfo& info : QDir(m_db.m_reports).entryInfoList({QStringLiteral("*.journal")})) {
                QFile journal(info.filePath());
                if (journal.open(QIODevice::ReadOnly))
                    lines += journal.readAll().count("\nS ");
            }
            m_db.seen.append({m_rowsBefore, lines});
            ForwardingConnection::execute(statement);
            m_rowsBefore += statement.count(QStringLiteral("),(")) + 1;
        }

    private:
        JournalWatchingDatabase& m_db;
        qsizetype m_rowsBefore = 0;
    };
    Database& m_real;
    QString m_reports;
};

// The journal learns the rows of a statement of many rows in one write, and still before the next
// statement goes out: every row stored so far.
void TestFastLoad::journalKeepsUpWithEveryStatement() {
    Load fast;
    std::unique_ptr<JournalWatchingDatabase> watching;
    RunLoad(fast, {{"a.csv", RefusingFile(3500, {}, 4)}}, true, [&](Database& real) -> Database& {
        watching =
            std::make_unique<JournalWatchingDatabase>(real, fast.dir.filePath(QStringLiteral("reports")));
        return *watching;
    });
    QVERIFY2(fast.errorReports().isEmpty(), qPrintable(fast.errorReports().join(u'\n')));
    QCOMPARE(fast.outcome.rowsSent(), qint64(3500));
    QCOMPARE(watching->seen.size(), 4);
    for (const auto& [rowsBefore, rowsInJournal] : std::as_const(watching->seen))
        QCOMPARE(rowsInJournal, rowsBefore);
}

// Through the database thread, as the window and quenlow-import load, a statement runs while the
// next batch is read and written: refused rows are still found one by one before any later row
// goes out, and a link lost under a batch leaves that batch alone in doubt, the rows gathered
// meanwhile not sent.
void TestFastLoad::sameOutcomesWhileTheNextBatchIsWritten() {
    const Files files{{"a.csv", RefusingFile(3000, {2, 3, 999, 1000, 1001, 1002, 1500, 2048, 2999, 3001}, 4)},
                      {"b.csv", RefusingFile(300, {50, 83, 84, 299}, 3000)}};
    Load perRow;
    RunLoad(perRow, files, false);
    Load fast;
    std::unique_ptr<DatabaseThread> threaded;
    RunLoad(fast, files, true, [&](Database& real) -> Database& {
        threaded = std::make_unique<DatabaseThread>(real);
        return *threaded;
    });
    QCOMPARE(SortedRows(fast.databasePath(), kTable), SortedRows(perRow.databasePath(), kTable));
    QCOMPARE(fast.errorReports(), perRow.errorReports());
    QCOMPARE(fast.rejected(), perRow.rejected());
    QCOMPARE(fast.rejectedBytes, perRow.rejectedBytes);
    QCOMPARE(fast.outcome.rowsSent(), perRow.outcome.rowsSent());
    QCOMPARE(fast.outcome.rowsInDoubt(), qint64(0));

    Load broken;
    std::unique_ptr<BreakingDatabase> breaking;
    RunLoad(broken, {{"a.csv", RefusingFile(2500, {}, 4)}}, true, [&](Database& real) -> Database& {
        breaking = std::make_unique<BreakingDatabase>(real, kLinkLost, 2);
        threaded = std::make_unique<DatabaseThread>(*breaking);
        return *threaded;
    });
    const FileOutcome& file = broken.outcome.files.value(0);
    QCOMPARE(file.rowsSent, qint64(1000));
    QCOMPARE(file.rowsInDoubt, qint64(1000));
    QCOMPARE(file.rowsNotSent, qint64(500));
    QCOMPARE(file.stop, FileStop::ConnectionLost);
    QCOMPARE(file.stopLine, qint64(1002));
    QCOMPARE(broken.errorReports().size(), 1);
    QCOMPARE(breaking->executed, 2);
    QCOMPARE(SortedRows(broken.databasePath(), kTable).size(), qsizetype(1 + 1000));
}

QUENLOW_CORE_TEST_MAIN(TestFastLoad)
#include "tst_fastload.moc"
