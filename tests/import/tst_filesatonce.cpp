// "Load up to N files at a time" end to end: real files in temporary folders, a real SQLite
// database behind the driver name "SQL Server" through the ODBC stack, a scripted user, plain
// lists for the window's. The same list is loaded one file at a time and several at once, each
// into a database of its own: what the user sees and what the database holds must not differ.

#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "db/ConnectionSettings.h"
#include "db/DatabaseThread.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunJournal.h"
#include "import/RunReportCollector.h"
#include "support/ScriptedUserPort.h"
#include "support/SqliteFile.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace quenlow;
using quenlow::test::ScriptedUserPort;

namespace {

using Rows = QList<QStringList>;
using test::SqliteExec;
using test::SqliteRows;

// Stands in for a server across a network, which SQLite cannot be: every statement waits a
// millisecond before the real one, so the statements of files loading at once take turns, as on a
// server that takes several writers at a time, instead of one file holding SQLite's lock.
class LateDatabase : public Database {
public:
    explicit LateDatabase(Database& real) : m_real(real) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        class Late : public ForwardingConnection {
        public:
            using ForwardingConnection::ForwardingConnection;
            void execute(const QString& statement) override {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ForwardingConnection::execute(statement);
            }
        };
        return std::make_unique<Late>(m_real.open(connectionString, options));
    }

private:
    Database& m_real;
};

// What a run left for the user to see and in the database, with the folder's own path taken out
// and the clock's figures cleared, so that two runs of the same list in two folders compare.
struct Seen {
    QStringList messages; // title, icon and text of every box, in order
    QStringList inputs;
    QStringList tableList;
    QMap<QString, Rows> tables;
    RunReport report;
    QStringList files; // what became of each file, as its outcome tells
    RunOutcome::End end = RunOutcome::End::NotStarted;
    QStringList closing;
};

// The list of one case, loaded in a folder of its own.
struct Load {
    QTemporaryDir dir;
    OdbcDatabase odbc;
    ScriptedUserPort user;
    PathList files;
    StringTableList tables;
    SimpleBusyState busy;
    ImportOptions options;
    ConnectionSettings login;
    bool collectErrors = false;
    std::function<void(const ImportProgress&)> onProgress;
    ImportRun* run = nullptr;

    Load() {
        login.server = QStringLiteral("localhost");
        login.database = dir.filePath(QStringLiteral("target.db"));
        options.separatorChoice = SeparatorChoice::Comma;
    }
    QString database() const { return login.database; }
    void add(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        files.paths << path;
    }
    void addMissing(const QString& name) { files.paths << dir.filePath(name); }

    Seen go(Database& database, const QString& reportFolder = {}) {
        RunReportCollector collector(reportFolder);
        RunSettings settings{&collector, collectErrors};
        ImportRun importRun(ImportContext{database, user, files, tables, busy, [this] { return options; },
                                          [this] { return login; },
                                          [this](const ImportProgress& p) {
                                              if (onProgress)
                                                  onProgress(p);
                                          }},
                            settings);
        run = &importRun;
        const RunOutcome outcome = importRun.run();
        run = nullptr;
        return seen(collector.report(), outcome);
    }

    Seen seen(RunReport report, const RunOutcome& outcome) const {
        const QString folder = dir.path();
        const auto clean = [&](QString text) { return text.replace(folder, QStringLiteral("<dir>")); };
        Seen seen;
        for (const ScriptedUserPort::Shown& shown : user.messages)
            seen.messages << QStringLiteral("%1|%2|%3").arg(shown.title).arg(int(shown.icon)).arg(clean(shown.text));
        for (const ScriptedUserPort::Asked& asked : user.inputs)
            seen.inputs << clean(asked.prompt);
        seen.tableList = tables.names();
        for (const QString& name : test::SqliteTables(login.database))
            seen.tables.insert(name, SqliteRows(login.database, name));
        report.started = report.finished = QDateTime();
        report.savedTo.clear();
        for (FileReport& file : report.files) {
            file.path = clean(file.path);
            file.skippedReason = clean(file.skippedReason);
            file.seconds = file.secondsReading = file.secondsServer = file.secondsOther = 0;
            file.rejectedFile.clear();
            for (ReportedFailure& failure : file.failures)
                failure.description = clean(failure.description);
            for (RejectedRow& row : file.rowsRejected)
                row.reason = clean(row.reason);
        }
        seen.report = report;
        for (const FileOutcome& file : outcome.files)
            seen.files << QStringLiteral("%1 %2 %3 kind %4 skip %5 stop %6 at %7; sent %8 refused %9 not sent %10 "
                                         "in doubt %11 cut %12 padded %13 width %14 %15")
                              .arg(file.index)
                              .arg(clean(file.path), file.table)
                              .arg(int(file.kind))
                              .arg(int(file.skip))
                              .arg(int(file.stop))
                              .arg(file.stopLine)
                              .arg(file.rowsSent)
                              .arg(file.rowsRefused)
                              .arg(file.rowsNotSent)
                              .arg(file.rowsInDoubt)
                              .arg(file.rowsCut)
                              .arg(file.rowsPadded)
                              .arg(file.width)
                              .arg(file.connectionFailed);
        seen.end = outcome.end;
        seen.closing = outcome.closingMessage;
        return seen;
    }
};

// Eight files of every kind a list holds: good ones long enough to be loading side by side, a
// missing one, one whose first line is empty, one of three columns, rows cut and padded, rows
// the target table refuses, apostrophes and quotes.
void FillList(Load& load) {
    const auto rows = [](const char* key, int count, int badEvery) {
        QByteArray text = "k,v\n";
        for (int i = 1; i <= count; ++i)
            text += QByteArray(key) + QByteArray::number(i) + ',' +
                    (badEvery > 0 && i % badEvery == 0 ? QByteArray("bad") : "v'" + QByteArray::number(i)) + '\n';
        return text;
    };
    load.add(QStringLiteral("a.csv"), rows("a", 120, 0));
    load.add(QStringLiteral("b.csv"), rows("b", 100, 37));
    load.addMissing(QStringLiteral("missing.csv"));
    load.add(QStringLiteral("c.csv"), "\nx,y\n");
    load.add(QStringLiteral("d.csv"), rows("d", 150, 50));
    load.add(QStringLiteral("wide.csv"), "k,v,w\n1,2,3\n4,5,6\n");
    load.add(QStringLiteral("e.csv"), "k,v\ne1,\"quoted\"\ne2,cut,off\ne3\n\ne5,x\n");
    load.add(QStringLiteral("f.csv"), rows("f", 80, 0));
}

} // namespace

class TestFilesAtOnce : public QObject {
    Q_OBJECT

private slots:
    void severalAtOnceShowWhatOneAtATimeShows_data();
    void severalAtOnceShowWhatOneAtATimeShows();
    void questionsComeInListOrder();
    void ledgerFindsAFileListedTwiceLoadedOnce();
    void stopEndsEveryFileLoading();
    void journalHoldsEveryLoadingFileAsItGoes();
};

void TestFilesAtOnce::severalAtOnceShowWhatOneAtATimeShows_data() {
    QTest::addColumn<TableMode>("mode");
    QTest::addColumn<bool>("fastLoad");
    QTest::addColumn<bool>("collectErrors");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("new tables, a row a statement, reports shown")
        << TableMode::CreateNew << false << false << QStringLiteral("NewTable[counter]") << 3;
    QTest::newRow("new tables, fast, reports collected")
        << TableMode::CreateNew << true << true << QStringLiteral("NewTable[counter]") << 8;
    QTest::newRow("one name for every file: the first in the list takes it")
        << TableMode::CreateNew << false << false << QStringLiteral("Same") << 4;
    QTest::newRow("append, a row a statement, refused rows shown")
        << TableMode::AppendExisting << false << false << QString() << 4;
    QTest::newRow("append, fast, refused rows collected")
        << TableMode::AppendExisting << true << true << QString() << 2;
}

void TestFilesAtOnce::severalAtOnceShowWhatOneAtATimeShows() {
    QFETCH(TableMode, mode);
    QFETCH(bool, fastLoad);
    QFETCH(bool, collectErrors);
    QFETCH(QString, pattern);
    QFETCH(int, atOnce);
    Seen seen[2];
    for (int k = 0; k < 2; ++k) {
        Load load;
        FillList(load);
        load.options.tableMode = mode;
        load.options.fastLoad = fastLoad;
        load.options.tableNamePattern = pattern;
        load.options.filesAtOnce = k == 0 ? 1 : atOnce;
        load.collectErrors = collectErrors;
        load.tables.append(QStringLiteral("Existing"));
        if (mode == TableMode::AppendExisting) {
            SqliteExec(load.database(), QStringLiteral("CREATE TABLE Target(k TEXT, v TEXT CHECK (v <> 'bad'))"));
            load.tables.append(QStringLiteral("Target"));
            load.tables.select(1);
        }
        // The calls on a thread of their own, as the window and the command line make them.
        DatabaseThread database(load.odbc);
        seen[k] = load.go(database);
    }
    const Seen& one = seen[0];
    const Seen& many = seen[1];
    QVERIFY(!one.messages.isEmpty());
    QCOMPARE(many.messages, one.messages);
    QCOMPARE(many.tableList, one.tableList);
    QCOMPARE(many.tables.keys(), one.tables.keys());
    // Files appended to one table at once interleave their rows in it: the same rows, in another
    // order.
    for (const QString& table : one.tables.keys()) {
        Rows expected = one.tables.value(table);
        Rows actual = many.tables.value(table);
        if (mode == TableMode::AppendExisting) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        QCOMPARE(actual, expected);
    }
    QCOMPARE(many.end, RunOutcome::End::Finished);
    QCOMPARE(many.closing, one.closing);
    QCOMPARE(many.files.size(), 8);
    QCOMPARE(many.files, one.files);
    QCOMPARE(many.report.files.size(), one.report.files.size());
    for (int i = 0; i < one.report.files.size(); ++i)
        QCOMPARE(many.report.files[i], one.report.files[i]);
    QCOMPARE(many.report, one.report);
}

// With the load ledger, a file listed twice for one table: the second listing waits for the first
// to be done, finds it loaded, and is skipped, as one file at a time does it; its rows are in the
// table once.
void TestFilesAtOnce::ledgerFindsAFileListedTwiceLoadedOnce() {
    Seen seen[2];
    for (int k = 0; k < 2; ++k) {
        Load load;
        load.options.tableMode = TableMode::AppendExisting;
        load.options.keepLedger = true;
        load.options.fastLoad = true;
        load.options.filesAtOnce = k == 0 ? 1 : 3;
        QByteArray rows = "k,v\n";
        for (int i = 1; i <= 300; ++i)
            rows += QByteArray::number(i) + ",x\n";
        load.add(QStringLiteral("a.csv"), rows);
        load.add(QStringLiteral("b.csv"), "k,v\nb,1\n");
        load.files.paths << load.files.paths.first();
        SqliteExec(load.database(), QStringLiteral("CREATE TABLE Target(k TEXT, v TEXT)"));
        load.tables.append(QStringLiteral("Target"));
        load.tables.select(0);
        DatabaseThread database(load.odbc);
        seen[k] = load.go(database);
        QCOMPARE(seen[k].tables.value(QStringLiteral("Target")).size(), 303); // the first lines are rows here
    }
    QCOMPARE(seen[1].files, seen[0].files);
    QVERIFY2(seen[1].files.last().contains(QStringLiteral("skip %1").arg(int(FileSkip::AlreadyLoaded))),
             qPrintable(seen[1].files.last()));
    QCOMPARE(seen[1].messages, seen[0].messages);
    QCOMPARE(seen[1].closing, seen[0].closing);
}

// Column names asked for: each file's questions come in list order, all of them before the next
// file's, whichever file reaches its questions first.
void TestFilesAtOnce::questionsComeInListOrder() {
    Load load;
    load.options.columnNaming = ColumnNaming::AskUser;
    load.options.filesAtOnce = 3;
    load.add(QStringLiteral("1.csv"), "a,b\n1,2\n");
    load.add(QStringLiteral("2.csv"), "a,b,c\n1,2,3\n");
    load.add(QStringLiteral("3.csv"), "a\n1\n");
    for (const char* answer : {"One", "Two", "X", "Y", "Z", "Only"})
        load.user.inputAnswers.enqueue(QString::fromLatin1(answer));
    Seen seen = load.go(load.odbc);
    QCOMPARE(seen.inputs, QStringList({"Enter name for column #1:", "Enter name for column #2:",
                                       "Enter name for column #1:", "Enter name for column #2:",
                                       "Enter name for column #3:", "Enter name for column #1:"}));
    QCOMPARE(seen.tables.value(QStringLiteral("NewTable1")), Rows({{"1", "2"}}));
    QCOMPARE(SqliteRows(load.database(), QStringLiteral("NewTable2")), Rows({{"1", "2", "3"}}));
    QStringList columns;
    for (const QStringList& row :
         test::SqliteQuery(load.database(), QStringLiteral("SELECT name FROM pragma_table_info('NewTable2')")))
        columns << row.value(0);
    QCOMPARE(columns, QStringList({"X", "Y", "Z"}));
    QCOMPARE(seen.closing, QStringList{QStringLiteral("Done.")});
}

// A stop cancels every file loading, begins no further file, and every row the report counts as
// sent is in its table.
void TestFilesAtOnce::stopEndsEveryFileLoading() {
    Load load;
    load.options.filesAtOnce = 3;
    QByteArray big = "k,v\n";
    for (int i = 1; i <= 20000; ++i)
        big += QByteArray::number(i) + ",x\n";
    for (int i = 1; i <= 6; ++i)
        load.add(QStringLiteral("%1.csv").arg(i), big);
    load.onProgress = [&](const ImportProgress& p) {
        if (p.rowsSent > 3000 && load.run)
            load.run->requestStop();
    };
    DatabaseThread database(load.odbc);
    const Seen seen = load.go(database);
    QCOMPARE(seen.end, RunOutcome::End::Stopped);
    QVERIFY2(seen.files.size() <= 3, qPrintable(QString::number(seen.files.size())));
    QVERIFY(seen.report.interrupted);
    qint64 sent = 0;
    for (const FileReport& file : seen.report.files) {
        QCOMPARE(qint64(seen.tables.value(file.table).size()), file.rowsSent);
        QVERIFY2(file.rowsSent < 20000, qPrintable(file.table));
        sent += file.rowsSent;
    }
    QVERIFY(sent >= 3000);
}

// A program that ends under a run loading several files at once leaves a journal that already
// holds each loading file's rows, not only the first file's.
void TestFilesAtOnce::journalHoldsEveryLoadingFileAsItGoes() {
    Load load;
    load.options.filesAtOnce = 3;
    QByteArray rows = "k,v\n";
    for (int i = 1; i <= 300; ++i)
        rows += QByteArray::number(i) + ",x\n";
    for (int i = 1; i <= 3; ++i)
        load.add(QStringLiteral("%1.csv").arg(i), rows);
    const QString folder = load.dir.filePath(QStringLiteral("reports"));
    RunJournal midway;
    load.onProgress = [&](const ImportProgress& p) {
        if (!midway.files.isEmpty() || p.finished || p.rowsSent < 300)
            return;
        const QStringList journals = QDir(folder).entryList({QStringLiteral("*.journal")});
        QCOMPARE(journals.size(), 1);
        QFile file(QDir(folder).filePath(journals.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        midway = ReadRunJournal(file.readAll(), file.fileName());
    };
    LateDatabase late(load.odbc);
    DatabaseThread database(late);
    const Seen seen = load.go(database, folder);
    QCOMPARE(seen.closing, QStringList{QStringLiteral("Done.")});
    QCOMPARE(midway.files.size(), 3);
    qint64 journaled = 0;
    int filesWithRows = 0;
    for (const JournalFile& file : midway.files) {
        journaled += file.rowsSent;
        filesWithRows += file.rowsSent > 0 ? 1 : 0;
    }
    QVERIFY2(journaled >= 290, qPrintable(QString::number(journaled)));
    QVERIFY2(filesWithRows >= 2, qPrintable(QString::number(filesWithRows)));
    // The run's end takes the journal away.
    QVERIFY(QDir(folder).entryList({QStringLiteral("*.journal")}).isEmpty());
}

QUENLOW_CORE_TEST_MAIN(TestFilesAtOnce)
#include "tst_filesatonce.moc"
