// Fast load through parameters: on the embedded default's driver (SQLite behind the driver name
// "SQL Server", through the real ODBC stack), a batch goes as one prepared INSERT of many rows whose
// values are bound as parameters. Against the one-row load of the same files: the same rows stored
// (value for value, NULL for NULL, type for type), the same lines refused with the same
// descriptions, in the same order, with and without the load ledger; a batch whose answer is lost
// stays in doubt and is never sent again.

#include "core/BusyState.h"
#include "db/ConnectionSettings.h"
#include "db/ForwardingConnection.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/LoadLedger.h"
#include "import/RunReportCollector.h"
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
#include <optional>
#include <sqlite3.h>

using namespace quenlow;
using quenlow::test::ScriptedUserPort;

namespace {

using Rows = QList<QStringList>;

using test::SqliteExec;

// Every row of the table, each value with the type SQLite stored it as ("text:O'Brien",
// "integer:42", "null"), sorted.
Rows StoredRows(const QString& path, const QString& table) {
    Rows rows;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table.toUtf8() + "\"").constData(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const int type = sqlite3_column_type(stmt, c);
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                   sqlite3_column_bytes(stmt, c));
            switch (type) {
            case SQLITE_NULL:
                row << QStringLiteral("null");
                break;
            case SQLITE_INTEGER:
                row << QStringLiteral("integer:") + text;
                break;
            case SQLITE_FLOAT:
                row << QStringLiteral("real:") + text;
                break;
            default:
                row << QStringLiteral("text:") + text;
            }
        }
        rows << row;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Stands in front of the real database to count the calls that store rows through parameters,
// and to fail chosen ones as a server does whose answer is lost. Every other call reaches the real
// connection unchanged.
class RowCallsDatabase : public Database {
public:
    explicit RowCallsDatabase(Database& real) : m_real(real) {}
    ServerDriver serverDriver() override { return m_real.serverDriver(); }
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        return std::make_unique<Link>(*this, m_real.open(connectionString, options));
    }
    int calls = 0;      // insertRows calls that reached the stand-in
    qint64 rowsOut = 0; // the rows of those calls
    int statements = 0; // INSERT statement texts (a statement of one row goes as its text)
    // From call `failAt` on, `failures` calls fail with `failure` without reaching the database.
    std::optional<DatabaseError> failure;
    int failAt = 0;
    int failures = 0;

private:
    class Link : public ForwardingConnection {
    public:
        Link(RowCallsDatabase& db, std::unique_ptr<Connection> real) : ForwardingConnection(std::move(real)), m_db(db) {}
        void execute(const QString& statement) override {
            // The ledger's own record aside.
            if (statement.startsWith(QLatin1String("INSERT")) && !statement.contains(QLatin1String(kLedgerTable)))
                ++m_db.statements;
            ForwardingConnection::execute(statement);
        }
        bool insertsRows() override { return real().insertsRows(); }
        void insertRows(const RowsToInsert& rows) override {
            const int at = ++m_db.calls;
            m_db.rowsOut += rows.to - rows.from;
            if (m_db.failure && at >= m_db.failAt && at < m_db.failAt + m_db.failures)
                throw *m_db.failure;
            real().insertRows(rows);
        }

    private:
        RowCallsDatabase& m_db;
    };
    Database& m_real;
};

struct Load {
    QTemporaryDir dir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                          ? QStringLiteral("/dev/shm/quenlow-parameterload-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/quenlow-parameterload-XXXXXX")};
    OdbcDatabase odbc;
    RowCallsDatabase database{odbc};
    ScriptedUserPort user;
    RunOutcome outcome;
    RunReport report;
    QByteArray rejectedBytes;

    QString databasePath() const { return dir.filePath(QStringLiteral("target.db")); }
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

using test::RefusingFile;
const QString kTable = test::kRefusingTable;
const QString kCreate = test::kCreateRefusingTable;

// Loads `content` as a.csv: appended to Target, or into a new table (NewTable1) whose columns are
// named by the first line, with their types chosen from the data when `detectTypes`.
void RunLoad(Load& load, const QByteArray& content, bool fast, bool create = false, bool detectTypes = false,
             bool ledger = false) {
    if (!create)
        SqliteExec(load.databasePath(), kCreate);
    QFile f(load.dir.filePath(QStringLiteral("a.csv")));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write the file");
    f.close();
    PathList paths;
    paths.paths << f.fileName();
    StringTableList tables;
    if (!create) {
        tables.append(kTable);
        tables.select(0);
    }
    SimpleBusyState busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    options.tableMode = create ? TableMode::CreateNew : TableMode::AppendExisting;
    options.skipFirstLine = !create;
    options.fastLoad = fast;
    options.detectTypes = detectTypes;
    options.keepLedger = ledger;
    if (!create)
        options.appendTable = kTable;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("sa");
    settings.password = QStringLiteral("secret");
    settings.database = load.databasePath();
    RunReportCollector collector(load.dir.filePath(QStringLiteral("reports")));
    ImportRun run(ImportContext{load.database, load.user, paths, tables, busy, [&] { return options; },
                                [&] { return settings; }, {}},
                  RunSettings{&collector, false, false});
    load.outcome = run.run();
    load.report = collector.report();
    for (const FileReport& file : load.report.files) {
        QFile rejected(file.rejectedFile);
        if (!file.rejectedFile.isEmpty() && rejected.open(QIODevice::ReadOnly))
            load.rejectedBytes += rejected.readAll();
    }
}

} // namespace

class TestParameterLoad : public QObject {
    Q_OBJECT

private slots:
    void sameResultAsOneRowPerStatement_data();
    void sameResultAsOneRowPerStatement();
    void sameValuesAsTheStatementTexts_data();
    void sameValuesAsTheStatementTexts();
    void lostAnswerLeavesTheBatchInDoubt_data();
    void lostAnswerLeavesTheBatchInDoubt();
};

void TestParameterLoad::sameResultAsOneRowPerStatement_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("mostCalls"); // the insertRows calls the load may make at most
    QTest::addColumn<int>("mostTexts"); // the INSERT texts it may send at most
    QTest::addColumn<bool>("ledger");
    // Each case with and without the load ledger, whose record goes in each batch's transaction.
    const auto add = [](const char* name, const QByteArray& file, int calls, int texts) {
        for (const bool ledger : {false, true})
            QTest::addRow("%s%s", name, ledger ? ", ledger" : "") << file << calls << texts << ledger;
    };

    // A refused batch is taken apart in halves, a few calls for each refused row, down to the
    // row's own text.
    add("clean file of several batches", RefusingFile(2500, {}), 3, 0);
    add("first row of a batch", RefusingFile(1500, {2, 1002}), 40, 4);
    add("middle of a batch", RefusingFile(1500, {500}), 24, 2);
    add("last row of a batch", RefusingFile(1500, {1001}), 24, 2);
    add("two side by side and one apart", RefusingFile(1200, {300, 301, 777}), 44, 6);
    QList<int> everyLine;
    for (int line = 2; line <= 41; ++line)
        everyLine << line;
    add("every row refused", RefusingFile(40, everyLine), 80, 40);
    // A statement of one row is its text.
    add("a batch of one, refused", RefusingFile(1, {2}), 0, 1);
    // Rows of 3,000 characters: a batch holds fewer of them.
    add("long lines cut batches by length", RefusingFile(300, {50, 83, 84, 299}, 3000), 40, 8);
    add("a line longer than a batch may be", RefusingFile(5, {3}, 300000), 0, 5);
    // The text ends at the NUL, and the database refuses what is left of it; as a value it would
    // have ended the value. The row goes as its text, between the batches around it.
    static constexpr char kNulInValue[] = "k,v,u\na,v,u1\nb,v\0w,u2\nc,v,u3\nd,v,u4\n";
    add("a NUL character in a value", QByteArray(kNulInValue, sizeof kNulInValue - 1), 1, 2);
    add("skipped, cut, padded, repeated and quoted lines",
        QByteArray("k,v,u\n"
                   "a,v,u1\n"
                   "\n"
                   "lonely line\n"
                   "b,v,u2,extra,more\n"
                   "c,v\n"
                   "d,v,twin\n"
                   "e,v,twin\n"
                   "f,bad,u3\n"
                   "O'Brien,\"quoted\",u4\n"
                   "g,\"\",u5\n"
                   "h,v,u6"),
        12, 8);
}

void TestParameterLoad::sameResultAsOneRowPerStatement() {
    QFETCH(QByteArray, file);
    QFETCH(int, mostCalls);
    QFETCH(int, mostTexts);
    QFETCH(bool, ledger);

    Load perRow;
    RunLoad(perRow, file, false, false, false, ledger);
    Load fast;
    RunLoad(fast, file, true, false, false, ledger);

    QVERIFY2(fast.database.calls > 0 || mostCalls == 0, "the rows did not go as parameters");
    QVERIFY2(fast.database.calls <= mostCalls, qPrintable(QString::number(fast.database.calls)));
    QVERIFY2(fast.database.statements <= mostTexts, qPrintable(QString::number(fast.database.statements)));
    QCOMPARE(StoredRows(fast.databasePath(), kTable), StoredRows(perRow.databasePath(), kTable));
    QCOMPARE(fast.errorReports(), perRow.errorReports());
    QCOMPARE(fast.rejected(), perRow.rejected());
    QCOMPARE(fast.rejectedBytes, perRow.rejectedBytes);
    QCOMPARE(fast.outcome.rowsSent(), perRow.outcome.rowsSent());
    QCOMPARE(fast.outcome.rowsRefused(), perRow.outcome.rowsRefused());
    QCOMPARE(fast.outcome.rowsInDoubt(), qint64(0));
    QCOMPARE(fast.user.messageTexts().last(), perRow.user.messageTexts().last());
}

// A new table, with its column types chosen from the data or all text: every value arrives as the
// statement text would carry it, double quotes, NULLs, the first position's '' and the date-time's
// T included, and is stored as the same type.
void TestParameterLoad::sameValuesAsTheStatementTexts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("detectTypes");

    const QByteArray mixed = "id,amount,day,at,name\n"
                             "1,2.50,2024-01-31,2024-01-31T10:20:30,O'Brien\n"
                             ",,,,\n"
                             "3,-4,2024-02-01,2024-02-01T00:00:00,\"quoted\"\n"
                             "4,7.125,,,\"\"\n"
                             "5,0,2024-03-01,2024-03-01T23:59:59,Zoë ∑ \U0001F600\n";
    QTest::newRow("text columns") << mixed << false;
    QTest::newRow("typed columns") << mixed << true;
    QTest::newRow("quoted fields and an empty first value")
        << QByteArray("a,b,c\n\"\",x,\"say \"\"hi\"\"\"\n,,\n\"1,5\",\"\",\"\"\n") << true;
}

void TestParameterLoad::sameValuesAsTheStatementTexts() {
    QFETCH(QByteArray, file);
    QFETCH(bool, detectTypes);

    Load perRow;
    RunLoad(perRow, file, false, true, detectTypes);
    Load fast;
    RunLoad(fast, file, true, true, detectTypes);

    QVERIFY2(fast.database.calls > 0, "the rows did not go as parameters");
    const Rows stored = StoredRows(fast.databasePath(), QStringLiteral("NewTable1"));
    QVERIFY(!stored.isEmpty());
    QCOMPARE(stored, StoredRows(perRow.databasePath(), QStringLiteral("NewTable1")));
    QCOMPARE(fast.rejected(), perRow.rejected());
    QCOMPARE(fast.outcome.rowsSent(), perRow.outcome.rowsSent());
}

Q_DECLARE_METATYPE(std::optional<quenlow::DatabaseError>)

void TestParameterLoad::lostAnswerLeavesTheBatchInDoubt_data() {
    QTest::addColumn<std::optional<DatabaseError>>("failure");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("inDoubt");
    QTest::addColumn<qint64>("notSent");
    QTest::addColumn<int>("calls");

    // 3,500 rows in batches of 1,000: the second batch's answer is lost.
    const DatabaseError timeLimit(QStringLiteral("Query timeout expired"), QStringLiteral("HYT00"));
    const DatabaseError cancelled(QStringLiteral("Operation canceled"), QStringLiteral("HY008"));
    const DatabaseError linkLost(QStringLiteral("Communication link failure"), QStringLiteral("08S01"));
    QTest::newRow("time limit: in doubt, the rest go on") << std::optional(timeLimit) << qint64(2500)
                                                          << qint64(1000) << qint64(0) << 4;
    QTest::newRow("cancelled: in doubt, the rest go on") << std::optional(cancelled) << qint64(2500)
                                                         << qint64(1000) << qint64(0) << 4;
    // The rows gathered meanwhile for the third batch never went out.
    QTest::newRow("link lost: in doubt, nothing more goes out")
        << std::optional(linkLost) << qint64(1000) << qint64(1000) << qint64(1500) << 2;
}

void TestParameterLoad::lostAnswerLeavesTheBatchInDoubt() {
    QFETCH(std::optional<DatabaseError>, failure);
    QFETCH(qint64, sent);
    QFETCH(qint64, inDoubt);
    QFETCH(qint64, notSent);
    QFETCH(int, calls);

    Load fast;
    fast.database.failure = failure;
    fast.database.failAt = 2;
    fast.database.failures = 1;
    RunLoad(fast, RefusingFile(3500, {}), true);

    // Never sent again, whole or in halves.
    QCOMPARE(fast.database.calls, calls);
    QCOMPARE(fast.outcome.rowsSent(), sent);
    QCOMPARE(fast.outcome.rowsInDoubt(), inDoubt);
    QCOMPARE(fast.outcome.rowsRefused(), qint64(0));
    QCOMPARE(StoredRows(fast.databasePath(), kTable).size(), qsizetype(1 + sent));
    QCOMPARE(fast.outcome.rowsNotSent(), notSent);
}

QUENLOW_CORE_TEST_MAIN(TestParameterLoad)
#include "tst_parameterload.moc"
