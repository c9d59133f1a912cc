// The built quenlow-import run as a script runs it: in a folder of real files, against a real
// SQLite database behind the driver name "SQL Server" (the test's ODBC configuration reaches the
// program through its environment), with its exit status, standard error and standard output read
// back, and once with both written to files as under cron.

#include "core/Settings.h"
#include "db/SqliteFile.h"
#include "import/RunJournal.h"
#include "import/RunReportCollector.h"
#include "support/SqliteLock.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <optional>

using namespace quenlow;

namespace {

using Files = QList<QPair<QString, QByteArray>>;

struct Result {
    int exit = -1;
    QByteArray out;
    QByteArray err;
};

QStringList Lines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes a log file must not hold: every control character but the line feed, delete, and the
// C1 controls as UTF-8 writes them.
QString ControlCharacterIn(const QByteArray& bytes) {
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        const bool c1 = c == 0xC2 && k + 1 < bytes.size() &&
                        static_cast<unsigned char>(bytes[k + 1]) >= 0x80 &&
                        static_cast<unsigned char>(bytes[k + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return QStringLiteral("byte 0x%1 at %2 in: %3")
                .arg(c, 2, 16, QLatin1Char('0'))
                .arg(k)
                .arg(QString::fromUtf8(bytes));
    }
    return {};
}

} // namespace

class TestQuenlowImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exitStatusAndLines_data();
    void exitStatusAndLines();
    void reportFileHoldsTheKeptReport();
    void missingPasswordSaysHowToGiveOne();
    void redirectedOutputHasNoControlCharacters();
    void helpVersionAndManualPage();
    void previewPrintsTheCutAndTheHint();
    void detectedTypesFromTheCommandLine();
    void stopSignalStopsTheRunWithItsReport_data();
    void stopSignalStopsTheRunWithItsReport();
    void secondInterruptEndsAtOnce();
    void killedRunLeavesARecordOfHowFarItGot();
    void resumeFinishesAKilledRun();
    void resumeFinishesEveryFileOfAKilledRunAtOnce();
    void ledgerFinishesAKilledRunExactly();
    void twoLoadersLoadEachFileOnce();

private:
    void write(const Files& files) {
        for (const auto& [name, content] : files) {
            QFile file(m_dir.filePath(name));
            QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(),
                     qPrintable(name));
        }
    }
    Result run(const QStringList& arguments, const QByteArray& input = {},
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUENLOW_IMPORT_PROGRAM), arguments);
        process.write(input);
        process.closeWriteChannel();
        Result result;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            result.err = "did not finish: " + process.errorString().toUtf8();
            return result;
        }
        result.exit = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    QStringList withDatabase(QStringList arguments) const {
        arguments.replaceInStrings(QStringLiteral("%DB%"), m_database);
        return arguments;
    }

    QTemporaryDir m_dir;
    QString m_database = m_dir.filePath(QStringLiteral("target.db"));
};

void TestQuenlowImport::init() {
    for (const char* suffix : {"", "-journal"})
        QFile::remove(m_database + QLatin1String(suffix));
    QFile::remove(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Zandrel.ini"));
}

void TestQuenlowImport::exitStatusAndLines_data() {
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("setup"); // SQL run on the database first; none leaves it unmade
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("errLines"); // each line must match its pattern as a whole
    QTest::addColumn<QString>("out");

    const QString checked = QStringLiteral("CREATE TABLE Target(a TEXT, b TEXT CHECK (b <> 'bad'));");
    const QString kept =
        QStringLiteral("quenlow-import: The run report is kept in /.*/reports/[-0-9T]+\\.json");
    const Files people{{"people.csv", "Name,State\r\nPeter,NH\r\nAnn,VT\r\n"}};
    const Files rows{{"rows.csv", "a,b\nok,1\nno,bad\nfine,2\n"}};

    QTest::newRow("clean run") << people << QString()
                               << QStringList{"--comma", "--database", "%DB%", "people.csv"} << 0
                               << QStringList{} << "Done.\n";
    QTest::newRow("rejected row") << rows << checked
                                  << QStringList{"--comma", "--database",        "%DB%",    "--append",
                                                 "Target",  "--skip-first-line", "rows.csv"}
                                  << 1 << QStringList{"rows\\.csv:3: .*CHECK constraint failed.*", kept}
                                  << "Finished with 1 error.\n";
    QTest::newRow("rejected row, errors collected")
        << rows << checked << QStringList{"--comma",           "--database=%DB%",  "--append=Target",
                                          "--skip-first-line", "--collect-errors", "rows.csv"}
        << 1 << QStringList{kept} << "Finished with 1 error.\n";
    QTest::newRow("every row rejected")
        << Files{{"bad.csv", "a,b\nno,bad\n"}} << checked
        << QStringList{"--comma", "--database", "%DB%", "--append", "Target", "--skip-first-line", "bad.csv"}
        << 2 << QStringList{"bad\\.csv:2: .*CHECK constraint failed.*", kept} << "Finished with 1 error.\n";
    QTest::newRow("unreadable file among readable ones")
        << people << QString()
        << QStringList{"--comma", "--database", "%DB%", "--create", "T[counter]", "people.csv", "missing.csv"}
        << 1 << QStringList{"missing\\.csv: Cannot open /.*/missing\\.csv: No such file or directory", kept}
        << "Finished with 1 error.\n";
    QTest::newRow("only an unreadable file")
        << Files{} << QString() << QStringList{"--comma", "--database", "%DB%", "missing.csv"} << 2
        << QStringList{"missing\\.csv: Cannot open .*", kept} << "Finished with 1 error.\n";
    QTest::newRow("failed connection")
        << people << QString()
        << QStringList{"--comma", "--database", "/nonexistent-folder/target.db", "people.csv"} << 2
        << QStringList{"quenlow-import: No connection: .+"} << QString();
    QTest::newRow("usage error")
        << people << QString() << QStringList{"--comma", "--port", "abc", "--database", "%DB%", "people.csv"}
        << 2
        << QStringList{"quenlow-import: --port needs a number from 1 to 65535, not \"abc\"\\. See "
                       "quenlow-import --help\\."}
        << QString();
    QTest::newRow("table name taken")
        << people << QStringLiteral("CREATE TABLE Orders(a TEXT);")
        << QStringList{"--comma", "--database", "%DB%", "--create", "orders", "people.csv"} << 2
        << QStringList{"quenlow-import: Table name already exists\\."} << QString();
    QTest::newRow("check finds a cut line")
        << Files{{"wide.csv", "A,B\n1,2\n3,4,5\n\n6\n"}} << QString()
        << QStringList{"--check", "--comma", "--database", "%DB%", "wide.csv"} << 1
        << QStringList{"wide\\.csv:3: The line has more fields than the first line's 2: the rest would be "
                       "dropped\\.",
                       kept}
        << "Check finished: 1 file(s), 2 row(s) would be sent, 1 cut, 0 padded, 0 file(s) skipped. Nothing "
           "was sent.\n";
    QTest::newRow("import cuts a row")
        << Files{{"wide.csv", "A,B\n1,2\n3,4,5\n\n6\n"}} << QString()
        << QStringList{"--comma", "--database", "%DB%", "wide.csv"} << 1
        << QStringList{"wide\\.csv:3: the row has 3 fields, the first line 2; the last 1 were dropped\\.", kept}
        << "Done.\n";
    QTest::newRow("import cuts a row, errors collected")
        << Files{{"wide.csv", "A,B\n1,2\n3,4,5\n"}} << QString()
        << QStringList{"--comma", "--database", "%DB%", "--collect-errors", "wide.csv"} << 1 << QStringList{kept}
        << "Done.\n";
    // Loaded three at a time, the files' lines still come in list order.
    const Files several{{"a.csv", "a,b\nok,1\nno,bad\n"}, {"b.csv", "a,b\nx,1\ny,2,3\n"}, {"c.csv", "a,b\nz,bad\n"}};
    for (const QString& atOnce : {QStringLiteral("1"), QStringLiteral("3")})
        QTest::addRow("several files, %s at a time", qPrintable(atOnce))
            << several << checked
            << QStringList{"--comma", "--database", "%DB%", "--append", "Target", "--skip-first-line", "--parallel",
                           atOnce,    "a.csv",      "missing.csv", "b.csv",  "c.csv"}
            << 1
            << QStringList{"a\\.csv:3: .*CHECK constraint failed.*",
                           "missing\\.csv: Cannot open /.*/missing\\.csv: No such file or directory",
                           "b\\.csv:3: the row has 3 fields, the first line 2; the last 1 were dropped\\.",
                           "c\\.csv:2: .*CHECK constraint failed.*", kept}
            << "Finished with 3 errors.\n";
    const Files sheet{{"sheet.csv", "name,city\nAnn,Rome\n\"Smith, John\",Paris\n"}};
    QTest::newRow("a spreadsheet's quoted comma, read as quotes")
        << sheet << QString() << QStringList{"--comma", "--quoted", "--database", "%DB%", "sheet.csv"} << 0
        << QStringList{} << "Done.\n";
    QTest::newRow("a spreadsheet's quoted comma, read plain")
        << sheet << QString() << QStringList{"--comma", "--database", "%DB%", "sheet.csv"} << 1
        << QStringList{"sheet\\.csv:3: the row has 3 fields, the first line 2; the last 1 were dropped\\.", kept}
        << "Done.\n";
    QTest::newRow("a quote never closed")
        << Files{{"open.csv", "a,b\n1,\"open\n2,3\n"}} << QString()
        << QStringList{"--comma", "--quoted", "--database", "%DB%", "open.csv"} << 1
        << QStringList{"open\\.csv:2: Line 2 of /.*/open\\.csv was not sent: a double quote opened in it is not "
                       "closed before the end of the file or within 10000 lines \\(1 MiB\\) after it\\.",
                       kept}
        << "Finished with 1 error.\n";
}

void TestQuenlowImport::exitStatusAndLines() {
    QFETCH(Files, files);
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QStringList, errLines);
    QFETCH(QString, out);
    write(files);
    if (!setup.isEmpty())
        test::SqliteShell(m_database, setup);

    const Result result = run(withDatabase(arguments));
    QVERIFY2(result.exit == exit, qPrintable(QStringLiteral("exit %1: %2").arg(result.exit).arg(result.err)));
    const QStringList lines = Lines(result.err);
    QVERIFY2(lines.size() == errLines.size(), result.err.constData());
    for (qsizetype k = 0; k < lines.size(); ++k)
        QVERIFY2(
            QRegularExpression(QRegularExpression::anchoredPattern(errLines[k])).match(lines[k]).hasMatch(),
            qPrintable(lines[k]));
    QCOMPARE(QString::fromUtf8(result.out), out);
    // Nothing is sent when the command line or the login is refused.
    if (exit == 2 && setup.isEmpty() && lines.size() == 1)
        QVERIFY(!QFile::exists(m_database) ||
                test::SqliteShell(m_database, "SELECT count(*) FROM sqlite_master") == "0");
}

// --report writes the report the window's folder keeps of the same run, byte for byte.
void TestQuenlowImport::reportFileHoldsTheKeptReport() {
    write({{"rows.csv", "a,b\nok,1\nno,bad\n"}});
    test::SqliteShell(m_database, "CREATE TABLE Target(a TEXT, b TEXT CHECK (b <> 'bad'));");
    const Result result = run(withDatabase(
        {"--comma", "--database", "%DB%", "--append", "Target", "--report", "run.json", "rows.csv"}));
    QCOMPARE(result.exit, 1);
    const QString keptIn = QStringLiteral("quenlow-import: The run report is kept in ");
    const QString kept = Lines(result.err).last().mid(keptIn.size());
    QVERIFY2(Lines(result.err).last().startsWith(keptIn), result.err.constData());
    const QByteArray json = ReadAll(m_dir.filePath("run.json"));
    QCOMPARE(json, ReadAll(kept));
    for (const char* key :
         {"\"started\"", "\"files\"", "\"rows_rejected\"", "\"rejected_file\"", "\"totals\""})
        QVERIFY2(json.contains(key), key);
    QVERIFY(json.contains("\"rows_sent\": 2")); // the first line is a row here
}

void TestQuenlowImport::missingPasswordSaysHowToGiveOne() {
    write({{"people.csv", "Name,State\nPeter,NH\n"}});
    // No session bus: no secret store answers, as on a server without a desktop.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
    SaveSetting(QStringLiteral("MSUser"), QStringLiteral("loader"));
    const QStringList arguments = withDatabase({"--comma", "--database", "%DB%", "people.csv"});

    const Result refused = run(arguments, {}, environment);
    QCOMPARE(refused.exit, 2);
    QCOMPARE(
        Lines(refused.err),
        QStringList{"quenlow-import: No password for the login loader (no secret store answers here): give "
                    "it on standard input with --password-stdin, or log in once in the Quenlow window so "
                    "that the desktop's secret store keeps it."});
    QVERIFY(refused.out.isEmpty());

    const Result given = run(QStringList{"--password-stdin"} + arguments, "secret\n", environment);
    QVERIFY2(given.exit == 0, given.err.constData());
    QCOMPARE(given.out, QByteArray("Done.\n"));
    QCOMPARE(test::SqliteShell(m_database, "SELECT Name FROM NewTable1"), QStringLiteral("Peter"));
}

// As under cron: standard output and error go to files, and what lands there is plain lines,
// whatever the names and texts held.
void TestQuenlowImport::redirectedOutputHasNoControlCharacters() {
    const QString oddName = QStringLiteral("odd\x1b[31m\nname\x7f.csv");
    write({{oddName, "a,b\nok,1\nno,bad\n"}, {"people.csv", "Name,State\nPeter,NH\n"}});
    test::SqliteShell(m_database,
                      "CREATE TABLE Target(a TEXT, b TEXT CHECK (b <> 'bad')); CREATE TABLE T2(x TEXT);");

    const QList<QStringList> runs{{"--comma", "--database", "%DB%", "--append", "Target", oddName},
                                  // The second file's table exists: the closing message has two lines.
                                  {"--comma", "--database", "%DB%", "--create", "T[counter]", "people.csv",
                                   "people.csv", "missing.csv"}};
    QList<Result> results;
    for (const QStringList& arguments : runs) {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.setStandardOutputFile(m_dir.filePath("out.log"));
        process.setStandardErrorFile(m_dir.filePath("err.log"));
        process.start(QStringLiteral(QUENLOW_IMPORT_PROGRAM), withDatabase(arguments));
        QVERIFY(process.waitForFinished(120000));
        results.append(
            {process.exitCode(), ReadAll(m_dir.filePath("out.log")), ReadAll(m_dir.filePath("err.log"))});
    }
    for (const Result& result : results) {
        const QString outProblem = ControlCharacterIn(result.out);
        const QString errProblem = ControlCharacterIn(result.err);
        QVERIFY2(outProblem.isEmpty(), qPrintable(outProblem));
        QVERIFY2(errProblem.isEmpty(), qPrintable(errProblem));
    }
    QCOMPARE(results[0].exit, 1);
    QVERIFY2(Lines(results[0].err).first().startsWith("odd?[31m name?.csv:3: "), results[0].err.constData());
    QCOMPARE(results[1].exit, 1);
    QCOMPARE(results[1].out, QByteArray("Table(s) already exist.\nFinished with 1 error.\n"));
    QVERIFY2(Lines(results[1].err).first() == "people.csv: The table T2 is already in the table list.",
             results[1].err.constData());
}

void TestQuenlowImport::helpVersionAndManualPage() {
    const Result help = run({"--help"});
    QCOMPARE(help.exit, 0);
    QVERIFY(help.err.isEmpty());
    QVERIFY(help.out.startsWith("Usage: quenlow-import [OPTION]... FILE...\n"));
    const QStringList options{"--server HOST",      "--port N",         "--local",
                              "--user NAME",        "--database NAME",  "--password-stdin",
                              "--create PATTERN",   "--columns NAME,",  "--append TABLE",
                              "--skip-first-line",  "--comma ",         "--comma-space",
                              "--separator TEXT",   "--collect-errors", "--check",
                              "--report FILE.json", "--quiet",          "--help",
                              "--version",          "Exit status:",     "--preview FILE",
                              "--parallel N"};
    for (const QString& option : options)
        QVERIFY2(help.out.contains(option.toUtf8()), qPrintable(option));
    for (const QString& line : Lines(help.out))
        QVERIFY2(line.size() <= 80, qPrintable(line));

    const Result version = run({"--version"});
    QCOMPARE(version.exit, 0);
    QVERIFY2(QRegularExpression("^quenlow-import \\(Quenlow\\) \\d+\\.\\d+\\.\\d+\n$")
                 .match(QString::fromUtf8(version.out))
                 .hasMatch(),
             version.out.constData());

#ifdef QUENLOW_IMPORT_MAN_PAGE
    const QByteArray page = ReadAll(QStringLiteral(QUENLOW_IMPORT_MAN_PAGE));
    QVERIFY2(page.contains(".TH QUENLOW-IMPORT \"1\""), page.left(400).constData());
    QVERIFY(page.contains("\\-\\-password\\-stdin"));
    QVERIFY(page.contains("Exit status:"));
    QVERIFY(page.contains("\\-\\-preview"));
#else
    QSKIP("help2man was not found when the build was configured: no manual page to check");
#endif
}

// --preview reads the file only: the table on standard output, what the file is and the hint on
// standard error, and no database is made.
void TestQuenlowImport::previewPrintsTheCutAndTheHint() {
    write({{"orders.txt", "OrderNo;Customer;Amount\n1001;Jane;12,50\n1002;Peter;\n"}});
    const Result comma = run({"--comma", "--create", "T", "--preview", "orders.txt"});
    QVERIFY2(comma.exit == 0, comma.err.constData());
    QCOMPARE(QString::fromUtf8(comma.out),
             QStringLiteral("Line  OrderNoCustomerAmount\n"
                            "----  ---------------------  ----------------------\n"
                            "   2  1001;Jane;12           cut\n"
                            "   3  1002;Peter;            skipped (no separator)\n"));
    QCOMPARE(
        Lines(comma.err),
        (QStringList{"orders.txt: UTF-8, 3 line(s) read for the preview, the whole file, 1 field(s) in the "
                     "first line.",
                     "orders.txt: This file looks separated by \";\"."}));
    QVERIFY(!QFile::exists(m_database));

    const Result semicolon = run({"--separator", ";", "--create", "T", "--preview=orders.txt"});
    QCOMPARE(semicolon.exit, 0);
    QCOMPARE(QString::fromUtf8(semicolon.out), QStringLiteral("Line  OrderNo  Customer  Amount\n"
                                                              "----  -------  --------  ------\n"
                                                              "   2  1001     Jane      12,50\n"
                                                              "   3  1002     Peter\n"));
    QCOMPARE(Lines(semicolon.err).size(), 1);

    // The values as the import would store them, without the double quotes it removes; appending,
    // nothing connects, so the columns are the first line's.
    write({{"quoted.txt", "\"1001\";\"Jane\";12\n1002;\"Pe\"\"ter\";\n"}});
    const Result quoted = run({"--separator", ";", "--append", "Orders", "--preview", "quoted.txt"});
    QVERIFY2(quoted.exit == 0, quoted.err.constData());
    QCOMPARE(QString::fromUtf8(quoted.out), QStringLiteral("Line  Column 1  Column 2  Column 3\n"
                                                           "----  --------  --------  --------\n"
                                                           "   1  1001      Jane      12\n"
                                                           "   2  1002      Peter\n"));
    QVERIFY(!QFile::exists(m_database));

    const Result missing = run({"--comma", "--preview", "missing.txt"});
    QCOMPARE(missing.exit, 2);
    QVERIFY(missing.out.isEmpty());
    QVERIFY2(missing.err.startsWith("missing.txt: Cannot open "), missing.err.constData());

    const Result twoFiles = run({"--comma", "--preview", "orders.txt", "other.txt"});
    QCOMPARE(twoFiles.exit, 2);
    QVERIFY2(twoFiles.err.contains("--preview shows one file"), twoFiles.err.constData());
}

// --detect-types: the preview prints the guessed types under the names, and the import makes the
// table with the types of the whole file, whose last row makes "code" text.
void TestQuenlowImport::detectedTypesFromTheCommandLine() {
    write({{"typed.csv", "id,price,code\n1,9.99,7\n2,10.00,A7\n"}});
    const Result preview = run({"--comma", "--create", "T", "--detect-types", "--preview", "typed.csv"});
    QVERIFY2(preview.exit == 0, preview.err.constData());
    QCOMPARE(QString::fromUtf8(preview.out), QStringLiteral("Line  id   price         code\n"
                                                            "      INT  DECIMAL(4,2)  NVARCHAR(16)\n"
                                                            "----  ---  ------------  ------------\n"
                                                            "   2  1    9.99          7\n"
                                                            "   3  2    10.00         A7\n"));

    const Result imported = run(withDatabase({"--comma", "--create", "Typed", "--detect-types", "--database", "%DB%",
                                              "typed.csv"}));
    QVERIFY2(imported.exit == 0, imported.err.constData());
    QCOMPARE(test::SqliteShell(m_database, "SELECT sql FROM sqlite_master WHERE name = 'Typed'"),
             QStringLiteral("CREATE TABLE [Typed]([id] INT, [price] TEXT, [code] NVARCHAR(16))"));
    QCOMPARE(test::SqliteShell(m_database, "SELECT typeof(id) || ' ' || price || ' ' || code FROM Typed ORDER BY id"),
             QStringLiteral("integer 9.99 7\ninteger 10.00 A7"));
}

namespace {

// The rows of the table Long, 0 while it is not there yet. Opened for writing, as the next user of
// the database would open it: a program killed in the middle of a commit leaves its journal
// behind, which only a connection that may write rolls back; a read-only one is refused.
qint64 CountRows(const QString& database) {
    sqlite3* db = nullptr;
    qint64 rows = 0;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Long", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The journals in the reports folder of the program's runs.
QStringList Journals() {
    return QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports"))
        .entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
}

// The journal of a run started after `before` was listed, as it stands: how far each of its files
// got, read without waiting for the database file its loaders hold. None until the run makes it.
std::optional<RunJournal> NewJournal(const QStringList& before) {
    const QDir folder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports"));
    for (const QString& name : Journals()) {
        if (before.contains(name))
            continue; // an earlier run's, killed by an earlier test
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        try {
            return ReadRunJournal(file.readAll(), file.fileName());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Starts the program on a file long enough to be interrupted and waits until its first rows are in
// the table, as the run's journal tells (the progress of a run is not written to a pipe, and the
// database file is held by the loader).
bool StartLongImport(QProcess& process, const QString& folder, const QString& database, int rows,
                     const QStringList& more = {}) {
    QFile file(folder + QStringLiteral("/long.csv"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "k,v\n";
    for (int i = 1; i <= rows; ++i)
        text += "row" + QByteArray::number(i) + ",x\n";
    file.write(text);
    file.close();
    const QStringList before = Journals();
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(QUENLOW_IMPORT_PROGRAM),
                  more + QStringList{QStringLiteral("--comma"), QStringLiteral("--database"), database,
                                     QStringLiteral("--create"), QStringLiteral("Long"), QStringLiteral("--report"),
                                     QStringLiteral("run.json"), QStringLiteral("long.csv"), QStringLiteral("long.csv")});
    if (!process.waitForStarted())
        return false;
    QElapsedTimer patience;
    patience.start();
    while (patience.elapsed() < 60000 && process.state() == QProcess::Running) {
        const std::optional<RunJournal> journal = NewJournal(before);
        if (journal && !journal->files.isEmpty() && journal->files.first().rowsSent >= 500)
            return true;
        QThread::msleep(10);
    }
    return false;
}

// One number a query of the database gives; -1 when it gives none.
qint64 QueryNumber(const QString& database, const char* sql) {
    sqlite3* db = nullptr;
    qint64 number = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            number = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return number;
}

} // namespace

// SIGINT, SIGTERM and SIGHUP each stop the run at its next row: the exit status is 128 + the
// signal, the report is written and matches the table (its rows sent, its last line done), and
// standard error says where the file stopped and that the second file was not started.
void TestQuenlowImport::stopSignalStopsTheRunWithItsReport_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestQuenlowImport::stopSignalStopsTheRunWithItsReport() {
    QFETCH(int, signal);
    QProcess process;
    QVERIFY(StartLongImport(process, m_dir.path(), m_database, 200000));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    const QStringList err = Lines(process.readAllStandardError());
    const QStringList out = Lines(process.readAllStandardOutput());

    const qint64 rows = CountRows(m_database);
    QVERIFY2(rows >= 500 && rows < 200000, qPrintable(QString::number(rows)));
    const QJsonObject report = QJsonDocument::fromJson(ReadAll(m_dir.filePath("run.json"))).object();
    QVERIFY(report.value("interrupted").toBool());
    const QJsonArray files = report.value("files").toArray();
    QCOMPARE(files.size(), 1);
    QCOMPARE(qint64(files[0].toObject().value("rows_sent").toDouble()), rows);
    QCOMPARE(qint64(files[0].toObject().value("last_line_done").toDouble()), rows + 1);
    QVERIFY2(out.contains(QStringLiteral("The import was stopped: %1 rows were sent.").arg(rows)),
             qPrintable(out.join('\n')));
    QVERIFY2(err.contains(QStringLiteral("long.csv:%1: The import was stopped.").arg(rows + 2)),
             qPrintable(err.join('\n')));
    QVERIFY2(err.contains(QStringLiteral("long.csv: Not started: the import was stopped.")),
             qPrintable(err.join('\n')));
}

// Killed outright (SIGKILL) in the middle of a file: the report on disk, with its journal folded
// in, says the run did not finish, and matches the table within the one statement that may have
// been in flight, which it names as in doubt.
void TestQuenlowImport::killedRunLeavesARecordOfHowFarItGot() {
    QProcess process;
    QVERIFY(StartLongImport(process, m_dir.path(), m_database, 200000));
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(5000));
    const qint64 rows = CountRows(m_database);

    // The program's reports folder, in the user's data folder it shares with the window.
    const QString reports =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports");
    const std::optional<RunReport> report = LoadLatestRunReport(reports);
    QVERIFY(report);
    QVERIFY(report->interrupted);
    QVERIFY(!report->finished.isValid());
    QCOMPARE(report->files.size(), 1);
    const FileReport& file = report->files.first();
    QVERIFY(file.lastLineDone);
    QCOMPARE(*file.lastLineDone, file.rowsSent + 1); // the header, then the rows known to be in
    QVERIFY2(rows == file.rowsSent || rows == file.rowsSent + 1,
             qPrintable(QStringLiteral("%1 in the report, %2 in the table").arg(file.rowsSent).arg(rows)));
    QCOMPARE(file.inDoubt.toList(), QList<qint64>{*file.lastLineDone + 1});
    // The next start of the window takes it once: its journal is folded into the JSON.
    QVERIFY(TakeUnfinishedRunReport(reports));
    QVERIFY(!TakeUnfinishedRunReport(reports));
    QCOMPARE(LoadLatestRunReport(reports)->files.first().rowsSent, file.rowsSent);
}

// A run killed in the middle of its first file is finished with --resume: the rows go on into the
// table the run made (not made again), from the line after the last one known, and the line in
// doubt is not sent again but named in the new report. Every other line of the file is then in
// the table exactly once. A file whose modification time changed is refused first, and a report
// whose run reached its end cannot be resumed.
void TestQuenlowImport::resumeFinishesAKilledRun() {
    // Long enough to be killed in the middle, short enough to be finished in seconds.
    const int lines = 8000;
    QProcess process;
    QVERIFY(StartLongImport(process, m_dir.path(), m_database, lines));
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(5000));
    const qint64 before = CountRows(m_database);
    QVERIFY2(before < lines, "the run ended before it was killed");

    const QString reports =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports");
    const QDir folder(reports);
    const QStringList kept = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    QVERIFY(!kept.isEmpty());
    const QString killed = folder.filePath(kept.last());
    const RunReport record = LoadRunReport(killed);
    const QList<qint64> inDoubt = record.files.first().inDoubt.toList();
    QCOMPARE(inDoubt.size(), 1);

    // The file's time changed: it may not be the file the report counts.
    const QString path = m_dir.filePath(QStringLiteral("long.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    QVERIFY(file.setFileTime(modified.addSecs(-60), QFileDevice::FileModificationTime));
    Result refused = run({QStringLiteral("--resume"), killed, QStringLiteral("--database"), m_database});
    QCOMPARE(refused.exit, 2);
    QVERIFY2(refused.err.contains("long.csv changed since the interrupted run (it was modified at"),
             refused.err.constData());
    QCOMPARE(CountRows(m_database), before);
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    const Result resumed = run({QStringLiteral("--resume"), killed, QStringLiteral("--database"), m_database,
                                QStringLiteral("--report"), QStringLiteral("resumed.json")});
    // The line in doubt asks for a look; the second file's table is the one the first file made.
    QVERIFY2(resumed.exit == 1, resumed.err.constData());
    QVERIFY2(resumed.err.contains(QStringLiteral("long.csv:%1: ").arg(inDoubt.first()).toUtf8()),
             resumed.err.constData());
    QVERIFY2(resumed.err.contains("1 line(s) the interrupted run sent without an answer were not sent again"),
             resumed.err.constData());

    // Each line once, the line in doubt at most once, none missing but it.
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(*) FROM (SELECT k FROM Long GROUP BY k HAVING COUNT(*) > 1)"),
             0);
    const qint64 inDoubtRow = inDoubt.first() - 1; // line 2 holds row1
    const QByteArray doubtCount = "SELECT COUNT(*) FROM Long WHERE k = 'row" + QByteArray::number(inDoubtRow) + "'";
    const qint64 doubtful = QueryNumber(m_database, doubtCount.constData());
    QCOMPARE(CountRows(m_database), lines - 1 + doubtful);
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(DISTINCT k) FROM Long"), lines - 1 + doubtful);

    const QJsonObject report = QJsonDocument::fromJson(ReadAll(m_dir.filePath("resumed.json"))).object();
    const QJsonObject first = report.value("files").toArray().first().toObject();
    QCOMPARE(first.value("table").toString(), QStringLiteral("Long"));
    QCOMPARE(first.value("in_doubt").toArray(), QJsonArray{double(inDoubt.first())});
    QCOMPARE(first.value("rows_sent").toInteger(), lines - before - (1 - doubtful));
    QVERIFY(report.value("finished").isString());
    // A run that reached its end keeps no record for finishing it.
    QVERIFY(!report.contains("resume"));
    QVERIFY(!first.contains("table_made"));

    // That run reached its end: nothing to resume.
    const Result again =
        run({QStringLiteral("--resume"), m_dir.filePath("resumed.json"), QStringLiteral("--database"), m_database});
    QCOMPARE(again.exit, 2);
    QVERIFY2(again.err.contains("was not interrupted"), again.err.constData());
}

// A run loading three files at once, killed: its journal held every loading file's lines, so the
// resume finishes each file from where it stood, each line once and the line in doubt of each file
// at most once.
void TestQuenlowImport::resumeFinishesEveryFileOfAKilledRunAtOnce() {
    const int lines = 2500;
    QByteArray text = "k,v\n";
    for (int i = 1; i < lines; ++i)
        text += "row" + QByteArray::number(i) + ",x\n";
    write({{"1.csv", text}, {"2.csv", text}, {"3.csv", text}});
    const auto rowsOf = [&](int table) {
        return QueryNumber(m_database, QStringLiteral("SELECT COUNT(*) FROM T%1").arg(table).toUtf8().constData());
    };
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    const QStringList before = Journals();
    process.start(QStringLiteral(QUENLOW_IMPORT_PROGRAM),
                  {"--comma", "--database", m_database, "--create", "T[counter]", "--parallel", "3", "1.csv", "2.csv",
                   "3.csv"});
    QVERIFY(process.waitForStarted());
    QElapsedTimer patience;
    patience.start();
    const auto started = [&] {
        const std::optional<RunJournal> journal = NewJournal(before);
        if (!journal)
            return 0;
        return int(std::count_if(journal->files.begin(), journal->files.end(),
                                 [](const JournalFile& file) { return file.rowsSent > 100; }));
    };
    while (patience.elapsed() < 60000 && process.state() == QProcess::Running && started() < 2)
        QThread::msleep(10);
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(rowsOf(1) < lines - 1 || rowsOf(2) < lines - 1 || rowsOf(3) < lines - 1,
             "the run ended before it was killed");

    const QDir folder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports"));
    const QStringList kept = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    QVERIFY(!kept.isEmpty());
    const QString killed = folder.filePath(kept.last());
    const RunReport record = LoadRunReport(killed);
    QCOMPARE(record.files.size(), 3);
    QVERIFY(std::count_if(record.files.begin(), record.files.end(),
                          [](const FileReport& file) { return file.lastLineDone.value_or(0) > 100; }) >= 2);

    const Result resumed = run({QStringLiteral("--resume"), killed, QStringLiteral("--database"), m_database});
    QVERIFY2(resumed.exit == 0 || resumed.exit == 1, resumed.err.constData());
    for (int table = 1; table <= 3; ++table) {
        const QByteArray twice =
            "SELECT COUNT(*) FROM (SELECT k FROM T" + QByteArray::number(table) + " GROUP BY k HAVING COUNT(*) > 1)";
        QCOMPARE(QueryNumber(m_database, twice.constData()), 0);
        const qint64 distinct =
            QueryNumber(m_database, ("SELECT COUNT(DISTINCT k) FROM T" + QByteArray::number(table)).constData());
        const qint64 inDoubt = record.files[table - 1].inDoubt.toList().size();
        QVERIFY2(distinct >= lines - 1 - inDoubt && distinct <= lines - 1,
                 qPrintable(QStringLiteral("T%1: %2 rows").arg(table).arg(distinct)));
    }
}

// With the load ledger, a run killed mid-statement leaves nothing in doubt: its resume reads the
// ledger, which was committed with the rows, so every line is in the table exactly once even when
// the journal lost its last records, as a power cut of the client leaves it.
void TestQuenlowImport::ledgerFinishesAKilledRunExactly() {
    const int lines = 8000;
    QProcess process;
    QVERIFY(StartLongImport(process, m_dir.path(), m_database, lines, {QStringLiteral("--ledger")}));
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(CountRows(m_database) < lines, "the run ended before it was killed");

    const QDir folder(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zandrel/Quenlow/reports"));
    const QStringList kept = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    QVERIFY(!kept.isEmpty());
    const QString killed = folder.filePath(kept.last());
    QVERIFY(LoadRunReport(killed).files.first().inDoubt.toList().isEmpty());
    // The journal's tail never reached the disk: it is cut after the record of the file's load.
    const QString journal = RunJournalPath(killed);
    QByteArray text = ReadAll(journal);
    const qsizetype load = text.indexOf("\nL ");
    QVERIFY2(load > 0, text.left(300).constData());
    text.truncate(text.indexOf('\n', load + 1) + 1);
    QFile cut(journal);
    QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(text);
    cut.close();

    const Result resumed = run({QStringLiteral("--resume"), killed, QStringLiteral("--database"), m_database});
    QVERIFY2(resumed.exit == 0, resumed.err.constData());
    QCOMPARE(CountRows(m_database), lines);
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(DISTINCT k) FROM Long"), lines);
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(*) FROM QuenlowLoads WHERE State = 'done'"), 1);
    QCOMPARE(QueryNumber(m_database, "SELECT LastLine FROM QuenlowLoads"), lines + 1);
}

// Two loaders started at once on the same files, each with the ledger: the database arbitrates
// their claims, and each file is loaded by one of them, once.
void TestQuenlowImport::twoLoadersLoadEachFileOnce() {
    test::SqliteShell(m_database, "CREATE TABLE T(k TEXT, v TEXT);");
    QStringList files;
    for (int f = 1; f <= 4; ++f) {
        QByteArray text;
        for (int i = 1; i <= 3000; ++i)
            text += "f" + QByteArray::number(f) + "r" + QByteArray::number(i) + ",x\n";
        const QString name = QStringLiteral("part%1.csv").arg(f);
        write({{name, text}});
        files << name;
    }
    const QStringList arguments = QStringList{QStringLiteral("--ledger"), QStringLiteral("--comma"),
                                              QStringLiteral("--append"), QStringLiteral("T"),
                                              QStringLiteral("--database"), m_database} +
                                  files;
    QProcess first;
    QProcess second;
    for (QProcess* loader : {&first, &second}) {
        loader->setWorkingDirectory(m_dir.path());
        loader->start(QStringLiteral(QUENLOW_IMPORT_PROGRAM), arguments);
    }
    for (QProcess* loader : {&first, &second}) {
        QVERIFY(loader->waitForFinished(120000));
        QVERIFY2(loader->exitCode() == 0, loader->readAllStandardError().constData());
    }
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(*) FROM T"), 4 * 3000);
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(DISTINCT k) FROM T"), 4 * 3000);
    QCOMPARE(QueryNumber(m_database, "SELECT COUNT(*) FROM QuenlowLoads WHERE State = 'done'"), 4);
}

// A second Ctrl-C while the run stops ends the program at once. The first one is held up here by a
// lock on the database file, so the run is still stopping when the second comes.
void TestQuenlowImport::secondInterruptEndsAtOnce() {
    QProcess process;
    QVERIFY(StartLongImport(process, m_dir.path(), m_database, 200000));
    test::SqliteLock lock(m_database);
    ::kill(pid_t(process.processId()), SIGINT);
    QThread::msleep(300);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 128 + SIGINT);
}

QUENLOW_CORE_TEST_MAIN(TestQuenlowImport)
#include "tst_quenlowimport.moc"
