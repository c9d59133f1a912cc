// The load ledger end to end: real files in a temporary folder, a real SQLite database behind the
// driver name "SQL Server" through the ODBC stack, the table and the ledger read back with the
// sqlite3 shell, which reads the file apart from the layer under test.

#include "../db/SqliteFile.h"
#include "core/BusyState.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/LoadLedger.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

using namespace quenlow;
using quenlow::test::SqliteShell;

namespace {

// Stands in for the link to a server that goes down once, at the moment a test names (no server
// goes down on cue here): the connection's link drops at the n-th statement that stores rows,
// either before the server has it or right after the server committed it and before the answer
// comes back. Every connection opened after that is whole.
class DroppingDatabase : public Database {
public:
    enum class When { BeforeTheStatement, AfterTheCommit };
    DroppingDatabase(Database& real, When when, int atStatement)
        : m_real(real), m_when(when), m_at(atStatement) {}

    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        ++opened;
        return std::make_unique<Link>(*this, m_real.open(connectionString, options));
    }

    int opened = 0;
    bool dropped = false;

private:
    class Link : public ForwardingConnection {
    public:
        Link(DroppingDatabase& database, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_database(database) {}
        void execute(const QString& statement) override {
            DroppingDatabase& d = m_database;
            if (!d.dropped && statement.startsWith(QLatin1String("INSERT INTO [T]")) && ++d.m_seen == d.m_at) {
                if (d.m_when == When::BeforeTheStatement)
                    drop();
                d.m_commitThenDrop = true;
            }
            ForwardingConnection::execute(statement);
            if (d.m_commitThenDrop && statement.startsWith(QLatin1String("COMMIT"))) {
                d.m_commitThenDrop = false;
                drop();
            }
        }

    private:
        void drop() {
            m_database.dropped = true;
            close();
            throw DatabaseError(QStringLiteral("[stand-in] Communication link failure"), QStringLiteral("08S01"));
        }
        DroppingDatabase& m_database;
    };

    Database& m_real;
    When m_when;
    int m_at;
    int m_seen = 0;
    bool m_commitThenDrop = false;
};

// Asks the run to stop once the first statement that stores rows is in: a user's press of "Stop
// Importing" at a moment the test can name.
class StoppingDatabase : public Database {
public:
    StoppingDatabase(Database& real, std::function<void()> stop) : m_real(real), m_stop(std::move(stop)) {}
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Link>(*this, m_real.open(connectionString, options));
    }

private:
    class Link : public ForwardingConnection {
    public:
        Link(StoppingDatabase& database, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_database(database) {}
        void execute(const QString& statement) override {
            ForwardingConnection::execute(statement);
            if (statement.startsWith(QLatin1String("COMMIT")) && m_database.m_stop)
                std::exchange(m_database.m_stop, nullptr)();
        }

    private:
        StoppingDatabase& m_database;
    };
    Database& m_real;
    std::function<void()> m_stop;
};

QString Sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestLedger : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyLoadIsKept_data();
    void everyLoadIsKept();
    void aLostLinkLeavesNothingInDoubt_data();
    void aLostLinkLeavesNothingInDoubt();
    void theSameFileIsLoadedOnce_data();
    void theSameFileIsLoadedOnce();
    void aClaimDecidesWhoLoads();
    void aStoppedLoadIsFinishedFromItsLastLine();

private:
    QString file(const QString& name, const QByteArray& content) {
        const QString path = m_dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    RunOutcome load(const QStringList& paths, Database* through = nullptr) {
        PathList files;
        files.paths = paths;
        return ImportRun(ImportContext{through ? *through : m_odbc, m_user, files, m_tables, m_busy,
                                       [this] { return m_options; }, [this] { return m_settings; }, {}},
                         m_run)
            .run();
    }
    QString sql(const QString& query) { return SqliteShell(m_settings.database, query); }

    std::unique_ptr<QTemporaryDir> m_dir;
    OdbcDatabase m_odbc;
    test::ScriptedUserPort m_user;
    StringTableList m_tables;
    SimpleBusyState m_busy;
    ImportOptions m_options;
    ConnectionSettings m_settings;
    RunSettings m_run;
};

void TestLedger::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_user.clear();
    m_user.answers.clear();
    m_settings = test::SqliteSettings(m_dir->filePath(QStringLiteral("target.db")));
    m_options = ImportOptions{};
    m_options.separatorChoice = SeparatorChoice::Comma;
    m_options.tableMode = TableMode::AppendExisting;
    m_options.appendTable = QStringLiteral("T");
    m_options.keepLedger = true;
    m_run = RunSettings{};
    sql(QStringLiteral("CREATE TABLE T(a TEXT, b TEXT CHECK (b <> 'bad'));"));
}

// The first run makes the ledger; each file's load is one row of it that says which content went
// into which table, by which run and machine, and that every line of it is done. A refused row's
// line is done too.
void TestLedger::everyLoadIsKept_data() {
    QTest::addColumn<bool>("fastLoad");
    QTest::newRow("one row per statement") << false;
    QTest::newRow("fast load") << true;
}

void TestLedger::everyLoadIsKept() {
    QFETCH(bool, fastLoad);
    m_options.fastLoad = fastLoad;
    const QByteArray content = "1,x\n2,bad\n\n3,y\n";
    const QString path = file(QStringLiteral("a.csv"), content);
    const RunOutcome outcome = load({path});

    QCOMPARE(sql(QStringLiteral("SELECT a FROM T ORDER BY rowid")), QStringLiteral("1\n3"));
    QCOMPARE(outcome.rowsInDoubt(), qint64(0));
    QCOMPARE(outcome.rowsRefused(), qint64(1));
    QCOMPARE(outcome.files.size(), 1);
    const QString loadId = outcome.files.first().ledgerLoad;
    QVERIFY(!loadId.isEmpty());
    QCOMPARE(sql(QStringLiteral("SELECT FilePath, FileSize, FileSha256, TableName, MadeTable, Machine <> '', State, "
                                "LastLine, EndedAt >= StartedAt FROM QuenlowLoads WHERE LoadId = '%1'")
                     .arg(loadId)),
             QStringLiteral("%1|%2|%3|T|0|1|done|4|1").arg(path).arg(content.size()).arg(Sha256Of(content)));
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM QuenlowLoads")), QStringLiteral("1"));
}

// The link goes down under a statement, before the server has it or after it committed and before
// its answer: the run opens a new connection, reads the ledger, and sends the statement again only
// when it was not committed. Every line is in the table once, and none is in doubt.
void TestLedger::aLostLinkLeavesNothingInDoubt_data() {
    QTest::addColumn<bool>("fastLoad");
    QTest::addColumn<int>("when");
    for (const bool fast : {false, true}) {
        const char* how = fast ? "fast load" : "one row per statement";
        QTest::addRow("%s, lost before the statement", how)
            << fast << int(DroppingDatabase::When::BeforeTheStatement);
        QTest::addRow("%s, lost after the commit", how) << fast << int(DroppingDatabase::When::AfterTheCommit);
    }
}

void TestLedger::aLostLinkLeavesNothingInDoubt() {
    QFETCH(bool, fastLoad);
    QFETCH(int, when);
    m_options.fastLoad = fastLoad;
    // Every row a commit on the disk one row per statement: a few hundred are enough there.
    const int lines = fastLoad ? 2500 : 300;
    QByteArray content;
    for (int k = 1; k <= lines; ++k)
        content += QByteArray::number(k) + ",v\n";
    const QString path = file(QStringLiteral("long.csv"), content);
    // One row per statement: the link drops at the 7th row; fast load: at the 2nd statement.
    DroppingDatabase dropping(m_odbc, DroppingDatabase::When(when), fastLoad ? 2 : 7);
    const RunOutcome outcome = load({path}, &dropping);

    QVERIFY(dropping.dropped);
    QCOMPARE(dropping.opened, 2);
    QCOMPARE(outcome.rowsInDoubt(), qint64(0));
    QCOMPARE(outcome.rowsNotSent(), qint64(0));
    QVERIFY2(m_user.errorReports().isEmpty(), qPrintable(m_user.messageTexts().join(u'\n')));
    QCOMPARE(sql(QStringLiteral("SELECT count(*), count(DISTINCT a), min(CAST(a AS INT)), max(CAST(a AS INT)) FROM T")),
             QStringLiteral("%1|%1|1|%1").arg(lines));
    QCOMPARE(sql(QStringLiteral("SELECT State, LastLine FROM QuenlowLoads")), QStringLiteral("done|%1").arg(lines));
    QCOMPARE(m_user.messageTexts().last(), QStringLiteral("Done."));
}

// A file whose content is in the table already is skipped, saying when and by which run; loaded
// again only when asked (the command line's --load-again, the window's question).
void TestLedger::theSameFileIsLoadedOnce_data() {
    QTest::addColumn<bool>("loadAgain");
    QTest::addColumn<bool>("ask");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("rows");
    QTest::newRow("skipped") << false << false << int(MessageAnswer::No) << "2";
    QTest::newRow("loaded again when asked") << true << false << int(MessageAnswer::No) << "4";
    QTest::newRow("the window's question, yes") << false << true << int(MessageAnswer::Yes) << "4";
    QTest::newRow("the window's question, no") << false << true << int(MessageAnswer::No) << "2";
}

void TestLedger::theSameFileIsLoadedOnce() {
    QFETCH(bool, loadAgain);
    QFETCH(bool, ask);
    QFETCH(int, answer);
    QFETCH(QString, rows);
    const QString path = file(QStringLiteral("orders.csv"), "1,x\n2,y\n");
    const RunOutcome first = load({path});
    const QString firstLoad = first.files.first().ledgerLoad;

    // The same content under another name is the same file.
    const QString copy = file(QStringLiteral("orders-again.csv"), "1,x\n2,y\n");
    m_user.clear();
    m_run.loadAgain = loadAgain;
    m_run.askBeforeLoadingAgain = ask;
    if (ask)
        m_user.answers.enqueue(MessageAnswer(answer));
    const RunOutcome second = load({copy});

    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM T")), rows);
    const bool skipped = rows == QLatin1String("2");
    QCOMPARE(second.files.first().skip, skipped ? FileSkip::AlreadyLoaded : FileSkip::None);
    QCOMPARE(second.anySkipped(), false);
    if (ask) {
        const QString question = m_user.messageTexts().first();
        QVERIFY2(question.startsWith(copy + QStringLiteral(" was loaded into T on ")) &&
                     question.endsWith(QStringLiteral("Load it again?")),
                 qPrintable(question));
    }
    if (skipped) {
        QCOMPARE(second.files.first().ledgerLoad, firstLoad);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM QuenlowLoads")), QStringLiteral("1"));
    } else {
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM QuenlowLoads WHERE State = 'done'")), QStringLiteral("2"));
    }
}

// Several loaders, one database: a file another loader has claimed and is moving is left to it;
// a claim that has not moved for longer than the stale time is that of a loader that died, and is
// taken over and finished from its last line.
void TestLedger::aClaimDecidesWhoLoads() {
    const QByteArray content = "1,x\n2,y\n3,z\n4,w\n";
    const QString path = file(QStringLiteral("shared.csv"), content);
    // What a loader on another machine left: two rows stored, its claim's last line 2.
    sql(QStringLiteral("INSERT INTO T VALUES('1','x'),('2','y');"));
    LoadLedger(*std::unique_ptr<Connection>(m_odbc.open(BuildConnectionString(m_settings, ConnectionStringStyle::UpperCase))),
               TypeDialect::Embedded, QStringLiteral("other-run"), QStringLiteral("other-machine"))
        .ensureTable();
    const QString now = LedgerTime(QDateTime::currentDateTimeUtc());
    sql(QStringLiteral("INSERT INTO QuenlowLoads VALUES('other-load', '%1', '/elsewhere/shared.csv', %2, '%3', 'T', 0, "
                       "'other-run', 'other-machine', '%4', NULL, '%4', 'loading', 2);")
            .arg(LedgerClaimKey(Sha256Of(content), QStringLiteral("T")))
            .arg(content.size())
            .arg(Sha256Of(content), now));

    const RunOutcome left = load({path});
    QCOMPARE(left.files.first().skip, FileSkip::BeingLoaded);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM T")), QStringLiteral("2"));

    // Its loader died: the claim stands still past the stale time.
    m_run.staleClaimSeconds = 60;
    sql(QStringLiteral("UPDATE QuenlowLoads SET Heartbeat = '%1';")
            .arg(LedgerTime(QDateTime::currentDateTimeUtc().addSecs(-61))));
    const RunOutcome taken = load({path});
    QCOMPARE(taken.files.first().skip, FileSkip::None);
    QCOMPARE(taken.files.first().ledgerLoad, QStringLiteral("other-load"));
    QCOMPARE(sql(QStringLiteral("SELECT a FROM T ORDER BY rowid")), QStringLiteral("1\n2\n3\n4"));
    QCOMPARE(sql(QStringLiteral("SELECT RunId <> 'other-run', State, LastLine FROM QuenlowLoads")),
             QStringLiteral("1|done|4"));
}

// A load stopped by the user is finished by the next run of the same file, from the ledger's last
// line, and only stopped loads are taken up when only they are asked for.
void TestLedger::aStoppedLoadIsFinishedFromItsLastLine() {
    QByteArray content;
    for (int k = 1; k <= 3000; ++k)
        content += QByteArray::number(k) + ",v\n";
    const QString path = file(QStringLiteral("stopped.csv"), content);
    const QString never = file(QStringLiteral("never.csv"), "9,z\n");
    m_options.fastLoad = true;
    PathList files;
    files.paths = {path};
    ImportRun* running = nullptr;
    StoppingDatabase stopping(m_odbc, [&] { running->requestStop(); });
    ImportRun first(ImportContext{stopping, m_user, files, m_tables, m_busy, [this] { return m_options; },
                                  [this] { return m_settings; }, {}},
                    m_run);
    running = &first;
    const RunOutcome stopped = first.run();
    QCOMPARE(stopped.end, RunOutcome::End::Stopped);
    QCOMPARE(stopped.rowsInDoubt(), qint64(0));
    const QString stored = sql(QStringLiteral("SELECT count(*) FROM T"));
    QVERIFY2(stored.toInt() >= 1000 && stored.toInt() < 3000, qPrintable(stored));
    QCOMPARE(sql(QStringLiteral("SELECT State, LastLine FROM QuenlowLoads")), QStringLiteral("stopped|") + stored);

    // Finishing stopped loads only: a file the ledger never saw is left alone.
    m_user.clear();
    m_run.onlyStoppedLoads = true;
    const RunOutcome finished = load({never, path});
    QCOMPARE(finished.files.size(), 2);
    QCOMPARE(finished.files[0].skip, FileSkip::NoLoadToFinish);
    QCOMPARE(finished.files[1].skip, FileSkip::None);
    QCOMPARE(finished.rowsSent(), qint64(3000 - stored.toInt()));
    QCOMPARE(sql(QStringLiteral("SELECT count(*), count(DISTINCT a) FROM T")), QStringLiteral("3000|3000"));
    QCOMPARE(sql(QStringLiteral("SELECT State, LastLine FROM QuenlowLoads")), QStringLiteral("done|3000"));
}

QUENLOW_CORE_TEST_MAIN(TestLedger)
#include "tst_ledger.moc"
