// "Start Importing" end to end: real files in a temporary folder, a real SQLite database behind the
// driver name "SQL Server" through the ODBC stack, a scripted user, plain lists for the window's.

#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "core/ProgramFolder.h"
#include "db/ConnectionSettings.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "support/RecordingDatabase.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sqlite3.h>
#include <thread>

using namespace quenlow;
using quenlow::test::RecordingDatabase;
using quenlow::test::ScriptedUserPort;

namespace {

const QString kNull = QStringLiteral("<NULL>");
using Rows = QList<QStringList>;

// Remembers every change of the busy state, so a test can tell that the window was busy while a
// file was in progress and idle again afterwards.
class RecordingBusy : public BusyState {
public:
    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override {
        m_busy = busy;
        changes << busy;
    }
    QList<bool> changes;

private:
    bool m_busy = false;
};

// Reads the database file directly, not through the product's own layer.
class SqliteFile {
public:
    explicit SqliteFile(const QString& path) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~SqliteFile() { sqlite3_close(m_db); }

    void exec(const QString& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error);
            sqlite3_free(error);
            qFatal("%s: %s", qPrintable(sql), qPrintable(text));
        }
    }

    // Every row in insertion order, NULL written as <NULL>.
    QList<QStringList> rows(const QString& table) {
        QList<QStringList> result;
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\" ORDER BY rowid";
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return result;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row << kNull;
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row << QString::fromUtf8(text, sqlite3_column_bytes(stmt, c));
                }
            }
            result << row;
        }
        sqlite3_finalize(stmt);
        return result;
    }

    // The first column of every row a query gives, NULL written as <NULL>.
    QStringList column(const QString& query) {
        QStringList values;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, query.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("%s: %s", qPrintable(query), sqlite3_errmsg(m_db));
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << (sqlite3_column_type(stmt, 0) == SQLITE_NULL
                           ? kNull
                           : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        return values;
    }

    QStringList tables() {
        QStringList names;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return names;
    }

private:
    sqlite3* m_db = nullptr;
};

// Stands in for a SQL Server whose database keeps code-page text (no SQL Server runs here): the
// rows go to the real SQLite file behind it, while its connections answer that non-Unicode text
// holds the characters of `codePage` only, and describe the columns whose names are listed in
// `codePageColumns` as such columns.
class CodePageServer : public Database {
public:
    CodePageServer(Database& real, int codePage, QStringList codePageColumns)
        : m_real(real), m_codePage(codePage), m_codePageColumns(std::move(codePageColumns)) {}

    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Link>(*this, m_real.open(connectionString, options));
    }

private:
    class Link : public ForwardingConnection {
    public:
        Link(CodePageServer& server, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_server(server) {}
        std::vector<ColumnDescription> describeColumns(const QString& query) override {
            std::vector<ColumnDescription> columns = ForwardingConnection::describeColumns(query);
            for (ColumnDescription& column : columns)
                column.codePageText = m_server.m_codePageColumns.contains(column.name);
            return columns;
        }
        // The literals stay as SQLite reads them; only the code page is the server's.
        TextStorage textStorage() override { return TextStorage{false, m_server.m_codePage}; }

    private:
        CodePageServer& m_server;
    };

    Database& m_real;
    int m_codePage;
    QStringList m_codePageColumns;
};

// A server link that breaks, or a database that fills up, in the middle of a file: a fake in front
// of the real SQLite connection, since neither can be made to happen on cue here. From the
// `failAt`-th statement of the first connection on, every call of that connection fails as a dead
// link or a full database does; with `onlyThatOne` just that one statement is refused, as a server
// refuses a single row. Every statement that reaches the fake is written down per connection.
class BreakingDatabase : public Database {
public:
    BreakingDatabase(Database& real, DatabaseError failure, int failAt, bool onlyThatOne)
        : m_real(real), m_failure(std::move(failure)), m_failAt(failAt), m_onlyThatOne(onlyThatOne) {}

    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        attempts.append(QStringList());
        return std::make_unique<Breaking>(*this, int(attempts.size()) - 1,
                                          m_real.open(connectionString, options));
    }

    QList<QStringList> attempts; // per connection, in order

private:
    class Breaking : public ForwardingConnection {
    public:
        Breaking(BreakingDatabase& db, int index, std::unique_ptr<Connection> real)
            : ForwardingConnection(std::move(real)), m_db(db), m_index(index) {}
        void execute(const QString& statement) override {
            QStringList& attempts = m_db.attempts[m_index];
            attempts << statement;
            const bool broken = m_index == 0 && (m_db.m_onlyThatOne ? attempts.size() == m_db.m_failAt
                                                                    : attempts.size() >= m_db.m_failAt);
            if (broken)
                throw m_db.m_failure;
            ForwardingConnection::execute(statement);
        }

    private:
        BreakingDatabase& m_db;
        int m_index;
    };

    Database& m_real;
    DatabaseError m_failure;
    int m_failAt;
    bool m_onlyThatOne;
};

// A file system of `kilobytes` mounted on `folder` for as long as the object lives: a disk that
// fills up for real. Needs the right to mount; `mounted()` says whether that was granted.
class TinyDisk {
public:
    TinyDisk(const QString& folder, int kilobytes) : m_folder(folder) {
        QDir().mkpath(folder);
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"),
                                       folder}) == 0;
    }
    ~TinyDisk() {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_folder});
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

QString Report(int line) {
    return QStringLiteral("in Quenlow2021/08/31.Form2.PushButton1_Click at line %1\r\r").arg(line);
}

} // namespace

class TestImportRun : public QObject {
    Q_OBJECT

private:
    // One window's worth of parts, fresh for every test.
    struct Window {
        QTemporaryDir dir;
        OdbcDatabase odbc;
        RecordingDatabase database{odbc};
        ScriptedUserPort user;
        PathList files;
        StringTableList tables;
        RecordingBusy busy;
        ImportOptions options;
        ConnectionSettings settings;
        QList<ImportProgress> progress;
        std::function<void(const ImportProgress&)> onProgress;
        std::function<ConnectionSettings()> connectionValues;
        Database* front = nullptr; // stands in front of the recording database when set

        Window() {
            settings.server = QStringLiteral("localhost");
            settings.user = QStringLiteral("sa");
            settings.password = QStringLiteral("secret");
            settings.database = dir.filePath(QStringLiteral("target.db"));
            options.separatorChoice = SeparatorChoice::Comma;
        }

        QString file(const QString& name, const QByteArray& content) {
            const QString path = dir.filePath(name);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
                qFatal("cannot write %s", qPrintable(path));
            return path;
        }
        QString addFile(const QString& name, const QByteArray& content) {
            const QString path = file(name, content);
            files.paths << path;
            return path;
        }

        ImportContext context() {
            return ImportContext{front ? *front : database,
                                 user,
                                 files,
                                 tables,
                                 busy,
                                 [this] {
                                     // The window reads the append target from its table list.
                                     ImportOptions current = options;
                                     current.appendTable = tables.selected();
                                     return current;
                                 },
                                 [this] { return connectionValues ? connectionValues() : settings; },
                                 [this](const ImportProgress& p) {
                                     progress << p;
                                     if (onProgress)
                                         onProgress(p);
                                 }};
        }
        void run() { ImportRun(context()).run(); }
        // The run against another database than the window's own.
        void runAgainst(Database& other) {
            ImportContext c = context();
            ImportRun(
                ImportContext{other, c.user, c.files, c.tables, c.busy, c.options, c.connection, c.progress})
                .run();
        }

        SqliteFile sqlite() { return SqliteFile(settings.database); }
        QList<QStringList> rows(const QString& table) { return SqliteFile(settings.database).rows(table); }
        QStringList reportTexts() const {
            QStringList texts;
            for (const auto& shown : user.errorReports())
                texts << shown.text;
            return texts;
        }
        // The messages that are not error reports, in order.
        QStringList plainMessages() const {
            QStringList texts;
            for (const auto& shown : user.messages)
                if (shown.title != QLatin1String(kErrorReportTitle))
                    texts << shown.text;
            return texts;
        }
    };

private slots:
    void workedExample();
    void threeFilesInListOrder();
    void checksEndTheRunBeforeAnything_data();
    void checksEndTheRunBeforeAnything();
    void listedNameSkipsTheFile_data();
    void listedNameSkipsTheFile();
    void closingMessageNamesEveryKindOfFailure();
    void emptyPatternSkipsEveryFile();
    void appendWidthMismatch();
    void appendFirstLine_data();
    void appendFirstLine();
    void oneLineFileCreatesAnEmptyTable();
    void askedColumnNames();
    void askedColumnNamesCancelled_data();
    void askedColumnNamesCancelled();
    void nothingLost();
    void connectionFailureIsOneReportPerFile();
    void rejectedCreateSendsNoRows();
    void everyHeaderFieldGetsAColumn();
    void unreadableFilesAreReportedAndSkipped();
    void unreadableAppendTableIsOneReport();
    void optionsAreTakenOncePerFile();
    void secondClickDuringARunDoesNothing();
    void windowStaysLiveDuringARun();
    void stopRequestEndsTheRun();
    void twoRunsOnTwoThreadsEachWithItsOwnStop();
    void codePageKeepsRowsItCannotStore_data();
    void codePageKeepsRowsItCannotStore();
    void failureThatEndsTheConnectionStopsTheFile_data();
    void failureThatEndsTheConnectionStopsTheFile();
    void connectionLostAtTheColumnProbeCountsEveryRow();
    void fullDiskStopsTheFile();
    void unicodeColumnsKeepEveryCharacter();
    void detectedTypesKeepEveryValue_data();
    void detectedTypesKeepEveryValue();
    void detectionIsStoppedBeforeTheTableIsMade();
};

// A file with a header line and one data line, into a new table named from the default pattern.
void TestImportRun::workedExample() {
    Window w;
    w.tables.append(QStringLiteral("Customers"));
    w.addFile(QStringLiteral("people.csv"), "Name,State\r\nPeter,NH\r\n");
    w.run();

    QVERIFY2(w.reportTexts().isEmpty(), qPrintable(w.reportTexts().join(QLatin1Char('\n'))));
    QCOMPARE(w.database.statements(),
             QStringList({QStringLiteral("CREATE TABLE [NewTable1]([Name] TEXT, [State] TEXT);"),
                          QStringLiteral("INSERT INTO [NewTable1] VALUES('Peter','NH');")}));
    QCOMPARE(w.tables.names(), QStringList({QStringLiteral("NewTable1"), QStringLiteral("Customers")}));
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(w.user.messages.first().title, ApplicationTitle());
    QCOMPARE(w.user.messages.first().icon, MessageIcon::None);
    QCOMPARE(w.rows(QStringLiteral("NewTable1")), Rows({{QStringLiteral("Peter"), QStringLiteral("NH")}}));

    // One read/write connection with the upper-case string and the statement time limit, closed
    // when the file is done.
    QCOMPARE(w.database.openings().size(), 1);
    QCOMPARE(w.database.openings().first().connectionString,
             BuildConnectionString(w.settings, ConnectionStringStyle::UpperCase));
    QVERIFY(w.database.openings().first().options.readWrite);
    QCOMPARE(w.database.openings().first().options.statementTimeoutSeconds, std::optional<int>(300));
    QCOMPARE(w.database.events().last(), QStringLiteral("close"));

    QCOMPARE(w.busy.changes, (QList<bool>{true, false}));
    QVERIFY(!w.progress.isEmpty());
    QCOMPARE(w.progress.first().fileIndex, 1);
    QCOMPARE(w.progress.first().fileCount, 1);
    QCOMPARE(w.progress.first().path, w.files.paths.first());
    QVERIFY(w.progress.last().finished);
    QCOMPARE(w.progress.last().rowsSent, qint64(1));
    QCOMPARE(w.progress.last().statementsFailed, 0);
}

void TestImportRun::threeFilesInListOrder() {
    Window w;
    w.addFile(QStringLiteral("c.csv"), "k,v\nc,3\n");
    w.addFile(QStringLiteral("a.csv"), "k,v\na,1\n");
    w.addFile(QStringLiteral("b.csv"), "k,v\nb,2\n");
    w.run();

    QCOMPARE(w.tables.names(), QStringList({QStringLiteral("NewTable3"), QStringLiteral("NewTable2"),
                                            QStringLiteral("NewTable1")}));
    QCOMPARE(w.rows(QStringLiteral("NewTable1")), Rows({{QStringLiteral("c"), QStringLiteral("3")}}));
    QCOMPARE(w.rows(QStringLiteral("NewTable2")), Rows({{QStringLiteral("a"), QStringLiteral("1")}}));
    QCOMPARE(w.rows(QStringLiteral("NewTable3")), Rows({{QStringLiteral("b"), QStringLiteral("2")}}));
    QCOMPARE(w.database.openings().size(), 3);
    QCOMPARE(w.database.events().count(QStringLiteral("close")), 3);
    QCOMPARE(w.busy.changes, (QList<bool>{true, false, true, false, true, false}));
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

void TestImportRun::checksEndTheRunBeforeAnything_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("selectTable");
    QTest::addColumn<QString>("expected");

    const int create = int(TableMode::CreateNew);
    const int append = int(TableMode::AppendExisting);
    QTest::newRow("no files") << create << "NewTable[counter]" << false << false << "No files added.";
    QTest::newRow("no files, append") << append << "" << false << false << "No files added.";
    QTest::newRow("append without a selection") << append << "" << true << false << "Please select a table.";
    QTest::newRow("pattern listed, other case")
        << create << "listed[COUNTER]" << true << false << "Table name already exists.";
    QTest::newRow("pattern listed as typed")
        << create << "Listed[counter]" << true << true << "Table name already exists.";
}

void TestImportRun::checksEndTheRunBeforeAnything() {
    QFETCH(int, mode);
    QFETCH(QString, pattern);
    QFETCH(bool, withFile);
    QFETCH(bool, selectTable);
    QFETCH(QString, expected);

    Window w;
    w.tables.append(QStringLiteral("Listed[Counter]"));
    if (selectTable)
        w.tables.select(0);
    w.options.tableMode = TableMode(mode);
    w.options.tableNamePattern = pattern;
    if (withFile)
        w.addFile(QStringLiteral("a.csv"), "x,y\n1,2\n");
    w.run();

    QCOMPARE(w.user.messageTexts(), QStringList{expected});
    QCOMPARE(w.user.messages.first().title, ApplicationTitle());
    QVERIFY(w.database.events().isEmpty());
    QVERIFY(w.busy.changes.isEmpty());
    QCOMPARE(w.tables.count(), 1);
}

// A file whose table name is already listed is skipped, and the closing message says so whichever
// file it was.
void TestImportRun::listedNameSkipsTheFile_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("createdTables");

    QTest::newRow("no counter: the second file") << "Sales" << QStringList() << QStringList{"Sales"};
    QTest::newRow("first file's name listed") << "T[counter]" << QStringList{"t1"} << QStringList{"T2"};
}

void TestImportRun::listedNameSkipsTheFile() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, createdTables);

    Window w;
    for (const auto& name : listed)
        w.tables.append(name);
    w.options.tableNamePattern = pattern;
    w.addFile(QStringLiteral("1.csv"), "k,v\none,1\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\ntwo,2\n");
    w.run();

    QCOMPARE(w.sqlite().tables(), createdTables);
    QCOMPARE(w.database.statements().size(), 2); // one CREATE and one INSERT: the skipped file sends nothing
    QCOMPARE(w.tables.names(), createdTables + listed);
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Table(s) already exist.")});
}

void TestImportRun::closingMessageNamesEveryKindOfFailure() {
    Window w;
    w.tables.append(QStringLiteral("NewTable1"));
    w.options.tableNamePattern = QStringLiteral("NewTable[counter]");
    w.addFile(QStringLiteral("1.csv"), "k,v\na,1\n");
    w.addFile(QStringLiteral("2.csv"), "\nb,2\n");
    w.addFile(QStringLiteral("3.csv"), "\nc,3\n");
    w.addFile(QStringLiteral("4.csv"), "k,v\nd,4\n");
    w.run();

    QCOMPARE(w.reportTexts().size(), 2);
    QCOMPARE(w.plainMessages(),
             QStringList{QStringLiteral("Table(s) already exist.\r\nFinished with 2 errors.")});
    QCOMPARE(w.rows(QStringLiteral("NewTable4")), Rows({{"d", "4"}}));
}

void TestImportRun::emptyPatternSkipsEveryFile() {
    Window w;
    w.options.tableNamePattern.clear();
    w.addFile(QStringLiteral("1.csv"), "k,v\none,1\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\ntwo,2\n");
    w.run();

    QVERIFY(w.database.statements().isEmpty());
    QCOMPARE(w.tables.count(), 0);
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

void TestImportRun::appendWidthMismatch() {
    Window w;
    w.sqlite().exec(QStringLiteral("CREATE TABLE Sales(a TEXT, b TEXT, c TEXT, d TEXT)"));
    w.tables.append(QStringLiteral("Sales"));
    w.tables.select(0);
    w.options.tableMode = TableMode::AppendExisting;
    const QString narrow = w.addFile(QStringLiteral("a.txt"), "1,2,3\n4,5,6\n");
    w.addFile(QStringLiteral("b.txt"), "1,2,3,4\n5,6,7,8\n");
    w.run();

    QCOMPARE(
        w.user.messageTexts(),
        QStringList({QStringLiteral("The columns in the text file and the columns in the table must be "
                                    "identical.\r\n\r\n") +
                         narrow +
                         QStringLiteral(" was split by , and has 3 columns. The table Sales has 4 columns."),
                     QStringLiteral("Done.")}));
    QCOMPARE(w.database.countedQueries(),
             QStringList({QStringLiteral("SELECT * FROM [Sales]"), QStringLiteral("SELECT * FROM [Sales]")}));
    // Only the second file's rows arrived.
    QCOMPARE(w.rows(QStringLiteral("Sales")),
             (QList<QStringList>{{"1", "2", "3", "4"}, {"5", "6", "7", "8"}}));
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("Sales")});
}

void TestImportRun::appendFirstLine_data() {
    QTest::addColumn<bool>("skipFirstLine");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QStringList>>("expected");

    const QByteArray three = "h1,h2\nr1,x\nr2,y";
    QTest::newRow("first line imported")
        << false << three << QList<QStringList>{{"h1", "h2"}, {"r1", "x"}, {"r2", "y"}};
    QTest::newRow("first line ignored") << true << three << QList<QStringList>{{"r1", "x"}, {"r2", "y"}};
    QTest::newRow("one line, kept") << false << QByteArray("h1,h2\n") << QList<QStringList>{};
    QTest::newRow("one line, ignored") << true << QByteArray("h1,h2") << QList<QStringList>{};
    // A break after the first line makes a second, empty line: the first line is then a row.
    QTest::newRow("first line and a blank one")
        << false << QByteArray("h1,h2\n\n") << QList<QStringList>{{"h1", "h2"}};
}

void TestImportRun::appendFirstLine() {
    QFETCH(bool, skipFirstLine);
    QFETCH(QByteArray, content);
    QFETCH(QList<QStringList>, expected);

    Window w;
    w.sqlite().exec(QStringLiteral("CREATE TABLE Target(a TEXT, b TEXT)"));
    w.tables.append(QStringLiteral("Other"));
    w.tables.append(QStringLiteral("Target"));
    w.tables.select(1);
    w.options.tableMode = TableMode::AppendExisting;
    w.options.skipFirstLine = skipFirstLine;
    w.addFile(QStringLiteral("t.txt"), content);
    w.run();

    QVERIFY2(w.reportTexts().isEmpty(), qPrintable(w.reportTexts().join(QLatin1Char('\n'))));
    QCOMPARE(w.rows(QStringLiteral("Target")), expected);
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(w.tables.count(), 2);
}

void TestImportRun::oneLineFileCreatesAnEmptyTable() {
    Window w;
    w.addFile(QStringLiteral("h.csv"), "only,header");
    w.run();

    QCOMPARE(w.database.statements(),
             QStringList{QStringLiteral("CREATE TABLE [NewTable1]([only] TEXT, [header] TEXT);")});
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("NewTable1")});
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

void TestImportRun::askedColumnNames() {
    Window w;
    w.options.columnNaming = ColumnNaming::AskUser;
    w.options.separatorChoice = SeparatorChoice::Other;
    w.options.otherSeparator = QStringLiteral(";");
    w.user.inputAnswers << QStringLiteral("First Name") << QStringLiteral("e-mail");
    w.addFile(QStringLiteral("p.txt"), "whatever;it says\nAnn;ann@example.com\n");
    w.run();

    QCOMPARE(w.user.inputs.size(), 2);
    QCOMPARE(w.user.inputs.at(0).prompt, QStringLiteral("Enter name for column #1:"));
    QCOMPARE(w.user.inputs.at(1).prompt, QStringLiteral("Enter name for column #2:"));
    QCOMPARE(w.user.inputs.at(0).title, ApplicationTitle());
    QVERIFY(w.user.inputs.at(0).defaultText.isEmpty());
    QCOMPARE(w.database.statements(),
             QStringList({QStringLiteral("CREATE TABLE [NewTable1]([FirstName] TEXT, [email] TEXT);"),
                          QStringLiteral("INSERT INTO [NewTable1] VALUES('Ann','ann@example.com');")}));
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("NewTable1")});
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// Cancel (or no name) in the column prompts leaves that file alone; the next file is asked afresh.
void TestImportRun::askedColumnNamesCancelled_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("promptsForFirstFile");

    QTest::newRow("cancel at column 2") << QStringList{"a", ""} << 2;
    QTest::newRow("cancel at column 1") << QStringList{""} << 1;
}

void TestImportRun::askedColumnNamesCancelled() {
    QFETCH(QStringList, answers);
    QFETCH(int, promptsForFirstFile);

    Window w;
    w.options.columnNaming = ColumnNaming::AskUser;
    for (const auto& answer : answers)
        w.user.inputAnswers << answer;
    w.user.inputAnswers << QStringLiteral("k") << QStringLiteral("v");
    w.addFile(QStringLiteral("four.csv"), "1,2,3,4\na,b,c,d\n");
    w.addFile(QStringLiteral("two.csv"), "1,2\nx,y\n");
    w.run();

    QCOMPARE(w.user.inputs.size(), promptsForFirstFile + 2);
    QCOMPARE(w.database.statements(),
             QStringList({QStringLiteral("CREATE TABLE [NewTable2]([k] TEXT, [v] TEXT);"),
                          QStringLiteral("INSERT INTO [NewTable2] VALUES('x','y');")}));
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("NewTable2")});
    QCOMPARE(w.sqlite().tables(), QStringList{QStringLiteral("NewTable2")});
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// Every kind of line a real file holds: each data row ends up in the table, and those the
// server refuses are reported one by one; only empty lines and lines without the separator, which
// are no rows, are passed over.
void TestImportRun::nothingLost() {
    Window w;
    const QString longValue(200000, QLatin1Char('x'));
    QByteArray content = "a,b,c\r\n";
    content += "\r\n";                                            // empty: no row
    content += "no separator here\n";                             // one field: no row
    content += "1,2\n";                                           // too few: padded
    content += "1,2,3,4,5\n";                                     // too many: cut
    content += "\"q,uoted\",x,y\n";                               // a quoted comma still separates
    content += "\"\",\"\",\"z\"\n";                               // quoted empties
    content += "O'Brien,It's,''\n";                               // apostrophes
    content += QStringLiteral("Città,Ünïcødé,日本語\n").toUtf8(); // non-ASCII, as UTF-8
    content += "caf\xe9,na\xefve,8bit\n";                         // non-ASCII, 8-bit
    content += QByteArray("nul", 3) + '\0' + QByteArray("byte,x,y\n");
    content += longValue.toLatin1() + ",long,row\n";
    content += "last,,"; // no final break, empty fields
    w.addFile(QStringLiteral("every.csv"), content);
    w.run();

    const QList<QStringList> expected{
        {"1", "2", kNull},
        {"1", "2", "3"},
        {"q", "uoted", "x"},
        {"", kNull, "z"},
        {"O'Brien", "It's", "''"},
        {QStringLiteral("Città"), QStringLiteral("Ünïcødé"), QStringLiteral("日本語")},
        {QStringLiteral("café"), QStringLiteral("naïve"), "8bit"},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), "x", "y"},
        {longValue, "long", "row"},
        {"last", kNull, kNull},
    };
    const QList<QStringList> rows = w.rows(QStringLiteral("NewTable1"));
    const QStringList reports = w.reportTexts();
    // A row is either stored exactly as read, or its refusal was reported; none vanish.
    QCOMPARE(rows.size() + reports.size(), expected.size());
    for (const auto& row : rows)
        QVERIFY2(expected.contains(row), qPrintable(row.join(QLatin1Char('|')).left(200)));
    for (const auto& report : reports)
        QVERIFY2(report.contains(Report(250)), qPrintable(report));
    // Only the NUL byte may stop a driver from taking a row; every other kind must arrive.
    for (const auto& row : expected)
        if (!row.first().contains(QChar(0)))
            QVERIFY2(rows.contains(row), qPrintable(row.join(QLatin1Char('|')).left(200)));
    QCOMPARE(w.database.statements().size(), 1 + expected.size());
    QCOMPARE(w.progress.last().rowsSent, qint64(rows.size()));
    QCOMPARE(w.progress.last().statementsFailed, int(reports.size()));
}

// A connection that cannot be opened costs one report, not one per statement; the next file
// tries afresh.
void TestImportRun::connectionFailureIsOneReportPerFile() {
    Window w;
    int opened = 0;
    const ConnectionSettings good = w.settings;
    ConnectionSettings bad = good;
    bad.database = w.dir.filePath(QStringLiteral("missing/folder/target.db"));
    w.connectionValues = [&] { return ++opened == 1 ? bad : good; };
    w.addFile(QStringLiteral("1.csv"), "k,v\na,1\nb,2\nc,3\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\nd,4\n");
    w.run();

    QCOMPARE(w.reportTexts().size(), 1);
    QVERIFY(w.reportTexts().first().contains(Report(132)));
    QCOMPARE(w.database.statements(),
             QStringList({QStringLiteral("CREATE TABLE [NewTable2]([k] TEXT, [v] TEXT);"),
                          QStringLiteral("INSERT INTO [NewTable2] VALUES('d','4');")}));
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("NewTable2")});
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Finished with 1 error.")});
    QCOMPARE(w.busy.changes, (QList<bool>{true, false, true, false}));
}

// A table the server refuses to create (here: one of that name already exists, unlisted) would
// otherwise receive the file's rows.
void TestImportRun::rejectedCreateSendsNoRows() {
    Window w;
    w.sqlite().exec(QStringLiteral("CREATE TABLE NewTable1(k TEXT, v TEXT)"));
    w.sqlite().exec(QStringLiteral("INSERT INTO NewTable1 VALUES('old', 'row')"));
    w.addFile(QStringLiteral("1.csv"), "k,v\nnew,1\nnew,2\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\nnext,3\n");
    w.run();

    QCOMPARE(w.reportTexts().size(), 1);
    QVERIFY(w.reportTexts().first().contains(Report(190)));
    QCOMPARE(w.rows(QStringLiteral("NewTable1")), Rows({{"old", "row"}}));
    QCOMPARE(w.rows(QStringLiteral("NewTable2")), Rows({{"next", "3"}}));
    QCOMPARE(w.tables.names(), QStringList{QStringLiteral("NewTable2")});
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Finished with 1 error.")});
}

void TestImportRun::everyHeaderFieldGetsAColumn() {
    Window w;
    w.addFile(QStringLiteral("h.csv"), "id,,name,Name,a b,ab,%%\n1,2,3,4,5,6,7\n");
    w.run();

    QCOMPARE(w.database.statements().first(),
             QStringLiteral("CREATE TABLE [NewTable1]([id] TEXT, [Column2] TEXT, [name] TEXT, [Name4] TEXT, "
                            "[ab] TEXT, [ab6] TEXT, [Column7] TEXT);"));
    QCOMPARE(w.rows(QStringLiteral("NewTable1")), Rows({{"1", "2", "3", "4", "5", "6", "7"}}));
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// A file that cannot be read, or whose first line is empty, gets one report naming it and is
// skipped; nothing of the file before it stands in for it.
void TestImportRun::unreadableFilesAreReportedAndSkipped() {
    Window w;
    w.addFile(QStringLiteral("good.csv"), "k,v\nfirst,1\n");
    const QString missing = w.dir.filePath(QStringLiteral("missing.csv"));
    w.files.paths << missing;
    const QString empty = w.addFile(QStringLiteral("empty.csv"), "");
    const QString blankHeader = w.addFile(QStringLiteral("blank.csv"), "\r\nx,y\n");
    w.addFile(QStringLiteral("last.csv"), "k,v\nlast,5\n");
    w.run();

    const QStringList reports = w.reportTexts();
    QCOMPARE(reports.size(), 3);
    QVERIFY2(reports.at(0).contains(missing) && reports.at(0).contains(Report(146)),
             qPrintable(reports.at(0)));
    QVERIFY2(reports.at(1).contains(empty), qPrintable(reports.at(1)));
    QVERIFY2(reports.at(2).contains(blankHeader), qPrintable(reports.at(2)));
    QCOMPARE(w.sqlite().tables(), QStringList({QStringLiteral("NewTable1"), QStringLiteral("NewTable5")}));
    QCOMPARE(w.rows(QStringLiteral("NewTable5")), Rows({{"last", "5"}}));
    QCOMPARE(w.database.statements().size(), 4);
    QCOMPARE(w.tables.names(), QStringList({QStringLiteral("NewTable5"), QStringLiteral("NewTable1")}));
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Finished with 3 errors.")});
}

// An append table that cannot even be read would refuse every row, one report each.
void TestImportRun::unreadableAppendTableIsOneReport() {
    Window w;
    w.tables.append(QStringLiteral("Gone"));
    w.tables.select(0);
    w.options.tableMode = TableMode::AppendExisting;
    w.addFile(QStringLiteral("a.csv"), "1,2\n3,4\n5,6\n");
    w.run();

    QCOMPARE(w.reportTexts().size(), 1);
    QVERIFY2(w.reportTexts().first().contains(Report(344)), qPrintable(w.reportTexts().first()));
    QVERIFY(w.database.statements().isEmpty());
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Finished with 1 error.")});
}

// The user may click in the window while a run works: a file keeps the choices it started with,
// and the separator holds for the whole run.
void TestImportRun::optionsAreTakenOncePerFile() {
    Window w;
    w.addFile(QStringLiteral("1.csv"), "k,v\na,1\nb,2\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\nc,3\n");
    w.onProgress = [&](const ImportProgress& p) {
        if (p.fileIndex == 1 && !p.finished) {
            w.options.tableNamePattern = QStringLiteral("Other[counter]");
            w.options.separatorChoice = SeparatorChoice::CommaSpace;
        }
    };
    w.run();

    QCOMPARE(w.rows(QStringLiteral("NewTable1")), (QList<QStringList>{{"a", "1"}, {"b", "2"}}));
    QCOMPARE(w.rows(QStringLiteral("Other2")), Rows({{"c", "3"}}));
    QCOMPARE(w.tables.names(), QStringList({QStringLiteral("Other2"), QStringLiteral("NewTable1")}));
}

void TestImportRun::secondClickDuringARunDoesNothing() {
    Window w;
    w.addFile(QStringLiteral("1.csv"), "k,v\na,1\n");
    bool sawRunning = false;
    ImportRun run(w.context());
    w.onProgress = [&](const ImportProgress& p) {
        if (p.fileIndex == 1 && !p.finished && !sawRunning) {
            sawRunning = run.isRunning();
            QCOMPARE(run.run().end, RunOutcome::End::NotStarted);
        }
    };
    QCOMPARE(run.run().end, RunOutcome::End::Finished);

    QVERIFY(sawRunning);
    QVERIFY(!run.isRunning());
    QCOMPARE(w.database.openings().size(), 1);
    QCOMPARE(w.user.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(w.rows(QStringLiteral("NewTable1")), Rows({{"a", "1"}}));
}

// The event loop gets its turns while rows are sent, so the window repaints and takes clicks.
void TestImportRun::windowStaysLiveDuringARun() {
    Window w;
    QByteArray content = "k,v\n";
    for (int i = 0; i < 50; ++i)
        content += "row" + QByteArray::number(i) + ",x\n";
    w.addFile(QStringLiteral("many.csv"), content);
    int turnsWhileBusy = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (w.busy.isBusy())
            ++turnsWhileBusy;
    });
    ticker.start(1);
    // Time passes without a turn, as in a long import, so the loop owes the window one at its
    // first row and the timer is due by then.
    QTest::qSleep(20);
    w.run();

    QVERIFY2(turnsWhileBusy > 0, "the event loop never ran while the file was in progress");
    QCOMPARE(w.rows(QStringLiteral("NewTable1")).size(), 50);
}

// The program is closing: the run ends at the next row, gives the connection back and leaves the
// window idle, with no closing message.
void TestImportRun::stopRequestEndsTheRun() {
    Window w;
    w.addFile(QStringLiteral("1.csv"), "k,v\na,1\nb,2\n");
    w.addFile(QStringLiteral("2.csv"), "k,v\nc,3\n");
    ImportRun run(w.context());
    w.onProgress = [&](const ImportProgress& p) {
        if (p.fileIndex == 1)
            run.requestStop();
    };
    QCOMPARE(run.run().end, RunOutcome::End::Stopped);

    QVERIFY(w.user.messages.isEmpty());
    QVERIFY(w.database.statements().isEmpty());
    QCOMPARE(w.database.openings().size(), 1);
    QCOMPARE(w.database.events().last(), QStringLiteral("close"));
    QVERIFY(!w.busy.isBusy());
    QVERIFY(!run.isRunning());
    QCOMPARE(w.tables.count(), 0);
}

// Two runs side by side on threads of their own, each against its own database file: a stop asked
// of one ends that run only, and neither run's state reaches the other.
void TestImportRun::twoRunsOnTwoThreadsEachWithItsOwnStop() {
    Window a;
    Window b;
    QByteArray content = "k,v\n";
    for (int i = 0; i < 300; ++i)
        content += "row" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    for (Window* w : {&a, &b}) {
        w->addFile(QStringLiteral("1.csv"), content);
        w->addFile(QStringLiteral("2.csv"), content);
    }
    ImportContext contextA = a.context();
    ImportContext contextB = b.context();
    // Threads without an event loop of their own.
    contextA.yield = [] {};
    contextB.yield = [] {};
    ImportRun runA(contextA);
    ImportRun runB(contextB);
    a.onProgress = [&](const ImportProgress& p) {
        if (p.fileIndex == 2)
            runA.requestStop();
    };
    RunOutcome outcomeA;
    RunOutcome outcomeB;
    std::thread threadA([&] { outcomeA = runA.run(); });
    std::thread threadB([&] { outcomeB = runB.run(); });
    threadA.join();
    threadB.join();

    QCOMPARE(outcomeA.end, RunOutcome::End::Stopped);
    QCOMPARE(outcomeA.files.size(), 2);
    QCOMPARE(outcomeA.files[0].rowsSent, qint64(300));
    QCOMPARE(outcomeA.files[1].rowsSent, qint64(0));
    QCOMPARE(a.rows(QStringLiteral("NewTable1")).size(), 300);
    QVERIFY(a.user.messages.isEmpty());

    QCOMPARE(outcomeB.end, RunOutcome::End::Finished);
    QCOMPARE(outcomeB.rowsSent(), qint64(600));
    QCOMPARE(b.rows(QStringLiteral("NewTable1")).size(), 300);
    QCOMPARE(b.rows(QStringLiteral("NewTable2")).size(), 300);
    QCOMPARE(outcomeB.closingMessage, QStringList{QStringLiteral("Done.")});
    QCOMPARE(b.user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// A link that breaks, or a database that fills up, halfway through a file: one report, not one per
// row left; nothing more is sent from that file; the rows left are counted; the next file opens its
// own connection and arrives. A statement the server merely refuses still costs only its row. The
// row whose statement lost its connection is in doubt, not refused: the closing message says so.
void TestImportRun::failureThatEndsTheConnectionStopsTheFile_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("native");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<bool>("inDoubt");

    QTest::newRow("link failure") << "[FreeTDS][SQL Server]Communication link failure"
                                  << "08S01" << 20006 << true << true;
    QTest::newRow("connection no longer open") << "The connection is closed."
                                               << "08003" << 0 << true << true;
    QTest::newRow("FreeTDS: the server hung up, outside class 08")
        << "[FreeTDS][SQL Server]Unexpected EOF from the server"
        << "01000" << 20017 << true << true;
    QTest::newRow("server's transaction log full")
        << "[FreeTDS][SQL Server]The transaction log for database 'Sales' is full."
        << "42000" << 9002 << true << false;
    QTest::newRow("one row refused") << "[FreeTDS][SQL Server]String or binary data would be truncated."
                                     << "22001" << 8152 << false << false;
}

void TestImportRun::failureThatEndsTheConnectionStopsTheFile() {
    QFETCH(QString, description);
    QFETCH(QString, state);
    QFETCH(int, native);
    QFETCH(bool, stops);
    QFETCH(bool, inDoubt);

    Window w;
    // The CREATE and three rows go through; the fourth row's statement fails.
    BreakingDatabase breaking(w.database, DatabaseError(description, state, native), 5, !stops);
    w.front = &breaking;
    QByteArray first = "k,v\n";
    for (int i = 1; i <= 10; ++i)
        first += "row" + QByteArray::number(i) + ",x\n";
    first += "\nno separator\n"; // no rows: neither sent nor counted
    w.addFile(QStringLiteral("first.csv"), first);
    w.addFile(QStringLiteral("second.csv"), "k,v\nnext,1\nnext,2\n");
    w.run();

    const QStringList reports = w.reportTexts();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(description) && reports.first().contains(Report(250)),
             qPrintable(reports.first()));
    QCOMPARE(breaking.attempts.size(), 2);
    QCOMPARE(breaking.attempts.at(0).size(), stops ? 5 : 11); // after a stop, nothing more is sent
    QCOMPARE(breaking.attempts.at(0).last(),
             stops ? QStringLiteral("INSERT INTO [NewTable1] VALUES('row4','x');")
                   : QStringLiteral("INSERT INTO [NewTable1] VALUES('row10','x');"));
    QCOMPARE(w.rows(QStringLiteral("NewTable1")).size(), stops ? 3 : 9);
    QCOMPARE(w.rows(QStringLiteral("NewTable2")), Rows({{"next", "1"}, {"next", "2"}}));
    QCOMPARE(w.tables.names(), QStringList({QStringLiteral("NewTable2"), QStringLiteral("NewTable1")}));
    QCOMPARE(w.database.events().count(QStringLiteral("close")), 2);
    QCOMPARE(w.progress.last().rowsSent, qint64(stops ? 5 : 11));
    QCOMPARE(w.progress.last().rowsNotSent, qint64(stops ? 6 : 0));
    QCOMPARE(w.plainMessages(),
             QStringList{(stops ? QStringLiteral("Finished with 1 error.\r\n6 rows were not sent.")
                                : QStringLiteral("Finished with 1 error.")) +
                         (inDoubt ? QStringLiteral("\r\n1 row was sent without an answer and may or may not "
                                                   "be in the table.")
                                  : QString())});
    QCOMPARE(w.busy.changes, (QList<bool>{true, false, true, false}));
}

// The link is gone before the first row: every data row of the file is counted, the first line
// too when it is a row of the append.
void TestImportRun::connectionLostAtTheColumnProbeCountsEveryRow() {
    Window w;
    w.sqlite().exec(QStringLiteral("CREATE TABLE Target(a TEXT, b TEXT)"));
    w.tables.append(QStringLiteral("Target"));
    w.tables.select(0);
    w.options.tableMode = TableMode::AppendExisting;
    // The fake's first connection is gone from its first statement on; the probe is its first call.
    class GoneAtProbe : public Database {
    public:
        explicit GoneAtProbe(Database& real) : m_real(real) {}
        std::unique_ptr<Connection> open(const QString& connectionString,
                                         const OpenOptions& options) override {
            auto real = m_real.open(connectionString, options);
            if (m_opened++ > 0)
                return real;
            class Gone : public Connection {
            public:
                void execute(const QString&) override { fail(); }
                int columnCount(const QString&) override { fail(); }
                std::unique_ptr<CatalogCursor> tables() override { fail(); }
                void close() override {}

            private:
                [[noreturn]] static void fail() {
                    throw DatabaseError(QStringLiteral("[FreeTDS][SQL Server]Communication link failure"),
                                        QStringLiteral("08S01"), 20006);
                }
            };
            return std::make_unique<Gone>();
        }

    private:
        Database& m_real;
        int m_opened = 0;
    } gone(w.database);
    w.front = &gone;
    w.addFile(QStringLiteral("a.csv"), "h1,h2\nr1,x\nr2,y\n");
    w.addFile(QStringLiteral("b.csv"), "s1,t\ns2,u\n");
    w.run();

    QCOMPARE(w.reportTexts().size(), 1);
    QVERIFY2(w.reportTexts().first().contains(Report(344)), qPrintable(w.reportTexts().first()));
    QCOMPARE(w.progress.last().rowsNotSent, qint64(3));
    QCOMPARE(w.rows(QStringLiteral("Target")), Rows({{"s1", "t"}, {"s2", "u"}}));
    QCOMPARE(w.plainMessages(),
             QStringList{QStringLiteral("Finished with 1 error.\r\n3 rows were not sent.")});
}

// The embedded default's database file on a disk that fills up for real: SQLite answers
// "database or disk is full" (SQLITE_FULL, native code 13, SQLSTATE HY000) for the row that does
// not fit; that one report stands for the rest of the file. Room is made before the next file,
// which then arrives.
void TestImportRun::fullDiskStopsTheFile() {
    Window w;
    const QString small = w.dir.filePath(QStringLiteral("small"));
    const TinyDisk disk(small, 128);
    if (!disk.mounted())
        QSKIP("mounting a small tmpfs needs root; this run may not mount");
    w.settings.database = small + QStringLiteral("/target.db");
    // Room the administrator frees once the first file has stopped.
    QFile filler(small + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    QVERIFY(filler.write(QByteArray(48 * 1024, 'f')) == 48 * 1024);
    filler.close();
    w.onProgress = [&](const ImportProgress& p) {
        if (p.rowsNotSent > 0 && filler.exists())
            filler.remove();
    };
    const int rows = 2000;
    QByteArray first = "name,text\n";
    for (int i = 1; i <= rows; ++i)
        first += "row" + QByteArray::number(i) + "," + QByteArray(100, 'x') + "\n";
    w.addFile(QStringLiteral("big.csv"), first);
    w.addFile(QStringLiteral("small.csv"), "k,v\nafter,room\n");
    w.run();

    const QStringList reports = w.reportTexts();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(QStringLiteral("[SQLite]database or disk is full (13)")) &&
                 reports.first().contains(Report(250)),
             qPrintable(reports.first()));
    const qint64 arrived = w.rows(QStringLiteral("NewTable1")).size();
    QVERIFY2(arrived > 0 && arrived < rows, qPrintable(QString::number(arrived)));
    // The first file's connection: its CREATE, the rows that fit, the one that did not, and no more.
    const QStringList events = w.database.events();
    const qsizetype firstClose = events.indexOf(QStringLiteral("close"));
    QCOMPARE(firstClose, 1 + 1 + arrived + 1);
    QVERIFY(events.at(firstClose - 1).startsWith(QStringLiteral("execute INSERT INTO [NewTable1]")));
    QCOMPARE(w.progress.last().rowsNotSent, rows - arrived - 1);
    QCOMPARE(w.rows(QStringLiteral("NewTable2")), Rows({{"after", "room"}}));
    QCOMPARE(w.plainMessages(),
             QStringList{
                 QStringLiteral("Finished with 1 error.\r\n%1 rows were not sent.").arg(rows - arrived - 1)});
}

// With Unicode columns a new table keeps every character, so the code page refuses nothing. SQLite
// gets the type without the SQL Server's length MAX, which it would refuse.
void TestImportRun::unicodeColumnsKeepEveryCharacter() {
    Window w;
    w.options.unicodeColumns = true;
    w.addFile(QStringLiteral("cities.csv"), "City,Note\nRoma,Città €\nŁódź,x\nAthens,Ω ≈ ∑\n");
    CodePageServer server(w.database, 1252, {});
    w.runAgainst(server);

    QVERIFY2(w.reportTexts().isEmpty(), qPrintable(w.reportTexts().join(QLatin1Char('\n'))));
    QCOMPARE(w.database.statements().first(),
             QStringLiteral("CREATE TABLE [NewTable1]([City] NVARCHAR, [Note] NVARCHAR);"));
    QCOMPARE(w.rows(QStringLiteral("NewTable1")),
             Rows({{"Roma", "Città €"}, {"Łódź", "x"}, {"Athens", "Ω ≈ ∑"}}));
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Done.")});
}

// Types chosen from the whole file: a column that one late value breaks stays text, no row is
// refused for its type, every value reads back as the file wrote it, and whole numbers are stored
// as numbers. The embedded default keeps exact decimals as text, which its DECIMAL would not.
void TestImportRun::detectedTypesKeepEveryValue_data() {
    QTest::addColumn<bool>("fastLoad");
    QTest::addColumn<bool>("quoted");
    QTest::newRow("one row per statement") << false << false;
    QTest::newRow("fast load") << true << false;
    QTest::newRow("fields in double quotes") << false << true;
}

void TestImportRun::detectedTypesKeepEveryValue() {
    QFETCH(bool, fastLoad);
    QFETCH(bool, quoted);
    Window w;
    w.options.detectTypes = true;
    w.options.fastLoad = fastLoad;
    w.options.quotedFields = quoted;
    QByteArray content = "id,price,day,at,note,code,late\n"
                         "1,12.50,2024-02-29,2024-02-29T13:45:09,Zo\xC3\xAB,03301,7\n"
                         "\n"
                         ",-3.25,1999-12-31,2024-03-01 08:00:00.5,O'Brien,12,8\n"
                         "3,100.00,,,\"quoted\",,9\n"
                         "2147483647,0.01,2000-01-01,2000-01-01 00:00,x,1,n/a\n";
    if (quoted)
        content.replace("\"quoted\"", "\"a,b\"");
    w.addFile(QStringLiteral("typed.csv"), content);
    w.run();

    QVERIFY2(w.reportTexts().isEmpty(), qPrintable(w.reportTexts().join(QLatin1Char('\n'))));
    QCOMPARE(w.database.statements().first(),
             QStringLiteral("CREATE TABLE [NewTable1]([id] INT, [price] TEXT, [day] DATE, [at] DATETIME2(1), "
                            "[note] NVARCHAR(16), [code] NVARCHAR(16), [late] NVARCHAR(16));"));
    const QString third = quoted ? QStringLiteral("a,b") : QStringLiteral("quoted");
    QCOMPARE(w.rows(QStringLiteral("NewTable1")),
             Rows({{"1", "12.50", "2024-02-29", "2024-02-29T13:45:09", "Zoë", "03301", "7"},
                   {kNull, "-3.25", "1999-12-31", "2024-03-01 08:00:00.5", "O'Brien", "12", "8"},
                   {"3", "100.00", kNull, kNull, third, kNull, "9"},
                   {"2147483647", "0.01", "2000-01-01", "2000-01-01 00:00", "x", "1", "n/a"}}));
    QCOMPARE(
        w.sqlite().column(QStringLiteral("SELECT typeof(id) || ' ' || typeof(price) FROM NewTable1 WHERE "
                                         "id IS NOT NULL ORDER BY id")),
        QStringList({"integer text", "integer text", "integer text"}));
    QCOMPARE(w.plainMessages(), QStringList{QStringLiteral("Done.")});
}

void TestImportRun::detectionIsStoppedBeforeTheTableIsMade() {
    Window w;
    w.options.detectTypes = true;
    QByteArray content = "a,b\n";
    for (int k = 0; k < 20000; ++k)
        content += QByteArray::number(k) + ",x\n";
    w.addFile(QStringLiteral("long.csv"), content);
    ImportRun run(w.context());
    // The stop comes as the progress line first says that the types are being chosen.
    w.onProgress = [&](const ImportProgress& p) {
        if (p.typeDetectionPercent)
            run.requestStop();
    };
    const RunOutcome outcome = run.run();

    QCOMPARE(outcome.end, RunOutcome::End::Stopped);
    QVERIFY(w.database.statements().isEmpty());
    QVERIFY(!w.sqlite().tables().contains(QStringLiteral("NewTable1")));
    QCOMPARE(outcome.files.size(), 1);
    QCOMPARE(outcome.files.first().stop, FileStop::RunStopped);
    QCOMPARE(outcome.files.first().stopLine, qint64(2));
}

QUENLOW_CORE_TEST_MAIN(TestImportRun)
#include "tst_importrun.moc"

// A database whose text columns hold a code page's characters only would store "?" for the others
// and report success: such a row is reported with its line, column and character, and not sent.
void TestImportRun::codePageKeepsRowsItCannotStore_data() {
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("codePageColumns");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Rows>("stored");
    QTest::addColumn<QStringList>("reports"); // %1 stands for the file's path

    const QByteArray cities = "City,Note\nRoma,Città €\nŁódź,x\n\nAthens,Ω ≈ ∑\nParis,ok\n";
    QTest::newRow("new table: every column is code-page text")
        << false << QStringList{} << cities << Rows{{"Roma", "Città €"}, {"Paris", "ok"}}
        << QStringList{
               "Line 3 of %1 was not sent: column 1 (City) holds \"Ł\" (U+0141), which the database's "
               "code page 1252 cannot store.",
               "Line 5 of %1 was not sent: column 2 (Note) holds \"Ω\" (U+03A9), which the database's "
               "code page 1252 cannot store."};
    QTest::newRow("existing table: a Unicode column keeps anything")
        << true << QStringList{"City"} << cities
        << Rows{{"Roma", "Città €"}, {"Athens", "Ω ≈ ∑"}, {"Paris", "ok"}}
        << QStringList{
               "Line 3 of %1 was not sent: column 1 (City) holds \"Ł\" (U+0141), which the database's "
               "code page 1252 cannot store."};
    QTest::newRow("existing table of Unicode columns only")
        << true << QStringList{} << cities
        << Rows{{"Roma", "Città €"}, {"Łódź", "x"}, {"Athens", "Ω ≈ ∑"}, {"Paris", "ok"}} << QStringList{};
    QTest::newRow("a character beyond the first plane is named whole")
        << false << QStringList{} << QByteArray("a,b\nok,\xF0\x9F\x98\x80\n") << Rows{}
        << QStringList{"Line 2 of %1 was not sent: column 2 (b) holds \"\U0001F600\" (U+1F600), "
                       "which the database's code page 1252 cannot store."};
}

void TestImportRun::codePageKeepsRowsItCannotStore() {
    QFETCH(bool, append);
    QFETCH(QStringList, codePageColumns);
    QFETCH(QByteArray, content);
    QFETCH(Rows, stored);
    QFETCH(QStringList, reports);

    Window w;
    QString table = QStringLiteral("NewTable1");
    if (append) {
        table = QStringLiteral("Cities");
        w.sqlite().exec(QStringLiteral("CREATE TABLE Cities(City TEXT, Note TEXT)"));
        w.tables.append(table);
        w.tables.select(0);
        w.options.tableMode = TableMode::AppendExisting;
        w.options.skipFirstLine = true;
    }
    const QString path = w.addFile(QStringLiteral("cities.csv"), content);
    CodePageServer server(w.database, 1252, codePageColumns);
    w.runAgainst(server);

    const int insertLabel = append ? 408 : 250;
    QCOMPARE(w.reportTexts().size(), reports.size());
    for (int k = 0; k < reports.size(); ++k) {
        QVERIFY2(w.reportTexts()[k].startsWith(reports[k].arg(path) + QStringLiteral("\r")),
                 qPrintable(w.reportTexts()[k]));
        QVERIFY(w.reportTexts()[k].contains(Report(insertLabel)));
    }
    QCOMPARE(w.rows(table), stored);
    // A reported row sends nothing at all.
    QCOMPARE(w.database.statements().size(), stored.size() + (append ? 0 : 1));
    const QString closing = reports.isEmpty() ? QStringLiteral("Done.")
                            : reports.size() == 1
                                ? QStringLiteral("Finished with 1 error.")
                                : QStringLiteral("Finished with %1 errors.").arg(reports.size());
    QCOMPARE(w.plainMessages(), QStringList{closing});
    QCOMPARE(w.progress.last().rowsSent, qint64(stored.size()));
}
