// The database thread: every call of the ports runs beside the caller, which keeps its event loop
// turning while a call waits. Forwarding and thread placement are checked on a recording fake (a
// real driver cannot tell which thread called it); waiting, cancelling and failures on SQLite
// behind the driver name "SQL Server", through the real ODBC stack. These tests also run under
// ThreadSanitizer, so they start no process: fixtures are made and read through SQLite's own
// library (QProcess starts its child with a clone that shares the parent's memory, which the
// sanitizer takes for a fork, and from then on it stops seeing the parent's races).

#include "SqliteFile.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseThread.h"
#include "db/odbc/OdbcDatabase.h"
#include "support/SqliteLock.h"
#include "support/TestMain.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <latch>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using namespace quenlow;
using quenlow::test::SqliteLock;
using quenlow::test::SqliteSettings;

namespace {

// Runs SQL against the file through SQLite's own library, independently of the ODBC layer under
// test, and returns what it answered: one line per row, columns separated by "|".
QString SqliteText(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
    QStringList lines;
    char* error = nullptr;
    const auto row = [](void* out, int columns, char** values, char**) {
        QStringList fields;
        for (int c = 0; c < columns; ++c)
            fields << QString::fromUtf8(values[c] ? values[c] : "");
        static_cast<QStringList*>(out)->append(fields.join(QLatin1Char('|')));
        return 0;
    };
    if (sqlite3_exec(db, sql.toUtf8().constData(), row, &lines, &error) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), error);
    sqlite3_close(db);
    return lines.join(QLatin1Char('\n'));
}

// A fake database port that writes down every call it receives and on which thread, and answers
// with values no default would give.
struct CallLog {
    std::mutex lock;
    QStringList calls;
    QList<QThread*> threads;
    void add(const QString& call) {
        const std::lock_guard guard(lock);
        calls << call;
        threads << QThread::currentThread();
    }
};

class FakeCursor : public CatalogCursor {
public:
    explicit FakeCursor(CallLog& log) : m_log(log) {}
    ~FakeCursor() override { m_log.add(QStringLiteral("~cursor")); }
    std::optional<CatalogRow> next() override {
        m_log.add(QStringLiteral("next"));
        if (m_left-- > 0)
            return CatalogRow{QStringLiteral("Orders"), QStringLiteral("TABLE")};
        return std::nullopt;
    }

private:
    CallLog& m_log;
    int m_left = 1;
};

class FakeConnection : public Connection {
public:
    explicit FakeConnection(CallLog& log) : m_log(log) {}
    ~FakeConnection() override { m_log.add(QStringLiteral("~connection")); }
    void execute(const QString& statement) override {
        m_log.add(QStringLiteral("execute ") + statement);
        if (statement == QLatin1String("fail"))
            throw DatabaseError(QStringLiteral("[FreeTDS][SQL Server]Communication link failure"),
                                QStringLiteral("08S01"), 20006);
    }
    int columnCount(const QString& query) override {
        m_log.add(QStringLiteral("count ") + query);
        return 7;
    }
    std::vector<ColumnDescription> describeColumns(const QString& query) override {
        m_log.add(QStringLiteral("describe ") + query);
        return {ColumnDescription{QStringLiteral("Name"), true},
                ColumnDescription{QStringLiteral("Id"), false}};
    }
    TextStorage textStorage() override {
        m_log.add(QStringLiteral("textStorage"));
        return TextStorage{true, 1252};
    }
    std::unique_ptr<CatalogCursor> tables() override {
        m_log.add(QStringLiteral("tables"));
        return std::make_unique<FakeCursor>(m_log);
    }
    void close() override { m_log.add(QStringLiteral("close")); }
    void cancel() noexcept override { m_log.add(QStringLiteral("cancel")); }

private:
    CallLog& m_log;
};

class FakeDatabase : public Database {
public:
    ServerDriver serverDriver() override {
        log.add(QStringLiteral("serverDriver"));
        return ServerDriver::FreeTds;
    }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        log.add(QStringLiteral("open %1 %2 %3 %4")
                    .arg(connectionString)
                    .arg(options.readWrite)
                    .arg(options.statementTimeoutSeconds.value_or(-1))
                    .arg(options.loginTimeoutSeconds.value_or(-1)));
        return std::make_unique<FakeConnection>(log);
    }
    CallLog log;
};

// A database whose statements wait for the test to let each one through.
class GatedDatabase : public Database {
public:
    std::unique_ptr<Connection> open(const QString&, const OpenOptions&) override {
        return std::make_unique<Gated>(log, gate);
    }
    CallLog log;
    QSemaphore gate;

private:
    class Gated : public FakeConnection {
    public:
        Gated(CallLog& log, QSemaphore& gate) : FakeConnection(log), m_gate(gate) {}
        void execute(const QString& statement) override {
            if (!m_gate.tryAcquire(1, 10000))
                throw DatabaseError(QStringLiteral("the statement was never let through"));
            FakeConnection::execute(statement);
        }

    private:
        QSemaphore& m_gate;
    };
};

} // namespace

class TestDatabaseThread : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyCallReachesTheRealPortBesideTheCaller();
    void failuresReachTheCallerUnchanged();
    void waitingCallKeepsTheEventLoopTurningAndSaysHowLong();
    void cancelInterruptsAStatementInProgress();
    void burstOfShortCallsFromManyThreads();
    void endAllCancelsACallInFlightAndClosesEveryConnection();
    void sentStatementRunsWhileTheCallerGoesOn();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    OdbcDatabase m_odbc;
};

void TestDatabaseThread::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Every virtual of the ports, those with a default of their own included: a decorator that let one
// of them fall back to its default would quietly change what the SQL Server path does.
void TestDatabaseThread::everyCallReachesTheRealPortBesideTheCaller() {
    FakeDatabase fake;
    {
        DatabaseThread threaded(fake);
        QCOMPARE(threaded.serverDriver(), ServerDriver::FreeTds);
        auto connection = threaded.open(QStringLiteral("DRIVER={SQL Server};"), OpenOptions{true, 300});
        connection->execute(QStringLiteral("INSERT"));
        QCOMPARE(connection->columnCount(QStringLiteral("SELECT 1")), 7);
        QCOMPARE(
            connection->describeColumns(QStringLiteral("SELECT 2")),
            (std::vector<ColumnDescription>{{QStringLiteral("Name"), true}, {QStringLiteral("Id"), false}}));
        QCOMPARE(connection->textStorage(), (TextStorage{true, 1252}));
        auto cursor = connection->tables();
        QCOMPARE(cursor->next().value_or(CatalogRow{}).name, QStringLiteral("Orders"));
        QVERIFY(!cursor->next());
        cursor.reset();
        connection->cancel();
        connection->close();
        connection.reset();
    }
    const QStringList expected{"serverDriver",
                               "open DRIVER={SQL Server}; 1 300 15",
                               "execute INSERT",
                               "count SELECT 1",
                               "describe SELECT 2",
                               "textStorage",
                               "tables",
                               "next",
                               "next",
                               "~cursor",
                               "cancel",
                               "close",
                               "~connection"};
    QCOMPARE(fake.log.calls, expected);
    // All on one thread beside the caller's, except the cancel: it is meant for a call in progress,
    // so it comes straight from the caller.
    QThread* worker = fake.log.threads.first();
    QVERIFY(worker != QThread::currentThread());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(fake.log.threads.at(i) ==
                     (expected.at(i) == QLatin1String("cancel") ? QThread::currentThread() : worker),
                 qPrintable(expected.at(i)));
}

void TestDatabaseThread::failuresReachTheCallerUnchanged() {
    FakeDatabase fake;
    DatabaseThread threaded(fake);
    auto fakeConnection = threaded.open(QStringLiteral("x"));
    try {
        fakeConnection->execute(QStringLiteral("fail"));
        QFAIL("the failure was lost");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.description(), QStringLiteral("[FreeTDS][SQL Server]Communication link failure"));
        QCOMPARE(error.sqlState(), QStringLiteral("08S01"));
        QCOMPARE(error.nativeCode(), 20006);
    }

    // The driver's own words, from a real statement the database refuses; the connection goes on.
    DatabaseThread real(m_odbc);
    const QString path = m_dir->filePath(QStringLiteral("refuses.db"));
    auto connection =
        real.open(BuildConnectionString(SqliteSettings(path), ConnectionStringStyle::UpperCase));
    try {
        connection->execute(QStringLiteral("INSERT INTO Missing VALUES(1);"));
        QFAIL("the refused statement passed");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.description().contains(QLatin1String("no such table")),
                 qPrintable(error.description()));
    }
    connection->execute(QStringLiteral("CREATE TABLE T(x TEXT);"));
    QCOMPARE(connection->columnCount(QStringLiteral("SELECT * FROM T")), 1);
}

// Another program holds the database file locked: the statement waits, the caller's timers keep
// firing, a second call on another database goes through meanwhile, the wait is reported once a
// second, and the statement succeeds when the lock goes.
void TestDatabaseThread::waitingCallKeepsTheEventLoopTurningAndSaysHowLong() {
    const QString path = m_dir->filePath(QStringLiteral("locked.db"));
    const QString other = m_dir->filePath(QStringLiteral("other.db"));
    SqliteText(path, QStringLiteral("CREATE TABLE T(x TEXT);"));
    DatabaseThread threaded(m_odbc);
    auto connection =
        threaded.open(BuildConnectionString(SqliteSettings(path), ConnectionStringStyle::UpperCase));

    QList<int> reports;
    const ServerWaitWatch watch([&](int seconds) { reports << seconds; });
    SqliteLock lock(path);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    bool otherAnswered = false;
    QTimer::singleShot(1200, [&] {
        auto second =
            threaded.open(BuildConnectionString(SqliteSettings(other), ConnectionStringStyle::UpperCase));
        second->execute(QStringLiteral("CREATE TABLE U(y TEXT);"));
        otherAnswered = true;
    });
    QTimer::singleShot(2600, [&] { lock.release(); });

    QElapsedTimer clock;
    clock.start();
    connection->execute(QStringLiteral("INSERT INTO T VALUES('after the lock');"));
    const qint64 waitedMs = clock.elapsed();
    ticker.stop();

    QVERIFY2(waitedMs >= 2000, qPrintable(QString::number(waitedMs)));
    QVERIFY2(ticks >= 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(waitedMs)));
    QVERIFY(otherAnswered);
    // 1, 2 (and 3 on a slow machine), then 0 when the statement answered.
    QVERIFY2(reports.size() >= 3 && reports.last() == 0, qPrintable(QDebug::toString(reports)));
    for (int i = 0; i + 1 < reports.size(); ++i)
        QVERIFY2(reports.at(i) == i + 1, qPrintable(QDebug::toString(reports)));
    QCOMPARE(SqliteText(path, QStringLiteral("SELECT x FROM T;")), QStringLiteral("after the lock"));
}

// A statement that runs on and on gives up when cancelled from the caller's thread, and the
// connection serves the next statement.
void TestDatabaseThread::cancelInterruptsAStatementInProgress() {
    const QString path = m_dir->filePath(QStringLiteral("endless.db"));
    DatabaseThread threaded(m_odbc);
    auto connection =
        threaded.open(BuildConnectionString(SqliteSettings(path), ConnectionStringStyle::UpperCase));
    QTimer::singleShot(300, [&] { connection->cancel(); });
    QElapsedTimer clock;
    clock.start();
    try {
        connection->execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n;"));
        QFAIL("an endless statement came back without a failure");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.description().contains(QLatin1String("interrupted")), qPrintable(error.description()));
    }
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    connection->execute(QStringLiteral("CREATE TABLE AfterwardsToo(x TEXT);"));
    QCOMPARE(connection->columnCount(QStringLiteral("SELECT * FROM AfterwardsToo")), 1);
}

// Several threads share one database thread and, from the same moment, each opens its own
// connection and sends it a long run of short calls: statements, refused statements, column
// probes and catalogue cursors. The first opens meet on a driver environment not yet made. Each
// thread's calls arrive in its order, on its own file, and each failure reaches the thread whose
// statement failed. Run under ThreadSanitizer, this is the test of the hand-over between callers
// and workers.
void TestDatabaseThread::burstOfShortCallsFromManyThreads() {
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    OdbcDatabase odbc; // fresh: no environment yet
    DatabaseThread threaded(odbc);
    std::latch start(kThreads);
    struct Outcome {
        int refused = 0;
        QString unexpected;
    };
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        const QString path = m_dir->filePath(QStringLiteral("burst%1.db").arg(t));
        threads.emplace_back([&, t, path] {
            Outcome& outcome = outcomes[std::size_t(t)];
            try {
                start.arrive_and_wait();
                auto connection = threaded.open(
                    BuildConnectionString(SqliteSettings(path), ConnectionStringStyle::UpperCase));
                // Short calls, not waits for the disk.
                connection->execute(QStringLiteral("PRAGMA synchronous=OFF;"));
                connection->execute(QStringLiteral("CREATE TABLE Calls(n INTEGER);"));
                for (int n = 0; n < kCalls; ++n) {
                    connection->execute(QStringLiteral("INSERT INTO Calls VALUES(%1);").arg(n));
                    if (n % 50 == 0) {
                        try {
                            connection->execute(QStringLiteral("INSERT INTO Missing VALUES(%1);").arg(n));
                        } catch (const DatabaseError& error) {
                            if (error.description().contains(QLatin1String("no such table")))
                                ++outcome.refused;
                        }
                        if (connection->columnCount(QStringLiteral("SELECT * FROM Calls")) != 1)
                            outcome.unexpected = QStringLiteral("column count");
                        auto cursor = connection->tables();
                        const auto row = cursor->next();
                        if (!row || row->name != QLatin1String("Calls"))
                            outcome.unexpected = QStringLiteral("catalogue");
                    }
                }
            } catch (const Error& error) {
                outcome.unexpected = error.description();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const Outcome& outcome = outcomes[std::size_t(t)];
        QVERIFY2(outcome.unexpected.isEmpty(), qPrintable(outcome.unexpected));
        QCOMPARE(outcome.refused, kCalls / 50);
        // Every row, each in the place its call had in the thread's order.
        const QString path = m_dir->filePath(QStringLiteral("burst%1.db").arg(t));
        QCOMPARE(SqliteText(path, QStringLiteral("SELECT count(*), sum(n = rowid - 1) FROM Calls;")),
                 QStringLiteral("%1|%1").arg(kCalls));
    }
}

// The end of the program while a statement runs on and on: the statement is cancelled and fails
// in its caller, its connection and an idle one are closed, and the end takes far less than its
// budget. Made from an event handled during the wait, as the window's close is.
void TestDatabaseThread::endAllCancelsACallInFlightAndClosesEveryConnection() {
    DatabaseThread threaded(m_odbc);
    auto busy = threaded.open(BuildConnectionString(
        SqliteSettings(m_dir->filePath(QStringLiteral("busy.db"))), ConnectionStringStyle::UpperCase));
    auto idle = threaded.open(BuildConnectionString(
        SqliteSettings(m_dir->filePath(QStringLiteral("idle.db"))), ConnectionStringStyle::UpperCase));
    idle->execute(QStringLiteral("CREATE TABLE Before(x TEXT);"));

    constexpr std::chrono::milliseconds kBudget{10000};
    qint64 endMs = -1;
    QTimer::singleShot(300, [&] {
        QElapsedTimer clock;
        clock.start();
        DatabaseThread::EndAll(kBudget);
        endMs = clock.elapsed();
    });
    try {
        busy->execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n;"));
        QFAIL("an endless statement came back without a failure");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.description().contains(QLatin1String("interrupted")), qPrintable(error.description()));
    }
    QVERIFY2(endMs >= 0 && endMs < kBudget.count() / 2, qPrintable(QString::number(endMs)));

    for (auto* connection : {busy.get(), idle.get()}) {
        try {
            connection->execute(QStringLiteral("CREATE TABLE After(x TEXT);"));
            QFAIL("a connection stayed open after the end");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.sqlState(), QStringLiteral("08003"));
        }
    }
    // Letting go of connections already closed is quiet.
    busy.reset();
    idle.reset();
}

// A statement sent runs on the worker while the caller goes on: each one here waits until the caller
// lets it through after send() returned, which it could not if send() waited. Its failure comes with
// its answer, unchanged; one dropped unanswered is waited for, so the statements keep their order.
void TestDatabaseThread::sentStatementRunsWhileTheCallerGoesOn() {
    GatedDatabase gated;
    {
        DatabaseThread threaded(gated);
        auto connection = threaded.open(QStringLiteral("x"));
        auto pending = connection->send(QStringLiteral("INSERT 1"));
        gated.gate.release();
        pending->answer();

        auto failing = connection->send(QStringLiteral("fail"));
        gated.gate.release();
        try {
            failing->answer();
            QFAIL("the failure was lost");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.description(), QStringLiteral("[FreeTDS][SQL Server]Communication link failure"));
            QCOMPARE(error.sqlState(), QStringLiteral("08S01"));
            QCOMPARE(error.nativeCode(), 20006);
        }

        auto dropped = connection->send(QStringLiteral("INSERT 2"));
        gated.gate.release();
        dropped.reset();
        gated.gate.release();
        connection->execute(QStringLiteral("INSERT 3"));
    }
    QCOMPARE(gated.log.calls.filter(QStringLiteral("execute")),
             (QStringList{"execute INSERT 1", "execute fail", "execute INSERT 2", "execute INSERT 3"}));
    for (QThread* thread : std::as_const(gated.log.threads))
        QVERIFY(thread != QThread::currentThread());
}

QUENLOW_CORE_TEST_MAIN(TestDatabaseThread)
#include "tst_databasethread.moc"
