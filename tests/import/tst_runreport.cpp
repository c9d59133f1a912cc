// The run report end to end: real files in a temporary folder, a real SQLite database behind the
// driver name "SQL Server" through the ODBC stack, a scripted user, the report written into the
// user's data folder in Qt's test mode.

#include "../db/SqliteFile.h"
#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "db/ConnectionSettings.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/RunReport.h"
#include "import/RunReportCollector.h"
#include "import/TimeLeft.h"
#include "support/RecordingDatabase.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <algorithm>

using namespace quenlow;
using quenlow::test::RecordingDatabase;
using quenlow::test::ScriptedUserPort;

namespace {

using Lines = QList<qint64>;

// One window's worth of parts, fresh for every test.
struct Rig {
    QTemporaryDir dir;
    OdbcDatabase odbc;
    RecordingDatabase database{odbc};
    ScriptedUserPort user;
    PathList files;
    StringTableList tables;
    SimpleBusyState busy;
    ImportOptions options;
    ConnectionSettings settings = test::SqliteSettings(dir.filePath(QStringLiteral("target.db")));
    QList<ImportProgress> progress;

    Rig() { options.separatorChoice = SeparatorChoice::Comma; }

    QString addFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        files.paths << path;
        return path;
    }
    // An append target whose CHECK refuses every row with "bad" in its second column.
    void appendToCheckedTable(bool skipFirstLine) {
        test::SqliteShell(settings.database,
                          QStringLiteral("CREATE TABLE Target(a TEXT, b TEXT CHECK (b <> 'bad'));"));
        tables.append(QStringLiteral("Target"));
        tables.select(0);
        options.tableMode = TableMode::AppendExisting;
        options.skipFirstLine = skipFirstLine;
    }
    ImportContext context() {
        return ImportContext{database,
                             user,
                             files,
                             tables,
                             busy,
                             [this] { return options; },
                             [this] { return settings; },
                             [this](const ImportProgress& p) { progress << p; }};
    }
    void run(const RunSettings& settings = {}) { ImportRun(context(), settings).run(); }
    RunReport runWithReport(bool collectErrors = false, bool checkOnly = false) {
        RunReportCollector collector;
        run(RunSettings{&collector, collectErrors, checkOnly});
        return collector.report();
    }
    QStringList errorReports() const {
        QStringList texts;
        for (const auto& shown : user.errorReports())
            texts << shown.text;
        return texts;
    }
};

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return file.readAll();
}

QByteArray Utf16LE(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Every kind of line at once, for the tests that compare whole runs.
QByteArray EveryKindOfLine() {
    return "a,b\r\n"
           "\r\n"            // 2 empty
           "one field\r\n"   // 3 single field
           "x,1,dropped\r\n" // 4 wider: cut
           "y,\r\n"          // 5 as wide
           "z,bad\r\n"       // 6 rejected
           "p,q,r,s\n"       // 7 cut
           "last,bad";       // 8 rejected, no break
}

LineNumbers Numbers(std::initializer_list<qint64> lines) {
    LineNumbers numbers;
    for (const qint64 line : lines)
        numbers.add(line);
    return numbers;
}

// A report with every field of the model set to something other than its default, in the ways
// a run sets them: a stopped import with its plan, or a check.
RunReport EveryFieldSet(bool checkOnly) {
    RunReport report;
    report.started = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), QTimeZone(7200));
    report.finished = report.started.addMSecs(5432);
    report.checkOnly = checkOnly;
    report.failures = {{118, QStringLiteral("No files added.")}};
    report.saveProblem =
        QStringLiteral("The journal /r/x.journal cannot be written: No space left on device");
    report.interrupted = !checkOnly;

    FileReport file;
    file.index = 1;
    file.path = QStringLiteral("/data/prix \"été\"\t2024.csv");
    file.table = QStringLiteral("NewTable1");
    file.mode = TableMode::CreateNew;
    file.separator = QStringLiteral("; ");
    file.encoding = TextEncoding::Utf16LE;
    file.lines = 12;
    file.rowsSent = checkOnly ? 0 : 6;
    file.rowsChecked = checkOnly ? 9 : 0;
    file.rowsRejected = {{4, QStringLiteral("CHECK constraint failed: b <> 'bad'")},
                         {9, QStringLiteral("too long")}};
    file.linesSkippedEmpty = Numbers({2, 3});
    file.linesSkippedOneField = Numbers({5});
    file.rowsCut = Numbers({6, 8});
    file.rowsPadded = Numbers({7});
    file.width = 3;
    file.columns = {QStringLiteral("id"), QStringLiteral("price"), QStringLiteral("name")};
    file.columnTypes = {QStringLiteral("INT"), QStringLiteral("DECIMAL(5,2)"),
                        QStringLiteral("NVARCHAR(MAX)")};
    file.notes = {QStringLiteral("The table's column count could not be read."),
                  QStringLiteral("second note")};
    file.rejectedFile = QStringLiteral("/reports/2024.rejected-1-prix.csv");
    file.skippedReason = QStringLiteral("Stopped at line 11: The connection was lost.");
    file.rowsNotSent = 2;
    file.failures = {{250, QStringLiteral("Communication link failure")}};
    file.seconds = 1.25;
    file.secondsReading = 0.125;
    file.secondsServer = 1.0;
    file.secondsOther = 0.125;
    file.quoted = true;
    file.linesMalformedQuote = Numbers({10});
    file.inDoubt = Numbers({11});
    file.lastLineDone = 10;
    file.fastLoad = !checkOnly;
    file.tableMade = !checkOnly;
    report.files.append(file);

    FileReport append;
    append.index = 2;
    append.path = QStringLiteral("/data/b.csv");
    append.table = QStringLiteral("Target");
    append.mode = TableMode::AppendExisting;
    append.separator = QStringLiteral(",");
    append.encoding = TextEncoding::Windows1252;
    append.width = 2;
    append.tableColumns = 3;
    append.skippedReason = QStringLiteral("The file has 2 columns and the table 3.");
    report.files.append(append);

    if (!checkOnly) {
        RunPlan plan;
        plan.options.separatorChoice = SeparatorChoice::Other;
        plan.options.otherSeparator = QStringLiteral("; ");
        plan.options.quotedFields = true;
        plan.options.fastLoad = true;
        plan.options.filesAtOnce = 4;
        plan.files = {{file.path, 1234, QDateTime(QDate(2024, 4, 30), QTime(8, 0, 0, 5), QTimeZone::utc()),
                       QByteArray(64, 'a')},
                      {append.path, 56, QDateTime(QDate(2024, 4, 29), QTime(9, 0), QTimeZone::utc()),
                       QByteArray(64, 'b')}};
        report.plan = plan;
    }
    return report;
}

} // namespace

class TestRunReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unfinishedRecordIsTakenOnlyOnceItsProgramIsGone();
    void unfinishedFastLoadNamesTheStatementInFlight_data();
    void unfinishedFastLoadNamesTheStatementInFlight();
    void eachKindOfLine_data();
    void eachKindOfLine();
    void jsonHoldsExactlyItsKeysAndReadsBack();
    void everyFieldReadsBackWhole_data();
    void everyFieldReadsBackWhole();
    void earlierReportStillReads();
    void planFilesAtOnce_data();
    void planFilesAtOnce();
    void columnTypesOutliveTheProgram();
    void outcomeCountsWhatTheReportCounts_data();
    void outcomeCountsWhatTheReportCounts();
    void reportChangesNothingSent();
    void collectedErrorsSendWhatTheBoxedRunSends();
    void skippedFilesSayWhy_data();
    void skippedFilesSayWhy();
    void checkSendsNothing();
    void checkAsksNothing();
    void checkOfAnAppend_data();
    void checkOfAnAppend();
    void endedEarlyAndRejectedFromElsewhere();
    void lastReportsKept();
    void lineNumbersAsRuns_data();
    void lineNumbersAsRuns();
    void csvCopy();
    void timeLeft_data();
    void timeLeft();
    void progressCarriesTheBytes();
    void quotedSpreadsheetFile();
};

void TestRunReport::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void TestRunReport::init() {
    QDir(RunReportsFolder()).removeRecursively();
}

// One small file per kind of line: the counts and line numbers in the report, the rejected rows'
// file byte for byte (header first when the first line is one), and what reached the table.
void TestRunReport::eachKindOfLine_data() {
    QTest::addColumn<bool>("append"); // into the checked table, else a new table
    QTest::addColumn<bool>("skipFirstLine");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("rowsSent");
    QTest::addColumn<Lines>("empty");
    QTest::addColumn<Lines>("oneField");
    QTest::addColumn<Lines>("cut");
    QTest::addColumn<Lines>("padded");
    QTest::addColumn<Lines>("rejected");
    QTest::addColumn<QByteArray>("rejectedBytes"); // empty: no file
    QTest::addColumn<QString>("encoding");

    QTest::newRow("empty") << false << false << QByteArray("k,v\r\n\r\na,1\r\n\n") << 4LL << 1LL
                           << Lines{2, 4} << Lines{} << Lines{} << Lines{} << Lines{} << QByteArray()
                           << "UTF-8";
    QTest::newRow("single field") << false << false << QByteArray("k,v\nno separator\na,1\n") << 3LL << 1LL
                                  << Lines{} << Lines{2} << Lines{} << Lines{} << Lines{} << QByteArray()
                                  << "UTF-8";
    QTest::newRow("wider") << false << false << QByteArray("k,v\na,1,extra\n\"q,uoted\",x\nb,2") << 4LL << 3LL
                           << Lines{} << Lines{} << Lines{2, 3} << Lines{} << Lines{} << QByteArray()
                           << "UTF-8";
    QTest::newRow("narrower") << false << false << QByteArray("a,b,c\nx,y\n1,2,3\n,\n") << 4LL << 3LL
                              << Lines{} << Lines{} << Lines{} << Lines{2, 4} << Lines{} << QByteArray()
                              << "UTF-8";
    QTest::newRow("rejected, header kept")
        << true << true << QByteArray("a,b\r\nok,1\r\nno,bad\r\nok,2\nno,bad") << 5LL << 2LL << Lines{}
        << Lines{} << Lines{} << Lines{} << Lines{3, 5} << QByteArray("a,b\r\nno,bad\r\nno,bad") << "UTF-8";
    QTest::newRow("rejected, first line a row")
        << true << false << QByteArray("no,bad\nok,1\nno,bad\n") << 3LL << 1LL << Lines{} << Lines{}
        << Lines{} << Lines{} << Lines{1, 3} << QByteArray("no,bad\nno,bad\n") << "UTF-8";
    QTest::newRow("rejected, Windows-1252 bytes as they were")
        << true << true << QByteArray("a,b\nCaf\xe9,bad\nok,1\n") << 3LL << 1LL << Lines{} << Lines{}
        << Lines{} << Lines{} << Lines{2} << QByteArray("a,b\nCaf\xe9,bad\n") << "Windows-1252";
    QTest::newRow("rejected, UTF-8 with mark")
        << true << true
        << QByteArray("\xEF\xBB\xBF"
                      "a,b\nZ\xC3\xBCrich,bad\n")
        << 2LL << 0LL << Lines{} << Lines{} << Lines{} << Lines{} << Lines{2}
        << QByteArray("\xEF\xBB\xBF"
                      "a,b\nZ\xC3\xBCrich,bad\n")
        << "UTF-8 with mark";
    const QByteArray utf16 = QByteArray("\xFF\xFE") + Utf16LE(QStringLiteral("a,b\r\nx,bad\r\ny,1\r\n"));
    QTest::newRow("rejected, UTF-16 with mark")
        << true << true << utf16 << 3LL << 1LL << Lines{} << Lines{} << Lines{} << Lines{} << Lines{2}
        << QByteArray("\xFF\xFE") + Utf16LE(QStringLiteral("a,b\r\nx,bad\r\n")) << "UTF-16 LE";
}

void TestRunReport::eachKindOfLine() {
    QFETCH(bool, append);
    QFETCH(bool, skipFirstLine);
    QFETCH(QByteArray, content);
    QFETCH(qint64, lines);
    QFETCH(qint64, rowsSent);
    QFETCH(Lines, empty);
    QFETCH(Lines, oneField);
    QFETCH(Lines, cut);
    QFETCH(Lines, padded);
    QFETCH(Lines, rejected);
    QFETCH(QByteArray, rejectedBytes);
    QFETCH(QString, encoding);

    Rig rig;
    if (append)
        rig.appendToCheckedTable(skipFirstLine);
    const QString path = rig.addFile(QStringLiteral("data.csv"), content);
    const RunReport report = rig.runWithReport();

    QCOMPARE(report.files.size(), 1);
    const FileReport& file = report.files.first();
    QCOMPARE(file.path, path);
    QCOMPARE(file.table, append ? QStringLiteral("Target") : QStringLiteral("NewTable1"));
    QCOMPARE(file.lines, lines);
    QCOMPARE(file.rowsSent, rowsSent);
    QCOMPARE(file.linesSkippedEmpty.toList(), empty);
    QCOMPARE(file.linesSkippedOneField.toList(), oneField);
    QCOMPARE(file.rowsCut.toList(), cut);
    QCOMPARE(file.rowsPadded.toList(), padded);
    Lines rejectedLines;
    for (const RejectedRow& row : file.rowsRejected) {
        rejectedLines << row.line;
        QVERIFY2(row.reason.contains(QStringLiteral("CHECK constraint"), Qt::CaseInsensitive),
                 qPrintable(row.reason));
    }
    QCOMPARE(rejectedLines, rejected);
    QCOMPARE(TextEncodingName(file.encoding.value()), encoding);
    QVERIFY(file.skippedReason.isEmpty());
    QCOMPARE(report.hasProblems(), true);

    // The boxes are those of a run without a report: one per rejected row, then the closing message.
    QCOMPARE(rig.errorReports().size(), rejected.size());
    QCOMPARE(report.errorCount(), qint64(rejected.size()));

    if (rejectedBytes.isEmpty()) {
        QVERIFY(file.rejectedFile.isEmpty());
    } else {
        QCOMPARE(QFileInfo(file.rejectedFile).path(), QFileInfo(report.savedTo).path());
        QCOMPARE(ReadBytes(file.rejectedFile), rejectedBytes);
    }
    // A rejected-rows file loads again as it stands: with the same options it sends those rows.
    if (!rejectedBytes.isEmpty()) {
        test::SqliteShell(rig.settings.database,
                          QStringLiteral("DROP TABLE Target; CREATE TABLE Target(a TEXT, b TEXT);"));
        rig.files.paths = QStringList{file.rejectedFile};
        const RunReport again = rig.runWithReport();
        QCOMPARE(again.files.first().rowsSent, qint64(rejected.size()));
        QVERIFY(again.files.first().rowsRejected.isEmpty());
    }

    // What the JSON file holds reads back to the same report, whole.
    QVERIFY2(!report.savedTo.isEmpty(), qPrintable(report.saveProblem));
    QCOMPARE(QFileInfo(report.savedTo).path(), RunReportsFolder());
    const RunReport read = LoadRunReport(report.savedTo);
    QCOMPARE(RunReportJson(read), ReadBytes(report.savedTo));
    QVERIFY(read == report);
}

// Scripts rely on the key names: the JSON holds exactly these, and the totals sum the files.
void TestRunReport::jsonHoldsExactlyItsKeysAndReadsBack() {
    Rig rig;
    rig.appendToCheckedTable(true);
    rig.addFile(QStringLiteral("1.csv"), EveryKindOfLine());
    rig.addFile(QStringLiteral("2.csv"), "a,b\n\nc,d\n");
    const RunReport report = rig.runWithReport();

    const QJsonObject root = QJsonDocument::fromJson(ReadBytes(report.savedTo)).object();
    QStringList rootKeys = root.keys();
    rootKeys.sort();
    QCOMPARE(rootKeys, QStringList({"check_only", "files", "finished", "started", "totals"}));
    QCOMPARE(root.value("check_only").toBool(true), false);
    QStringList fileKeys = root.value("files").toArray().first().toObject().keys();
    fileKeys.sort();
    // What the window shows of the file is there too: its mode, separator, width and the table's.
    QCOMPARE(fileKeys, QStringList({"encoding",
                                    "lines",
                                    "lines_skipped_empty",
                                    "lines_skipped_one_field",
                                    "mode",
                                    "path",
                                    "rejected_file",
                                    "rows_cut",
                                    "rows_padded",
                                    "rows_rejected",
                                    "rows_sent",
                                    "seconds",
                                    "seconds_other",
                                    "seconds_reading",
                                    "seconds_server",
                                    "separator",
                                    "skipped_reason",
                                    "table",
                                    "table_columns",
                                    "width"}));
    const QJsonArray rejected =
        root.value("files").toArray().first().toObject().value("rows_rejected").toArray();
    QCOMPARE(rejected.size(), 2);
    QStringList rowKeys = rejected.first().toObject().keys();
    rowKeys.sort();
    QCOMPARE(rowKeys, QStringList({"line", "reason"}));
    QCOMPARE(rejected.at(1).toObject().value("line").toInt(), 8);

    const QJsonObject totals = root.value("totals").toObject();
    QStringList totalKeys = totals.keys();
    totalKeys.sort();
    QCOMPARE(totalKeys, QStringList({"lines", "lines_skipped_empty", "lines_skipped_one_field", "rows_cut",
                                     "rows_padded", "rows_rejected", "rows_sent"}));
    QCOMPARE(totals.value("lines").toInt(), 8 + 3);
    QCOMPARE(totals.value("rows_sent").toInt(), 3 + 1);
    QCOMPARE(totals.value("rows_rejected").toInt(), 2);
    QCOMPARE(totals.value("lines_skipped_empty").toInt(), 1 + 1);
    QCOMPARE(totals.value("lines_skipped_one_field").toInt(), 1);
    QCOMPARE(totals.value("rows_cut").toInt(), 2);
    QCOMPARE(totals.value("rows_padded").toInt(), 0);

    const QDateTime started = QDateTime::fromString(root.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime finished = QDateTime::fromString(root.value("finished").toString(), Qt::ISODateWithMs);
    QVERIFY(started.isValid() && finished.isValid() && started <= finished);
    QVERIFY(LoadRunReport(report.savedTo) == report);

    QVERIFY2(root.value("started").toString().contains(QLatin1Char('+')) ||
                 root.value("started").toString().endsWith(QLatin1Char('Z')) ||
                 root.value("started").toString().contains(QLatin1Char('-'), Qt::CaseSensitive),
             "the start time carries its offset");
}

// The saved report is the report: every field written reads back as it was, so a report reopened
// after a restart shows what the run showed.
void TestRunReport::everyFieldReadsBackWhole_data() {
    QTest::addColumn<bool>("checkOnly");
    QTest::newRow("a stopped import") << false;
    QTest::newRow("a check") << true;
}

void TestRunReport::everyFieldReadsBackWhole() {
    QFETCH(bool, checkOnly);
    QTemporaryDir dir;
    RunReport report = EveryFieldSet(checkOnly);
    report.savedTo = dir.filePath(QStringLiteral("report.json"));
    SaveRunReportJson(report, report.savedTo);
    const RunReport read = LoadRunReport(report.savedTo);
    // The texts first: a field lost shows as the key missing from the second.
    QCOMPARE(QString::fromUtf8(RunReportJson(read)), QString::fromUtf8(RunReportJson(report)));
    QVERIFY(read == report);
    QCOMPARE(read.totals(), report.totals());
}

// A report written before the reports held what the window shows: it reads, and what it does not
// hold keeps its default.
void TestRunReport::earlierReportStillReads() {
    const QByteArray earlier = R"({
  "started": "2024-05-01T10:20:30.123+02:00",
  "finished": "2024-05-01T10:20:35.555+02:00",
  "check_only": false,
  "files": [
    {
      "path": "/data/a.csv",
      "table": "NewTable1",
      "encoding": "UTF-8",
      "lines": 4,
      "rows_sent": 2,
      "rows_rejected": [{"line": 3, "reason": "CHECK constraint failed"}],
      "lines_skipped_empty": [2],
      "lines_skipped_one_field": [],
      "rows_cut": [],
      "rows_padded": [4],
      "rejected_file": null,
      "skipped_reason": null,
      "seconds": 0.125
    }
  ],
  "totals": {"lines": 4, "rows_sent": 2, "rows_rejected": 1, "lines_skipped_empty": 1, "lines_skipped_one_field": 0, "rows_cut": 0, "rows_padded": 1}
}
)";
    const RunReport read = ReadRunReportJson(earlier, QStringLiteral("earlier.json"));
    QCOMPARE(read.started, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), QTimeZone(7200)));
    QCOMPARE(read.files.size(), 1);
    FileReport expected;
    expected.index = 1;
    expected.path = QStringLiteral("/data/a.csv");
    expected.table = QStringLiteral("NewTable1");
    expected.encoding = TextEncoding::Utf8;
    expected.lines = 4;
    expected.rowsSent = 2;
    expected.rowsRejected = {{3, QStringLiteral("CHECK constraint failed")}};
    expected.linesSkippedEmpty = Numbers({2});
    expected.rowsPadded = Numbers({4});
    expected.seconds = 0.125;
    QVERIFY(read.files.first() == expected);
    QVERIFY(read.failures.isEmpty() && read.saveProblem.isEmpty() && !read.plan);
}

// How many files the stopped run loaded at a time, as a run finishing it reads it: a report from
// before there was a choice loaded one, and a number no window offers is taken as the nearest one.
void TestRunReport::planFilesAtOnce_data() {
    QTest::addColumn<QJsonValue>("written"); // undefined: no files_at_once at all
    QTest::addColumn<int>("read");
    QTest::newRow("not there") << QJsonValue(QJsonValue::Undefined) << 1;
    QTest::newRow("as written") << QJsonValue(4) << 4;
    QTest::newRow("none") << QJsonValue(0) << 1;
    QTest::newRow("more than a window offers") << QJsonValue(40) << ImportOptions::kMaxFilesAtOnce;
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("4")) << 1;
}

void TestRunReport::planFilesAtOnce() {
    QFETCH(QJsonValue, written);
    QFETCH(int, read);
    QJsonObject root = QJsonDocument::fromJson(RunReportJson(EveryFieldSet(false))).object();
    QJsonObject resume = root.value("resume").toObject();
    QJsonObject options = resume.value("options").toObject();
    QCOMPARE(options.value("files_at_once").toInt(), 4);
    if (written.isUndefined())
        options.remove("files_at_once");
    else
        options.insert("files_at_once", written);
    resume.insert("options", options);
    root.insert("resume", resume);
    const RunReport report = ReadRunReportJson(QJsonDocument(root).toJson(), QStringLiteral("report.json"));
    QVERIFY(report.plan);
    QCOMPARE(report.plan->options.filesAtOnce, read);
}

// The new table's column types, once told, are in the report whether the run finishes or the
// program ends before the JSON is next written.
void TestRunReport::columnTypesOutliveTheProgram() {
    const QStringList types{QStringLiteral("INT"), QStringLiteral("DECIMAL(5,2)")};
    QTemporaryDir folder;
    {
        RunReportCollector killed(folder.path());
        killed.runStarted(false);
        killed.fileStarted(1, QStringLiteral("/data/a.csv"), TableMode::CreateNew, QStringLiteral(","));
        killed.tableChosen(QStringLiteral("NewTable1"), {QStringLiteral("id"), QStringLiteral("price")});
        killed.tableColumnTypes(types);
        killed.tableMade();
        killed.rowSent(2);
        QCOMPARE(killed.report().files.first().columnTypes, types);
    }
    const std::optional<RunReport> taken = TakeUnfinishedRunReport(folder.path());
    QVERIFY(taken);
    QCOMPARE(taken->files.first().columnTypes, types);
    QCOMPARE(taken->files.first().table, QStringLiteral("NewTable1"));

    RunReportCollector finished(folder.path());
    finished.runStarted(false);
    finished.fileStarted(1, QStringLiteral("/data/b.csv"), TableMode::CreateNew, QStringLiteral(","));
    finished.tableChosen(QStringLiteral("NewTable2"), {QStringLiteral("id"), QStringLiteral("price")});
    finished.tableColumnTypes(types);
    finished.fileFinished({});
    finished.runFinished();
    const QJsonObject file = QJsonDocument::fromJson(ReadBytes(finished.report().savedTo))
                                 .object()
                                 .value("files")
                                 .toArray()
                                 .first()
                                 .toObject();
    QCOMPARE(file.value("column_types").toArray(), QJsonArray({"INT", "DECIMAL(5,2)"}));
    QCOMPARE(LoadRunReport(finished.report().savedTo).files.first().columnTypes, types);
}

// The command line decides from the run's outcome alone: its counts of rows cut and padded, rows in
// doubt, files skipped and each file's width are the ones the report gives for the same run.
void TestRunReport::outcomeCountsWhatTheReportCounts_data() {
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("checkOnly");
    QTest::newRow("an append") << true << false;
    QTest::newRow("new tables") << false << false;
    QTest::newRow("a check") << false << true;
}

void TestRunReport::outcomeCountsWhatTheReportCounts() {
    QFETCH(bool, append);
    QFETCH(bool, checkOnly);
    Rig rig;
    if (append)
        rig.appendToCheckedTable(true);
    rig.addFile(QStringLiteral("1.csv"), EveryKindOfLine());
    rig.addFile(QStringLiteral("2.csv"), "a,b,c\n1,2\n3,4,5,6\n7,8\n");
    rig.addFile(QStringLiteral("3.csv"), "\nx,y\n"); // an empty first line: skipped
    RunReportCollector collector;
    const RunOutcome outcome = ImportRun(rig.context(), RunSettings{&collector, true, checkOnly}).run();
    const RunReport& report = collector.report();
    const RunTotals totals = report.totals();
    QCOMPARE(outcome.rowsCut(), totals.rowsCut);
    QCOMPARE(outcome.rowsPadded(), totals.rowsPadded);
    QCOMPARE(outcome.rowsInDoubt(), totals.rowsInDoubt);
    QCOMPARE(outcome.filesSkipped(), totals.filesSkipped);
    QCOMPARE(outcome.rowsSent(), checkOnly ? totals.rowsChecked : totals.rowsSent);
    QCOMPARE(outcome.files.size(), report.files.size());
    for (qsizetype k = 0; k < outcome.files.size(); ++k)
        QCOMPARE(outcome.files[k].width, report.files[k].width);
    // Not a figure that is zero on both sides.
    QVERIFY(outcome.rowsCut() >= 2 && outcome.filesSkipped() >= 1);
    if (!append) // the append skips the file of three columns, as its table has two
        QVERIFY(outcome.rowsPadded() == 2);
}

// The report only listens: the statements and boxes of a run are the same with it and without it.
void TestRunReport::reportChangesNothingSent() {
    QStringList statements[2];
    QStringList messages[2];
    for (int withReport = 0; withReport < 2; ++withReport) {
        Rig rig;
        rig.appendToCheckedTable(true);
        rig.addFile(QStringLiteral("every.csv"), EveryKindOfLine());
        rig.addFile(QStringLiteral("missing.csv"), {});
        QFile::remove(rig.files.paths.last());
        rig.addFile(QStringLiteral("short.csv"), "a\n");
        if (withReport)
            rig.runWithReport();
        else
            rig.run();
        statements[withReport] = rig.database.statements();
        messages[withReport] =
            rig.user.messageTexts().replaceInStrings(rig.dir.path(), QStringLiteral("<dir>"));
    }
    QCOMPARE(statements[1], statements[0]);
    QCOMPARE(messages[1], messages[0]);
    QCOMPARE(statements[0].size(), 5); // three rows taken, two refused; the other files send nothing
}

// Collected errors: the same statements as the run that shows a box per failure, no box but the
// closing one, which counts them, and every failure in the report.
void TestRunReport::collectedErrorsSendWhatTheBoxedRunSends() {
    const auto prepare = [](Rig& rig) {
        rig.appendToCheckedTable(true);
        rig.addFile(QStringLiteral("every.csv"), EveryKindOfLine());
        rig.addFile(QStringLiteral("missing.csv"), {});
        QFile::remove(rig.files.paths.last());
        rig.addFile(QStringLiteral("last.csv"), "a,b\nfine,1\nbut,bad\n");
    };
    Rig boxed;
    prepare(boxed);
    boxed.run();
    Rig collected;
    prepare(collected);
    const RunReport report = collected.runWithReport(true);

    QCOMPARE(collected.database.statements(), boxed.database.statements());
    QCOMPARE(collected.database.openings().size(), boxed.database.openings().size());
    const int failures = int(boxed.errorReports().size());
    QCOMPARE(failures, 4); // three rejected rows and the missing file
    QCOMPARE(collected.user.messageTexts(),
             QStringList{QStringLiteral("Finished with %1 errors.").arg(failures)});
    QCOMPARE(boxed.user.messageTexts().last(), QStringLiteral("Finished with %1 errors.").arg(failures));
    QCOMPARE(report.errorCount(), qint64(failures));
    QCOMPARE(report.files.at(0).rowsRejected.size(), 2);
    QVERIFY2(report.files.at(1).skippedReason.contains(QStringLiteral("missing.csv")),
             qPrintable(report.files.at(1).skippedReason));
    QCOMPARE(report.files.at(1).failures.size(), 1);
    QCOMPARE(report.files.at(1).failures.first().label, 146);
    QCOMPARE(report.files.at(2).rowsRejected.size(), 1);
    QCOMPARE(report.files.at(2).rowsRejected.first().line, qint64(3));
}

// A file that is not imported says why, in the words the report shows.
void TestRunReport::skippedFilesSayWhy_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    QTest::newRow("table already listed")
        << "listed" << QByteArray("k,v\na,1\n") << "The table NewTable1 is already in the table list.";
    QTest::newRow("empty table name")
        << "no name" << QByteArray("k,v\na,1\n") << "The table name box is empty.";
    QTest::newRow("first line empty") << "" << QByteArray("\na,1\n") << "The first line is empty.";
    QTest::newRow("width differs") << "append" << QByteArray("a,b,c\n1,2,3\n")
                                   << "The file has 3 columns, the table Target has 2.";
    QTest::newRow("column names cancelled")
        << "ask" << QByteArray("k,v\na,1\n") << "No name was given for column #1.";
    QTest::newRow("no connection") << "no server" << QByteArray("k,v\na,1\n") << "No connection: ";
    QTest::newRow("one line that is a row")
        << "append" << QByteArray("a,b\n")
        << "The file has a single line, and a file of one line sends no rows.";
    QTest::newRow("quoted: the first line's quote never closes")
        << "quoted" << QByteArray("k,\"v\na,1\nb,2\n")
        << "The first line was not read: a double quote opened in it is not closed";
}

void TestRunReport::skippedFilesSayWhy() {
    QFETCH(QString, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    Rig rig;
    if (setup == QLatin1String("listed"))
        rig.tables.append(QStringLiteral("NewTable1"));
    if (setup == QLatin1String("no name"))
        rig.options.tableNamePattern.clear();
    if (setup == QLatin1String("append"))
        rig.appendToCheckedTable(false);
    if (setup == QLatin1String("ask"))
        rig.options.columnNaming = ColumnNaming::AskUser;
    if (setup == QLatin1String("no server"))
        rig.settings.database = rig.dir.filePath(QStringLiteral("missing/folder/target.db"));
    if (setup == QLatin1String("quoted"))
        rig.options.quotedFields = true;
    rig.addFile(QStringLiteral("f.csv"), content);
    const RunReport report = rig.runWithReport();

    QVERIFY2(report.files.first().skippedReason.startsWith(reason),
             qPrintable(report.files.first().skippedReason));
    QVERIFY(report.files.first().rowsSent == 0);
    QVERIFY(report.hasProblems());
    QCOMPARE(report.totals().filesSkipped, 1);
}

// "Check Files" for new tables: no connection at all, nothing sent, nothing added to the table
// list, and the same lines found as the import would find.
void TestRunReport::checkSendsNothing() {
    Rig rig;
    rig.options.tableNamePattern = QStringLiteral("Sales");
    rig.addFile(QStringLiteral("1.csv"), "First Name,e-mail\n\nAnn,a@x,extra\nBob\nCy,\n");
    rig.addFile(QStringLiteral("2.csv"), "k,v\nx,y\n"); // would find Sales made by the first file
    const RunReport check = rig.runWithReport(false, true);

    QVERIFY(rig.database.events().isEmpty());
    QVERIFY(rig.user.messages.isEmpty());
    QCOMPARE(rig.tables.count(), 0);
    QVERIFY(check.checkOnly);
    const FileReport& file = check.files.first();
    QCOMPARE(file.table, QStringLiteral("Sales"));
    QCOMPARE(file.columns, QStringList({"FirstName", "email"}));
    QCOMPARE(file.width, 2);
    QCOMPARE(file.rowsSent, qint64(0));
    QCOMPARE(file.rowsChecked, qint64(2));
    QCOMPARE(file.linesSkippedEmpty.toList(), Lines{2});
    QCOMPARE(file.linesSkippedOneField.toList(), Lines{4});
    QCOMPARE(file.rowsCut.toList(), Lines{3});
    QVERIFY(file.rowsPadded.isEmpty());
    QCOMPARE(check.files.at(1).skippedReason,
             QStringLiteral("The table Sales is already in the table list."));

    // The import then finds what the check found.
    const RunReport run = rig.runWithReport();
    QCOMPARE(run.files.first().linesSkippedEmpty, file.linesSkippedEmpty);
    QCOMPARE(run.files.first().linesSkippedOneField, file.linesSkippedOneField);
    QCOMPARE(run.files.first().rowsCut, file.rowsCut);
    QCOMPARE(run.files.first().rowsSent, file.rowsChecked);
    QCOMPARE(run.files.at(1).skippedReason, check.files.at(1).skippedReason);
}

// A check asks for no column names: the prompts belong to the import.
void TestRunReport::checkAsksNothing() {
    Rig rig;
    rig.options.columnNaming = ColumnNaming::AskUser;
    rig.addFile(QStringLiteral("a.csv"), "k,v,w\n1,2\n");
    const RunReport check = rig.runWithReport(false, true);

    QVERIFY(rig.user.inputs.isEmpty());
    QVERIFY(rig.database.events().isEmpty());
    QCOMPARE(
        check.files.first().notes,
        QStringList{QStringLiteral("The names of the 3 columns are asked for when the file is imported.")});
    QCOMPARE(check.files.first().rowsPadded.toList(), Lines{2});
}

// "Check Files" for an append reads the table's column count when the server answers, and says
// so when it does not; the lines are checked either way.
void TestRunReport::checkOfAnAppend_data() {
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("skipped");
    QTest::newRow("server answers, widths agree") << true << QByteArray("a,b\n1,2,3\n") << QString();
    QTest::newRow("server answers, widths differ")
        << true << QByteArray("a,b,c\n1,2,3\n")
        << QStringLiteral("The file has 3 columns, the table Target has 2.");
    QTest::newRow("no server") << false << QByteArray("a,b,c\n1,2,3\n") << QString();
}

void TestRunReport::checkOfAnAppend() {
    QFETCH(bool, serverAnswers);
    QFETCH(QByteArray, content);
    QFETCH(QString, skipped);

    Rig rig;
    rig.appendToCheckedTable(true);
    if (!serverAnswers)
        rig.settings.database = rig.dir.filePath(QStringLiteral("missing/folder/target.db"));
    rig.addFile(QStringLiteral("a.csv"), content);
    const RunReport check = rig.runWithReport(false, true);

    QVERIFY(rig.database.statements().isEmpty());
    QVERIFY(rig.user.messages.isEmpty());
    const FileReport& file = check.files.first();
    QCOMPARE(file.skippedReason, skipped);
    if (serverAnswers) {
        QCOMPARE(file.tableColumns, std::optional<int>(2));
        QCOMPARE(rig.database.countedQueries(), QStringList{QStringLiteral("SELECT * FROM [Target]")});
    } else {
        QCOMPARE(file.tableColumns, std::nullopt);
        QCOMPARE(file.notes.size(), 1);
        QVERIFY2(file.notes.first().startsWith(
                     QStringLiteral("The column count of the table Target could not be read")),
                 qPrintable(file.notes.first()));
    }
    if (skipped.isEmpty()) {
        QCOMPARE(file.rowsChecked, qint64(1));
        QCOMPARE(file.rowsCut.toList(), serverAnswers ? Lines{2} : Lines{});
    }
}

// What other parts of the run report through the port: a file that stops early with the rows it
// still held, a row kept back with its reason. The report and its totals carry both.
void TestRunReport::endedEarlyAndRejectedFromElsewhere() {
    QTemporaryDir folder;
    RunReportCollector collector(folder.path());
    collector.runStarted(false);
    collector.fileStarted(1, QStringLiteral("/data/a.csv"), TableMode::CreateNew, QStringLiteral(","));
    collector.firstLine({}, "k,v", "\n", 2, true);
    collector.rowRejected(3,
                          QStringLiteral("The value in column 2 holds a character the database cannot keep."),
                          "x,\xe2\x82\xac", "\n");
    collector.fileEndedEarly(5, QStringLiteral("The connection was lost."), 120);
    collector.fileFinished({4, 2, 0, TextEncoding::Utf8, 0.25});
    collector.runFinished();

    const RunReport& report = collector.report();
    const FileReport& file = report.files.first();
    QCOMPARE(file.rowsRejected.size(), 1);
    QCOMPARE(file.rowsRejected.first().line, qint64(3));
    QCOMPARE(file.skippedReason,
             QStringLiteral("Stopped at line 5: The connection was lost. (120 row(s) not sent)"));
    QCOMPARE(file.rowsNotSent, std::optional<qint64>(120));
    QCOMPARE(report.totals().rowsNotSent, qint64(120));
    QCOMPARE(ReadBytes(file.rejectedFile), QByteArray("k,v\nx,\xe2\x82\xac\n"));
    QCOMPARE(ReadRunReportJson(ReadBytes(report.savedTo)).files.first().skippedReason, file.skippedReason);
}

// The folder keeps the last reports; older ones go with their rejected rows.
void TestRunReport::lastReportsKept() {
    QTemporaryDir folder;
    QStringList saved;
    for (int run = 0; run < 5; ++run) {
        RunReportCollector collector(folder.path(), 3);
        collector.runStarted(false);
        collector.fileStarted(1, QStringLiteral("/data/a.csv"), TableMode::CreateNew, QStringLiteral(","));
        collector.rowRejected(2, QStringLiteral("no"), "x,y", "\n");
        collector.fileFinished({});
        collector.runFinished();
        saved << collector.report().savedTo;
        QVERIFY(QFile::exists(collector.report().files.first().rejectedFile));
    }
    QCOMPARE(saved.size(), 5);
    QCOMPARE(QSet<QString>(saved.begin(), saved.end()).size(),
             5); // one name per run, even within a millisecond
    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 6);
    for (int k = 2; k < 5; ++k)
        QVERIFY2(left.contains(QFileInfo(saved[k]).fileName()), qPrintable(left.join(' ')));
    const std::optional<RunReport> latest = LoadLatestRunReport(folder.path());
    QVERIFY(latest);
    QCOMPARE(latest->savedTo, saved.last());
    QVERIFY(!LoadLatestRunReport(folder.filePath(QStringLiteral("none"))));
}

void TestRunReport::lineNumbersAsRuns_data() {
    QTest::addColumn<Lines>("added");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("runs");
    QTest::newRow("in order") << Lines{2, 3, 4, 7, 9, 10} << "2-4, 7, 9-10" << 3;
    QTest::newRow("out of order, joining runs") << Lines{5, 1, 3, 2, 4} << "1-5" << 1;
    QTest::newRow("twice counts once") << Lines{4, 4, 2, 2} << "2, 4" << 2;
    QTest::newRow("before the first") << Lines{10, 8} << "8, 10" << 2;
}

void TestRunReport::lineNumbersAsRuns() {
    QFETCH(Lines, added);
    QFETCH(QString, text);
    QFETCH(int, runs);
    LineNumbers numbers;
    for (qint64 line : added)
        numbers.add(line);
    QCOMPARE(numbers.toText(), text);
    QCOMPARE(numbers.runs().size(), runs);
    Lines sorted = added;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QCOMPARE(numbers.toList(), sorted);
    QCOMPARE(numbers.count(), qint64(sorted.size()));
}

void TestRunReport::csvCopy() {
    RunReport report;
    FileReport file;
    file.index = 1;
    file.path = QStringLiteral("/data/a, \"b\".csv");
    file.table = QStringLiteral("=HYPERLINK(\"x\")");
    file.mode = TableMode::CreateNew;
    file.separator = QStringLiteral(",");
    file.lines = 9;
    file.rowsSent = 5;
    file.rowsCut.add(3);
    file.rowsCut.add(4);
    file.rowsRejected.append({7, QStringLiteral("no")});
    report.files << file;
    const QList<QByteArray> lines = RunReportCsv(report).split('\n');
    QCOMPARE(lines.size(), 4); // header, the file, the totals, and the end after the last break
    QVERIFY(lines[0].startsWith("\xEF\xBB\xBF"
                                "file,path,table,mode,separator,encoding,lines,rows_sent"));
    QCOMPARE(lines[1],
             QByteArray("1,\"/data/a, \"\"b\"\".csv\",\"'=HYPERLINK(\"\"x\"\")\",Create New Table,\",\",,9,5,"
                        "0,1,0,0,2,0,,,0.000,7,,,3-4,\r"));
    QVERIFY(lines[2].startsWith("total,,,,,,9,5,0,1,0,0,2,0,"));
}

void TestRunReport::timeLeft_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected"); // empty: no estimate yet
    QTest::addColumn<int>("percent");
    QTest::newRow("nothing read yet") << 0LL << 1000LL << 5000LL << "" << 0;
    QTest::newRow("too soon to tell") << 500LL << 1000LL << 100LL << "" << 50;
    QTest::newRow("half in ten seconds") << 500LL << 1000LL << 10000LL << "about 10 s" << 50;
    QTest::newRow("a quarter in a minute") << 250LL << 1000LL << 60000LL << "about 3 min 0 s" << 25;
    QTest::newRow("long runs in minutes") << 1LL << 100LL << 60000LL << "about 1 h 39 min" << 1;
    QTest::newRow("past the total") << 1200LL << 1000LL << 10000LL << "about 0 s" << 100;
    QTest::newRow("no bytes listed") << 0LL << 0LL << 10000LL << "" << 0;
}

void TestRunReport::timeLeft() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    QFETCH(int, percent);
    const std::optional<qint64> left = EstimateSecondsLeft(done, total, elapsedMs);
    QCOMPARE(left ? TimeLeftText(*left) : QString(), expected);
    QCOMPARE(PercentDone(done, total), percent);
}

// The progress line weighs the files by their bytes: all of them at the end, each one's at its end.
void TestRunReport::progressCarriesTheBytes() {
    Rig rig;
    const QByteArray first = "k,v\na,1\nb,2\n";
    const QByteArray second = "k,v\nc,3\n";
    rig.addFile(QStringLiteral("1.csv"), first);
    rig.addFile(QStringLiteral("2.csv"), second);
    rig.run();
    const qint64 total = first.size() + second.size();
    QVERIFY(!rig.progress.isEmpty());
    for (const ImportProgress& p : rig.progress)
        QCOMPARE(p.bytesTotal, total);
    QCOMPARE(rig.progress.first().bytesDone, qint64(0));
    QVERIFY(rig.progress.last().finished);
    QCOMPARE(rig.progress.last().bytesDone, total);
    bool sawFirstDone = false;
    for (const ImportProgress& p : rig.progress)
        sawFirstDone = sawFirstDone || (p.fileIndex == 2 && p.bytesDone == first.size());
    QVERIFY(sawFirstDone);
}

// A file as a spreadsheet writes it, read with fields in double quotes: every value arrives as it
// stood between its quotes, a row is known by the line it starts on, the row whose quote never
// closes is the only one rejected (kept in the rejected-rows file as read) and the rows after it
// arrive.
void TestRunReport::quotedSpreadsheetFile() {
    Rig rig;
    rig.options.quotedFields = true;
    rig.addFile(QStringLiteral("sheet.csv"),
                "id,\"full name\",note\r\n"                    // 1: the header, by the same rules
                "1,\"Smith, John\",\"He said \"\"hi\"\"\"\r\n" // 2
                "2,\"two\r\nlines\",plain\r\n"                 // 3-4
                "3,\"\",\"\"\r\n"                              // 5: empty values
                "4,\"ab\"cd,x\r\n"                             // 6: text after the closing quote
                "5,\"O'Brien\",x\"y\r\n"                       // 7: a quote inside an unquoted field
                "6,\"never closed\r\n"                         // 8: rejected
                "7,after,ok\r\n"                               // 9
                "8,a,b,c\r\n");                                // 10: cut
    const RunReport report = rig.runWithReport();

    // The rows as the sqlite3 shell reads them, as JSON: breaks and quotes survive, NULL is null.
    const QJsonArray stored =
        QJsonDocument::fromJson(
            test::SqliteShell(rig.settings.database, QStringLiteral("SELECT json_group_array(json_array(id, "
                                                                    "fullname, note)) FROM NewTable1;"))
                .toUtf8())
            .array();
    const QJsonArray expected = QJsonDocument::fromJson(R"([["1", "Smith, John", "He said \"hi\""],
        ["2", "two\r\nlines", "plain"], ["3", null, null], ["4", "abcd", "x"], ["5", "O'Brien", "xy"],
        ["7", "after", "ok"], ["8", "a", "b"]])")
                                    .array();
    QCOMPARE(stored, expected);
    QCOMPARE(report.files.first().columns, QStringList({"id", "fullname", "note"}));

    const FileReport& file = report.files.first();
    QVERIFY(file.quoted);
    QCOMPARE(file.lines, 10LL);
    QCOMPARE(file.rowsSent, 7LL);
    QCOMPARE(file.linesMalformedQuote.toList(), Lines{6});
    QCOMPARE(file.rowsCut.toList(), Lines{10});
    QCOMPARE(file.rowsRejected.size(), 1);
    QCOMPARE(file.rowsRejected.first().line, 8LL);
    QVERIFY2(
        file.rowsRejected.first().reason.contains(QStringLiteral("double quote opened in it is not closed")),
        qPrintable(file.rowsRejected.first().reason));
    QCOMPARE(rig.errorReports().size(), 1);
    QCOMPARE(ReadBytes(file.rejectedFile), QByteArray("id,\"full name\",note\r\n6,\"never closed\r\n"));

    // The JSON names the reading, and reads back.
    const QJsonObject json = QJsonDocument::fromJson(ReadBytes(report.savedTo))
                                 .object()
                                 .value("files")
                                 .toArray()
                                 .first()
                                 .toObject();
    QCOMPARE(json.value("quoted").toBool(), true);
    QCOMPARE(json.value("lines_malformed_quote").toArray(), QJsonArray({6}));
    const FileReport back = ReadRunReportJson(ReadBytes(report.savedTo)).files.first();
    QVERIFY(back.quoted);
    QCOMPARE(back.linesMalformedQuote, file.linesMalformedQuote);
}

// The record of a run still going on (in this program or another) is never taken for that of a run
// that ended unfinished; once the run is gone without finishing, it is taken once, with the rows
// the journal knows of and the row that may have been in flight in doubt. A run that finishes
// leaves no journal.
void TestRunReport::unfinishedRecordIsTakenOnlyOnceItsProgramIsGone() {
    QTemporaryDir folder;
    {
        RunReportCollector running(folder.path());
        running.runStarted(false);
        running.fileStarted(1, QStringLiteral("/data/a.csv"), TableMode::AppendExisting, QStringLiteral(","));
        running.firstLine({}, "x,1", "\n", 2, false);
        running.rowSent(1);
        running.rowSent(2);
        running.lineSkipped(3, SkippedLine::Empty);
        running.rowInDoubt(4, QStringLiteral("Communication link failure"));
        QVERIFY(!TakeUnfinishedRunReport(folder.path()));
        // Read while it goes on: the journal is folded in.
        const std::optional<RunReport> live = LoadLatestRunReport(folder.path());
        QVERIFY(live && live->interrupted && !live->finished.isValid());
        QCOMPARE(live->files.first().rowsSent, qint64(2));
    }
    const std::optional<RunReport> taken = TakeUnfinishedRunReport(folder.path());
    QVERIFY(taken);
    QCOMPARE(taken->files.size(), 1);
    QCOMPARE(taken->files.first().rowsSent, qint64(2));
    QCOMPARE(taken->files.first().lastLineDone.value_or(0), qint64(3));
    QCOMPARE(taken->files.first().inDoubt.toList(), (QList<qint64>{4}));
    QVERIFY(!TakeUnfinishedRunReport(folder.path()));

    RunReportCollector finished(folder.path());
    finished.runStarted(false);
    finished.fileStarted(1, QStringLiteral("/data/b.csv"), TableMode::CreateNew, QStringLiteral(","));
    finished.rowSent(2);
    finished.fileFinished({});
    finished.runFinished();
    QVERIFY(!finished.report().interrupted);
    QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.journal")}, QDir::Files), QStringList());
    QVERIFY(!TakeUnfinishedRunReport(folder.path()));
}

// A fast load killed mid-file: the record names as in doubt exactly the rows of the statement that
// went out without an answer (however many), knows nothing past the line before the first of
// them, and names none when no statement was out, so a resumed run sends no stored row again and
// every row never sent.
void TestRunReport::unfinishedFastLoadNamesTheStatementInFlight_data() {
    QTest::addColumn<QStringList>("steps"); // "P a b ...": rows going out; "S n", "R n", "K n"
    QTest::addColumn<QList<qint64>>("inDoubt");
    QTest::addColumn<qint64>("lastLineDone");

    QTest::newRow("a statement out") << QStringList{"P 2 3 4 5"} << QList<qint64>{2, 3, 4, 5} << qint64(1);
    QTest::newRow("answered, the next batch only gathered")
        << QStringList{"P 2 3", "S 2", "S 3", "K 4"} << QList<qint64>{} << qint64(4);
    QTest::newRow("a line skipped while the statement was out")
        << QStringList{"P 2 3", "K 4"} << QList<qint64>{2, 3} << qint64(1);
    QTest::newRow("a refused statement taken apart, its second half out")
        << QStringList{"P 2 3 4 5", "P 2 3", "S 2", "S 3", "P 4 5"} << QList<qint64>{4, 5} << qint64(3);
    QTest::newRow("a refused row, then the next statement out")
        << QStringList{"P 2 3", "P 2", "R 2", "P 3", "S 3", "P 5 6"} << QList<qint64>{5, 6} << qint64(4);
}

void TestRunReport::unfinishedFastLoadNamesTheStatementInFlight() {
    QFETCH(QStringList, steps);
    QFETCH(QList<qint64>, inDoubt);
    QFETCH(qint64, lastLineDone);
    QTemporaryDir folder;
    {
        RunReportCollector running(folder.path());
        running.runStarted(false);
        running.fileStarted(1, QStringLiteral("/data/a.csv"), TableMode::AppendExisting, QStringLiteral(","));
        running.fastLoadChosen(true);
        running.firstLine({}, "x,1", "\n", 2, false);
        for (const QString& step : steps) {
            const QStringList parts = step.split(u' ');
            QList<qint64> lines;
            for (const QString& part : parts.mid(1))
                lines << part.toLongLong();
            if (parts[0] == QLatin1String("P")) {
                running.rowsGoingOut(lines);
            } else if (parts[0] == QLatin1String("S")) {
                running.rowSent(lines[0]);
            } else if (parts[0] == QLatin1String("R")) {
                running.rowRejected(lines[0], QStringLiteral("refused"), "x,y", "\n");
            } else {
                running.lineSkipped(lines[0], SkippedLine::Empty);
            }
        }
        // No end: the program is gone.
    }
    const std::optional<RunReport> taken = TakeUnfinishedRunReport(folder.path());
    QVERIFY(taken);
    const FileReport& file = taken->files.first();
    QCOMPARE(file.inDoubt.toList(), inDoubt);
    QCOMPARE(file.lastLineDone.value_or(-1), lastLineDone);
}

QUENLOW_CORE_TEST_MAIN(TestRunReport)
#include "tst_runreport.moc"
