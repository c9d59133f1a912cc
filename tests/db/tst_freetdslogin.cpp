// What the real FreeTDS driver sends a SQL Server when Quenlow logs in and imports. No SQL Server
// runs on these machines: a fake endpoint (FakeTdsEndpoint) stands in for the server and records
// the login message and the statements, so the test can read the server name, user, password and
// database, the port FreeTDS dialled, and every statement exactly as a server would.

#include "FakeTdsEndpoint.h"
#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseFailure.h"
#include "db/DatabaseThread.h"
#include "db/TableList.h"
#include "db/odbc/DriverRegistration.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

using namespace quenlow;
using quenlow::test::FakeTdsEndpoint;
using quenlow::test::Login7;

namespace {

QTemporaryDir& Configuration() {
    static QTemporaryDir folder;
    return folder;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// "SQL Server" is FreeTDS in this test's own ODBC configuration, and FreeTDS reads an empty
// configuration of its own, so nothing of the machine's set-up plays a part. The locale is C,
// under which FreeTDS would take the client's characters for ASCII unless told otherwise.
void UseFreeTds() {
    const QString folder = Configuration().path();
    WriteFile(folder + QStringLiteral("/odbcinst.ini"),
              "[SQL Server]\nDescription=FreeTDS\nDriver=" QUENLOW_TDS_ODBC_DRIVER "\n");
    WriteFile(folder + QStringLiteral("/odbc.ini"), "");
    WriteFile(folder + QStringLiteral("/freetds.conf"), "[global]\n");
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    qputenv("ODBCINI", QFile::encodeName(folder + QStringLiteral("/odbc.ini")));
    qputenv("FREETDSCONF", QFile::encodeName(folder + QStringLiteral("/freetds.conf")));
    qunsetenv("TDSPORT");
    qunsetenv("TDSVER");
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
}

// The login a test gives the fake server, which lets any user and password in.
ConnectionSettings FakeServerLogin(const FakeTdsEndpoint& server, const QString& database,
                                   const QString& user = QStringLiteral("loader")) {
    ConnectionSettings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = QString::number(server.port());
    settings.user = user;
    settings.password = QStringLiteral("secret");
    settings.database = database;
    return settings;
}

// The batches the fake server was sent that begin with one of `words`, in order.
QStringList Statements(const FakeTdsEndpoint& server, const QStringList& words) {
    QStringList statements;
    for (const QString& batch : server.batches())
        if (std::any_of(words.begin(), words.end(),
                        [&](const QString& word) { return batch.startsWith(word); }))
            statements << batch;
    return statements;
}

// One file through an import run, with "Comma" chosen, as the window would send it.
struct OneFileImport {
    explicit OneFileImport(const QString& path) {
        files.paths << path;
        options.separatorChoice = SeparatorChoice::Comma;
    }
    RunOutcome run(Database& database, const ConnectionSettings& settings,
                   const RunSettings& runSettings = {}) {
        return ImportRun(ImportContext{database,
                                       user,
                                       files,
                                       tables,
                                       busy,
                                       [&] { return options; },
                                       [&] { return settings; },
                                       {}},
                         runSettings)
            .run();
    }

    PathList files;
    quenlow::test::ScriptedUserPort user;
    StringTableList tables;
    SimpleBusyState busy;
    ImportOptions options;
};

} // namespace

class TestFreeTdsLogin : public QObject {
    Q_OBJECT
private slots:
    void loginCarriesWhatWasTyped_data();
    void loginCarriesWhatWasTyped();
    void registrationIsReadAtEveryAttempt_data();
    void registrationIsReadAtEveryAttempt();
    void importKeepsEveryCharacterOrSaysSo();
    void unicodeColumnsKeepEveryCharacter();
    void detectedTypesAsSent_data();
    void detectedTypesAsSent();
    void ledgerKeptWithEachBatch();
    void connectionLostUnderAStatementIsInDoubt();
    void frozenServerIsGivenUpAfterTheTimeLimitAndAGrace();
    void fastLoadTakesARefusedStatementApart();
};

void TestFreeTdsLogin::loginCarriesWhatWasTyped_data() {
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("instance"); // empty: a plain host
    QTest::addColumn<QString>("serverName");

    QTest::newRow("port given") << false << QString() << QStringLiteral("127.0.0.1");
    QTest::newRow("local connection: the default port") << true << QString() << QStringLiteral("127.0.0.1");
    QTest::newRow("local connection to a named instance: its port from the browser service")
        << true << QStringLiteral("QUENLOWFAKE") << QStringLiteral("127.0.0.1");
}

void TestFreeTdsLogin::loginCarriesWhatWasTyped() {
    QFETCH(bool, local);
    QFETCH(QString, instance);
    QFETCH(QString, serverName);

    // A local connection to a plain host dials the default port; every other row takes any port.
    FakeTdsEndpoint server(local && instance.isEmpty() ? 1433 : 0, instance);
    if (!server.ok())
        QSKIP("The fake server's fixed port (TCP 1433 or UDP 1434) is taken on this machine.");

    ConnectionSettings settings;
    settings.server =
        instance.isEmpty() ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.1\\") + instance;
    settings.port = local ? QStringLiteral("9") : QString::number(server.port()); // ignored when local
    settings.localConnection = local;
    settings.user = QStringLiteral("loader");
    settings.password = QStringLiteral("pä;ss}w€");
    settings.database = QStringLiteral("Città");

    OdbcDatabase database;
    QCOMPARE(database.serverDriver(), ServerDriver::FreeTds);
    // The fake hangs up after the login, so both attempts fail; what they sent is what counts.
    QVERIFY_THROWS_EXCEPTION(
        DatabaseError,
        OpenServerConnection(database, settings, ConnectionStringStyle::UpperCase, OpenOptions{true, 300}));
    QVERIFY(!ProbeConnection(database, settings));

    const QList<Login7> logins = server.logins();
    QCOMPARE(logins.size(), 2); // the import's spelling, then the probe's
    for (const Login7& login : logins) {
        if (instance.isEmpty()) {
            QCOMPARE(login.serverName, serverName); // exactly: no port after a NUL
        } else {
            // FreeTDS itself splits "host\instance" and sends the host, then a NUL and the instance
            // name; the instance was found through the browser service, asked below.
            QCOMPARE(login.serverName.section(QChar(0), 0, 0), serverName);
        }
        QCOMPARE(login.userName, settings.user);
        QCOMPARE(login.password, settings.password);
        QCOMPARE(login.database, settings.database);
    }
    if (!instance.isEmpty())
        QCOMPARE(server.instanceRequests(), QStringList({instance, instance}));
}

// Which driver stands behind "SQL Server" is read from the registration at every attempt, so a
// registration changed while the program runs counts from the next connection on.
void TestFreeTdsLogin::registrationIsReadAtEveryAttempt_data() {
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("library");
    QTest::addColumn<ServerDriver>("driver");

    QTest::newRow("FreeTDS by its path")
        << QByteArray("[SQL Server]\nDriver=" QUENLOW_TDS_ODBC_DRIVER "\n") << QByteArray()
        << QStringLiteral(QUENLOW_TDS_ODBC_DRIVER) << ServerDriver::FreeTds;
    QTest::newRow("FreeTDS by its file name, among other entries")
        << QByteArray("[FreeTDS]\nDriver=/x/libother.so\n\n[sql server]\n Driver = libtdsodbc.so "
                      "\nSetup=x\n[Next]\nDriver=y\n")
        << QByteArray() << QStringLiteral("libtdsodbc.so") << ServerDriver::FreeTds;
    QTest::newRow("the SQLite driver")
        << QByteArray("[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n")
        << QByteArray() << QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so")
        << ServerDriver::Other;
    QTest::newRow("Driver64 before Driver")
        << QByteArray("[SQL Server]\nDriver=libsqlite3odbc.so\nDriver64=libtdsodbc.so\n") << QByteArray()
        << QStringLiteral("libtdsodbc.so") << ServerDriver::FreeTds;
    QTest::newRow("the user's registration when the system has none")
        << QByteArray("[Other]\nDriver=libsqlite3odbc.so\n")
        << QByteArray("[SQL Server]\nDriver=libtdsodbc.so\n") << QStringLiteral("libtdsodbc.so")
        << ServerDriver::FreeTds;
    QTest::newRow("the system's registration first")
        << QByteArray("[SQL Server]\nDriver=libsqlite3odbc.so\n")
        << QByteArray("[SQL Server]\nDriver=libtdsodbc.so\n") << QStringLiteral("libsqlite3odbc.so")
        << ServerDriver::Other;
    QTest::newRow("nothing registered") << QByteArray() << QByteArray() << QString() << ServerDriver::Other;
}

void TestFreeTdsLogin::registrationIsReadAtEveryAttempt() {
    QFETCH(QByteArray, system);
    QFETCH(QByteArray, user);
    QFETCH(QString, library);
    QFETCH(ServerDriver, driver);

    const QString systemIni = Configuration().filePath(QStringLiteral("odbcinst.ini"));
    const QString userIni = QDir::homePath() + QStringLiteral("/.odbcinst.ini");
    QFile original(systemIni);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray saved = original.readAll();
    original.close();

    WriteFile(systemIni, system);
    WriteFile(userIni, user);
    OdbcDatabase database;
    const QString found = RegisteredDriverLibrary(QStringLiteral("SQL Server"));
    const ServerDriver answered = database.serverDriver();
    WriteFile(systemIni, saved);
    QFile::remove(userIni);

    QCOMPARE(found, library);
    QCOMPARE(answered, driver);
    QCOMPARE(database.serverDriver(), ServerDriver::FreeTds); // the saved registration again
}

// Through FreeTDS to a database whose code page is 1252: the login succeeds, every literal
// arrives as a Unicode literal with every character intact, and a row that the new table's TEXT
// columns could not keep is reported with its line instead of sent.
void TestFreeTdsLogin::importKeepsEveryCharacterOrSaysSo() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(1252);

    const ConnectionSettings settings =
        FakeServerLogin(server, QStringLiteral("Città"), QStringLiteral("zoë"));

    OdbcDatabase database;
    // What "Test Connection" and "Next >" do.
    OpenServerConnection(database, settings, ConnectionStringStyle::UpperCase, {});
    QVERIFY(ProbeConnection(database, settings));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cities.csv"));
    WriteFile(path, "City,Note\nRoma,Città €\nŁódź,x\nAthens,Ω ≈ ∑\nParis,O'Brien\n");
    OneFileImport import(path);
    import.run(database, settings);

    QCOMPARE(Statements(server, {QStringLiteral("CREATE"), QStringLiteral("INSERT")}),
             QStringList({QStringLiteral("CREATE TABLE [NewTable1]([City] TEXT, [Note] TEXT);"),
                          QStringLiteral("INSERT INTO [NewTable1] VALUES(N'Roma',N'Città €');"),
                          QStringLiteral("INSERT INTO [NewTable1] VALUES(N'Paris',N'O''Brien');")}));
    QVERIFY(server.batches().first().contains(QLatin1String("COLLATIONPROPERTY")));
    const auto reports = import.user.errorReports();
    QCOMPARE(reports.size(), 2);
    QVERIFY2(reports[0].text.startsWith(
                 QStringLiteral("Line 3 of %1 was not sent: column 1 (City) holds \"Ł\"").arg(path)),
             qPrintable(reports[0].text));
    QVERIFY2(reports[1].text.startsWith(
                 QStringLiteral("Line 4 of %1 was not sent: column 2 (Note) holds \"Ω\"").arg(path)),
             qPrintable(reports[1].text));
    QCOMPARE(import.user.messageTexts().last(), QStringLiteral("Finished with 2 errors."));
    for (const Login7& login : server.logins()) {
        QCOMPARE(login.userName, settings.user);
        QCOMPARE(login.database, settings.database);
    }
}

// The fake server hangs up in the middle of its answer to the third row's INSERT: FreeTDS reports
// that with a state outside class 08, and the row is in doubt (it may be in the table), not
// refused: it is not among the rejected rows nor in their file. Nothing more is sent from the file.
void TestFreeTdsLogin::connectionLostUnderAStatementIsInDoubt() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(65001);
    server.failAtInsert(3, FakeTdsEndpoint::Failure::HangUpMidReply);

    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Sales"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("rows.csv"));
    WriteFile(path, "k,v\nr1,a\nr2,b\nr3,c\nr4,d\nr5,e\n");
    OneFileImport import(path);
    OdbcDatabase database;
    RunReportCollector report(folder.filePath(QStringLiteral("reports")));
    const RunOutcome outcome = import.run(database, settings, RunSettings{&report, true, false});

    QCOMPARE(outcome.files.size(), 1);
    const FileOutcome& file = outcome.files.first();
    QVERIFY(file.failure);
    QVERIFY2(AnswerLost(*file.failure),
             qPrintable(QStringLiteral("%1 (state %2, native %3)")
                            .arg(file.failure->description(), file.failure->sqlState())
                            .arg(file.failure->nativeCode())));
    QCOMPARE(file.stop, FileStop::ConnectionLost);
    QCOMPARE(file.rowsSent, qint64(2));
    QCOMPARE(file.rowsInDoubt, qint64(1));
    QCOMPARE(file.rowsRefused, qint64(0));
    QCOMPARE(file.rowsNotSent, qint64(2));
    const FileReport& reported = report.report().files.first();
    QCOMPARE(reported.inDoubt.toList(), QList<qint64>{4});
    QVERIFY(reported.rowsRejected.isEmpty());
    QVERIFY(reported.rejectedFile.isEmpty());
    QVERIFY(report.report().hasProblems());
    QVERIFY(RunReportJson(report.report()).contains("\"in_doubt\": [4]"));
    QCOMPARE(Statements(server, {QStringLiteral("INSERT")}).size(), 3);
}

// The fake server takes the statement and then says nothing, not even to the driver's cancel at the
// end of the time limit, while its TCP connection stays open (a frozen link). The call is given up
// a short grace after the limit, well before the driver's own second wait for the cancel would
// end, and the failure counts as a lost connection whose statement is in doubt.
void TestFreeTdsLogin::frozenServerIsGivenUpAfterTheTimeLimitAndAGrace() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(65001);
    server.failAtInsert(1, FakeTdsEndpoint::Failure::Freeze);

    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Sales"));
    OdbcDatabase odbc;
    DatabaseThread threaded(odbc, std::chrono::milliseconds(500));
    const int limitSeconds = 2;
    std::unique_ptr<Connection> connection = OpenServerConnection(
        threaded, settings, ConnectionStringStyle::UpperCase, OpenOptions{true, limitSeconds});
    QElapsedTimer clock;
    clock.start();
    try {
        connection->execute(QStringLiteral("INSERT INTO [T] VALUES(N'x');"));
        QFAIL("a statement the server never answered came back without a failure");
    } catch (const DatabaseError& error) {
        QVERIFY2(AnswerLost(error) && ReachOf(error) == FailureReach::Connection,
                 qPrintable(error.description() + QLatin1Char(' ') + error.sqlState()));
        QVERIFY2(error.description().contains(QLatin1String("time limit of 2 seconds")),
                 qPrintable(error.description()));
    }
    const qint64 waited = clock.elapsed();
    // The limit and the grace; the driver alone would wait the limit a second time.
    QVERIFY2(waited >= 2000 && waited < 2 * limitSeconds * 1000 - 300, qPrintable(QString::number(waited)));
    // Given up: the connection takes no further statement and lets go without waiting.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->execute(QStringLiteral("SELECT 1;")));
    clock.restart();
    connection.reset();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
}

// With Unicode columns the new table is made of NVARCHAR(MAX) columns, which keep every character:
// the code page of the database's TEXT refuses nothing, and every row goes out.
void TestFreeTdsLogin::unicodeColumnsKeepEveryCharacter() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(1252);

    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Cities"));

    OdbcDatabase database;
    OpenServerConnection(database, settings, ConnectionStringStyle::UpperCase, {});
    QVERIFY(ProbeConnection(database, settings));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cities.csv"));
    WriteFile(path, "City,Note\nŁódź,x\nAthens,Ω ≈ ∑\n");
    OneFileImport import(path);
    import.options.unicodeColumns = true;
    import.run(database, settings);

    QCOMPARE(
        Statements(server, {QStringLiteral("CREATE"), QStringLiteral("INSERT")}),
        QStringList({QStringLiteral("CREATE TABLE [NewTable1]([City] NVARCHAR(MAX), [Note] NVARCHAR(MAX));"),
                     QStringLiteral("INSERT INTO [NewTable1] VALUES(N'Łódź',N'x');"),
                     QStringLiteral("INSERT INTO [NewTable1] VALUES(N'Athens',N'Ω ≈ ∑');")}));
    QVERIFY(import.user.errorReports().isEmpty());
    QCOMPARE(import.user.messageTexts().last(), QStringLiteral("Done."));
}

// Types chosen from the data, as a SQL Server gets them through FreeTDS (the fake server records
// the batches; no SQL Server runs here): the types in the CREATE TABLE, whole numbers bare, the
// other typed values quoted without N, a date-time with a space for its T, text as N'', and
// NVARCHAR text that needs no check against the database's code page (1252 here, which has no Ł).
void TestFreeTdsLogin::detectedTypesAsSent_data() {
    QTest::addColumn<bool>("fastLoad");
    QTest::addColumn<QStringList>("inserts");
    QTest::newRow("one row per statement")
        << false
        << QStringList{
               "INSERT INTO [NewTable1] VALUES(1,'12.50','2024-02-29','2024-02-29 13:45:09',N'Łódź');",
               "INSERT INTO [NewTable1] VALUES(NULL,'-3.25',NULL,'2024-03-01 08:00',NULL);"};
    QTest::newRow("fast load") << true
                               << QStringList{
                                      "INSERT INTO [NewTable1] VALUES(1,'12.50','2024-02-29','2024-02-29 "
                                      "13:45:09',N'Łódź'),(NULL,'-3.25',NULL,'2024-03-01 08:00',NULL);"};
}

void TestFreeTdsLogin::detectedTypesAsSent() {
    QFETCH(bool, fastLoad);
    QFETCH(QStringList, inserts);
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(1252);
    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Prices"));
    OdbcDatabase database;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("prices.csv"));
    WriteFile(
        path,
        "id,price,day,at,city\n1,12.50,2024-02-29,2024-02-29T13:45:09,Łódź\n,-3.25,,2024-03-01 08:00,\n");
    OneFileImport import(path);
    import.options.detectTypes = true;
    import.options.fastLoad = fastLoad;
    import.run(database, settings);

    QVERIFY2(import.user.errorReports().isEmpty(), qPrintable(import.user.messageTexts().join(u'\n')));
    QCOMPARE(
        Statements(server, {QStringLiteral("CREATE")}),
        QStringList{QStringLiteral("CREATE TABLE [NewTable1]([id] INT, [price] DECIMAL(4,2), [day] DATE, "
                                   "[at] DATETIME2(0), [city] NVARCHAR(16));")});
    QCOMPARE(Statements(server, {QStringLiteral("INSERT")}), inserts);
    QCOMPARE(import.user.messageTexts().last(), QStringLiteral("Done."));
}

// The load ledger as a SQL Server gets it through FreeTDS (the fake server records the batches; no
// SQL Server runs here): its table made if missing, the file claimed, then each fast-load batch
// and the ledger's record of its last line in one transaction, and the load marked done.
void TestFreeTdsLogin::ledgerKeptWithEachBatch() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(1252);
    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Sales"));
    OdbcDatabase database;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sales.csv"));
    WriteFile(path, "id,city\n1,Roma\n2,Łódź\n");
    OneFileImport import(path);
    import.options.unicodeColumns = true;
    import.options.fastLoad = true;
    import.options.keepLedger = true;
    const RunOutcome outcome = import.run(database, settings);

    QVERIFY2(import.user.errorReports().isEmpty(), qPrintable(import.user.messageTexts().join(u'\n')));
    const QString loadId = outcome.files.first().ledgerLoad;
    QVERIFY(!loadId.isEmpty());
    const QStringList sent = Statements(server, {QStringLiteral("IF OBJECT_ID"), QStringLiteral("INSERT"),
                                                 QStringLiteral("CREATE"), QStringLiteral("BEGIN"),
                                                 QStringLiteral("UPDATE"), QStringLiteral("COMMIT")});
    QCOMPARE(sent.size(), 8);
    QVERIFY2(sent[0].startsWith(QStringLiteral("IF OBJECT_ID(N'QuenlowLoads', N'U') IS NULL CREATE TABLE [QuenlowLoads]")),
             qPrintable(sent[0]));
    QVERIFY2(sent[1].startsWith(QStringLiteral("INSERT INTO [QuenlowLoads]")) &&
                 sent[1].contains(QStringLiteral("N'%1'").arg(path)) && sent[1].contains(QStringLiteral("N'loading'")),
             qPrintable(sent[1]));
    QCOMPARE(sent[2], QStringLiteral("CREATE TABLE [NewTable1]([id] NVARCHAR(MAX), [city] NVARCHAR(MAX));"));
    QCOMPARE(sent.mid(3, 2), QStringList({QStringLiteral("BEGIN TRANSACTION;"),
                                          QStringLiteral("INSERT INTO [NewTable1] VALUES(N'1',N'Roma'),(N'2',N'Łódź');")}));
    QVERIFY2(sent[5].startsWith(QStringLiteral("UPDATE [QuenlowLoads] SET [LastLine] = 3, [Heartbeat] = N'")) &&
                 sent[5].endsWith(QStringLiteral("WHERE [LoadId] = N'%1';").arg(loadId)),
             qPrintable(sent[5]));
    QCOMPARE(sent[6], QStringLiteral("COMMIT TRANSACTION;"));
    QVERIFY2(sent[7].startsWith(QStringLiteral("UPDATE [QuenlowLoads] SET [State] = N'done', [LastLine] = CASE WHEN "
                                                 "[LastLine] > 3 THEN [LastLine] ELSE 3 END")),
             qPrintable(sent[7]));
    QCOMPARE(import.user.messageTexts().last(), QStringLiteral("Done."));
}

// Fast load through FreeTDS to the fake server: the rows go as one multi-row statement; the fake
// refuses every statement holding the value 'bad', and the run takes that statement apart in
// halves until the refused row stands alone, reported with its line and the server's words.
void TestFreeTdsLogin::fastLoadTakesARefusedStatementApart() {
    FakeTdsEndpoint server;
    QVERIFY(server.ok());
    server.acceptLogins(1252);
    server.refuseBatchesHolding(QStringLiteral("N'bad'"),
                                QStringLiteral("The INSERT statement conflicted with the CHECK constraint."));

    const ConnectionSettings settings = FakeServerLogin(server, QStringLiteral("Sales"));

    OdbcDatabase database;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("rows.csv"));
    WriteFile(path, "K,V\nr1,a\nr2,b\nr3,c\nr4,bad\nr5,O'Brien\n");
    OneFileImport import(path);
    import.options.fastLoad = true;
    const RunOutcome outcome = import.run(database, settings);

    QStringList inserts;
    for (const QString& insert : Statements(server, {QStringLiteral("INSERT")}))
        inserts << insert.mid(QStringLiteral("INSERT INTO [NewTable1] VALUES").size());
    QCOMPARE(inserts, QStringList({
                          "(N'r1',N'a'),(N'r2',N'b'),(N'r3',N'c'),(N'r4',N'bad'),(N'r5',N'O''Brien');",
                          "(N'r1',N'a'),(N'r2',N'b');",
                          "(N'r3',N'c'),(N'r4',N'bad'),(N'r5',N'O''Brien');",
                          "(N'r3',N'c');",
                          "(N'r4',N'bad'),(N'r5',N'O''Brien');",
                          "(N'r4',N'bad');",
                          "(N'r5',N'O''Brien');",
                      }));
    const auto reports = import.user.errorReports();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].text.contains(QStringLiteral("conflicted with the CHECK constraint")),
             qPrintable(reports[0].text));
    QCOMPARE(outcome.rowsSent(), qint64(4));
    QCOMPARE(outcome.rowsRefused(), qint64(1));
}

int main(int argc, char* argv[]) {
    quenlow::test::UseFreshHome();
    UseFreeTds();
    QCoreApplication app(argc, argv);
    TestFreeTdsLogin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_freetdslogin.moc"
