// The journal of a running import on its own: real files in a temporary folder, written by the
// writer the run uses and read by the reader the next start uses.

#include "core/ErrorReport.h"
#include "import/RunJournal.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

using namespace quenlow;

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

LineNumbers Lines(std::initializer_list<qint64> lines) {
    LineNumbers numbers;
    for (const qint64 line : lines)
        numbers.add(line);
    return numbers;
}

} // namespace

class TestRunJournal : public QObject {
    Q_OBJECT
private slots:
    void whatIsWrittenReadsBackWhole();
    void earlierVersionStillReads();
    void damagedRecordsAreClearErrors_data();
    void damagedRecordsAreClearErrors();
    void foldKeepsTheReportsReasonsAndAddsTheRest();
    void filesLoadedTogetherReadBackApart();
};

// Every kind of record, texts with spaces, line breaks and non-ASCII, statements gathered into one
// write: the reader gives back what the writer was told, file by file.
void TestRunJournal::whatIsWrittenReadsBackWhole() {
    QTemporaryDir dir;
    const QString path = RunJournalPath(dir.filePath(QStringLiteral("2024-05-01T10-20-30-000.json")));
    QCOMPARE(path, dir.filePath(QStringLiteral("2024-05-01T10-20-30-000.journal")));
    RunJournalWriter writer;
    QVERIFY2(writer.open(path), qPrintable(writer.failure()));
    QVERIFY(writer.fileStarted(1, QStringLiteral("/data/my files/prix%été\n.csv")));
    QVERIFY(writer.line(JournalRecord::kDone, 1));
    QVERIFY(writer.tableMade(QStringLiteral("New Table 1")));
    QVERIFY(writer.columnTypes(
        {QStringLiteral("INT"), QStringLiteral("DECIMAL(5, 2)"), QStringLiteral("NVARCHAR(MAX)")}));
    QVERIFY(writer.line(JournalRecord::kSent, 2));
    QVERIFY(writer.line(JournalRecord::kRefused, 3));
    QVERIFY(writer.line(JournalRecord::kInDoubt, 4));
    QVERIFY(writer.fileEnded(1, 4, 4));
    QVERIFY(writer.fileStarted(2, QString()));
    QVERIFY(writer.rowsGoingOut({2, 3, 4}));
    QVERIFY(writer.gather(true));
    QVERIFY(writer.line(JournalRecord::kSent, 2));
    QVERIFY(writer.line(JournalRecord::kSent, 3));
    QVERIFY(writer.line(JournalRecord::kRefused, 4));
    // Gathered records are not on disk before the statement's outcomes are all told.
    QVERIFY(!ReadBytes(path).contains("S 3"));
    QVERIFY(writer.gather(false));
    QVERIFY(writer.rowsGoingOut({5, 6}));

    const QByteArray bytes = ReadBytes(path);
    QVERIFY2(bytes.startsWith("V 3\n"), bytes.left(20).constData());
    const RunJournal read = ReadRunJournal(bytes, path);

    RunJournal expected;
    expected.version = kRunJournalVersion;
    JournalFile first;
    first.index = 1;
    first.path = QStringLiteral("/data/my files/prix%été\n.csv");
    first.rowsSent = 1;
    first.lastLineDone = 4;
    first.inDoubt = Lines({4});
    first.refused = {3};
    first.finished = true;
    first.lines = 4;
    first.tableMade = true;
    first.table = QStringLiteral("New Table 1");
    first.columnTypes = QStringList{"INT", "DECIMAL(5, 2)", "NVARCHAR(MAX)"};
    JournalFile second;
    second.index = 2;
    second.rowsSent = 2;
    second.lastLineDone = 4;
    second.refused = {4};
    second.batched = true;
    second.goingOut = {5, 6};
    expected.files = {first, second};
    QCOMPARE(read, expected);

    // The run's end takes the journal away.
    writer.remove();
    QVERIFY(!QFile::exists(path));
}

// A journal the version before this one wrote (no version line, no column types) still reads,
// and folds into its report as it did.
void TestRunJournal::earlierVersionStillReads() {
    const QByteArray earlier = "F 1 %2Fdata%2Fa.csv\n"
                               "K 1\n"
                               "S 2\n"
                               "R 3\n"
                               "C 1 NewTable1\n"
                               "E 1 3 3\n"
                               "F 2 %2Fdata%2Fb.csv\n"
                               "S 2\n"
                               "K 3\n"
                               "S 4\n"
                               "S 5"; // cut short by the end of the program
    const RunJournal journal = ReadRunJournal(earlier, QStringLiteral("old.journal"));
    QCOMPARE(journal.version, 1);
    QCOMPARE(journal.files.size(), 2);

    RunReport report;
    report.files.append(FileReport{});
    report.files[0].index = 1;
    report.files[0].path = QStringLiteral("/data/a.csv");
    FoldRunJournal(report, journal);
    QVERIFY(report.interrupted);
    QCOMPARE(report.files.size(), 2);
    const FileReport& a = report.files[0];
    QCOMPARE(a.rowsSent, qint64(1));
    QCOMPARE(a.rowsRejected, (QList<RejectedRow>{{3, QStringLiteral("Refused by the database.")}}));
    QCOMPARE(a.lastLineDone, std::optional<qint64>(3));
    QVERIFY(a.tableMade);
    QCOMPARE(a.table, QStringLiteral("NewTable1"));
    QVERIFY(a.skippedReason.isEmpty());
    const FileReport& b = report.files[1];
    QCOMPARE(b.path, QStringLiteral("/data/b.csv"));
    QCOMPARE(b.rowsSent, qint64(2));
    QCOMPARE(b.lastLineDone, std::optional<qint64>(4));
    QCOMPARE(b.inDoubt.toList(), QList<qint64>{5});
    QVERIFY2(b.skippedReason.contains(QStringLiteral("after line 4")), qPrintable(b.skippedReason));
}

// A record that does not read is named with its line and why, never guessed at: a place in the list
// or a line number out of range would otherwise grow the report without end or point outside it.
void TestRunJournal::damagedRecordsAreClearErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: reads

    QTest::newRow("the last record cut short") << QByteArray("V 2\nF 1 a\nS 2\nS 1") << QString();
    QTest::newRow("file 0") << QByteArray("V 2\nF 0 a\n")
                            << "its line 2 holds a place in the list 0, out of range";
    QTest::newRow("a file out of order")
        << QByteArray("F 1 a\nF 3 b\n") << "its line 2 names file 3 of the list where file 2 comes";
    QTest::newRow("a far file first") << QByteArray("F 2147483647 a\n")
                                      << "its line 1 names file 2147483647 of the list where file 1 comes";
    QTest::newRow("a negative line") << QByteArray("F 1 a\nS -1\n")
                                     << "its line 2 holds a line number that is not a number";
    QTest::newRow("line 0") << QByteArray("F 1 a\nR 0\n") << "its line 2 holds a line number 0, out of range";
    QTest::newRow("a line past 2^53") << QByteArray("F 1 a\nS 9007199254740993\n")
                                      << "its line 2 holds a line number 9007199254740993, out of range";
    QTest::newRow("a number too long") << QByteArray("F 1 a\nS 99999999999999999999\n")
                                       << "its line 2 holds a line number that is not a number";
    QTest::newRow("a record before any file")
        << QByteArray("V 2\nS 1\n") << "its line 2 comes before any file";
    QTest::newRow("an unknown kind") << QByteArray("F 1 a\nX 1\n")
                                     << "its line 2 is of a kind this version does not know";
    QTest::newRow("a newer version") << QByteArray("V 4\nF 1 a\n") << "written by a newer version of Quenlow";
    QTest::newRow("a file again before version 3")
        << QByteArray("V 2\nF 1 a\nF 2 b\nF 1 a\n") << "its line 4 names file 1 of the list where file 3 comes";
    QTest::newRow("files interleaved") << QByteArray("V 3\nF 1 a\nF 2 b\nS 2\nF 1 a\nS 2\n") << QString();
    QTest::newRow("a version later on") << QByteArray("F 1 a\nV 2\n") << "its line 2 gives a version";
    QTest::newRow("an end without its counts")
        << QByteArray("F 1 a\nE 1 2\n") << "its line 2 lacks the lines read";
    QTest::newRow("a line with more")
        << QByteArray("F 1 a\nS 1 2\n") << "its line 2 holds more than its kind";
    QTest::newRow("an empty record") << QByteArray("F 1 a\n\n") << "its line 2 is not a record";
    QTest::newRow("no space after the kind") << QByteArray("F 1 a\nS12\n") << "its line 2 is not a record";
}

void TestRunJournal::damagedRecordsAreClearErrors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    try {
        ReadRunJournal(bytes, QStringLiteral("/r/x.journal"));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("read, and should fail with: ") + error));
    } catch (const Error& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        QVERIFY2(e.description().startsWith(QStringLiteral("The journal /r/x.journal cannot be read: ")),
                 qPrintable(e.description()));
        QVERIFY2(e.description().contains(error), qPrintable(e.description()));
    }
}

// The JSON written now and then already lists some refused rows with the database's own words:
// those stay as they are, the rows refused since are added once each, in order.
void TestRunJournal::foldKeepsTheReportsReasonsAndAddsTheRest() {
    RunReport report;
    FileReport file;
    file.index = 1;
    file.path = QStringLiteral("/data/a.csv");
    file.rowsRejected = {{2, QStringLiteral("CHECK constraint failed")}, {5, QStringLiteral("too long")}};
    report.files.append(file);
    const RunJournal journal =
        ReadRunJournal("V 2\nF 1 %2Fdata%2Fa.csv\nR 2\nS 3\nR 5\nR 7\nR 9\nE 1 9 9\n", QStringLiteral("j"));
    FoldRunJournal(report, journal);
    const QString refused = QStringLiteral("Refused by the database.");
    QCOMPARE(report.files.first().rowsRejected,
             (QList<RejectedRow>{{2, QStringLiteral("CHECK constraint failed")},
                                 {5, QStringLiteral("too long")},
                                 {7, refused},
                                 {9, refused}}));

    // A journal that names more files than its report can have is refused, not grown into.
    RunJournal far;
    far.files.append(JournalFile{});
    far.files.first().index = 3;
    QVERIFY_THROWS_EXCEPTION(Error, FoldRunJournal(report, far));
}

// Files loaded at the same time journal from their own threads into one journal: each file's
// records, gathered statements included, read back as that file's and no other's, and a JSON that
// holds none of the files yet takes them all from the journal.
void TestRunJournal::filesLoadedTogetherReadBackApart() {
    QTemporaryDir dir;
    const QString path = RunJournalPath(dir.filePath(QStringLiteral("together.json")));
    auto writer = std::make_shared<RunJournalWriter>();
    QVERIFY2(writer->open(path), qPrintable(writer->failure()));
    constexpr int kFiles = 3;
    constexpr qint64 kRows = 3000;
    std::vector<std::unique_ptr<FileJournal>> journals;
    for (int index = 1; index <= kFiles; ++index)
        journals.push_back(std::make_unique<FileJournal>(writer, index, QStringLiteral("/d/f%1.csv").arg(index)));
    std::vector<std::thread> threads;
    for (int index = 1; index <= kFiles; ++index)
        threads.emplace_back([&journal = *journals[std::size_t(index - 1)], index] {
            journal.firstLine({}, {}, {}, 2, true);
            // File 2 goes as a fast load: statements of ten rows, their outcomes gathered.
            for (qint64 line = 2; line <= kRows; ++line) {
                if (index == 2 && line % 10 == 2) {
                    QList<qint64> lines;
                    for (qint64 l = line; l < line + 10 && l <= kRows; ++l)
                        lines.append(l);
                    journal.rowsGoingOut(lines);
                    journal.gatherOutcomes(true);
                }
                if (line % 100 == index + 10)
                    journal.rowRejected(line, QString(), {}, {});
                else
                    journal.rowSent(line);
                if (index == 2 && (line % 10 == 1 || line == kRows))
                    journal.gatherOutcomes(false);
            }
            if (index != 3)
                {
                FileEnd end;
                end.lines = kRows;
                end.lastLineDone = kRows;
                journal.fileFinished(end);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& journal : journals)
        QVERIFY(journal->ok());

    const RunJournal read = ReadRunJournal(ReadBytes(path), path);
    QCOMPARE(read.files.size(), kFiles);
    for (int index = 1; index <= kFiles; ++index) {
        const JournalFile& file = read.files[index - 1];
        QCOMPARE(file.index, index);
        QCOMPARE(file.path, QStringLiteral("/d/f%1.csv").arg(index));
        QCOMPARE(file.finished, index != 3);
        QCOMPARE(file.refused.size(), 30);
        QCOMPARE(file.refused.first(), qint64(10 + index));
        QCOMPARE(file.batched, index == 2);
        if (index == 3) {
            QCOMPARE(file.rowsSent, kRows - 1 - 30);
            QCOMPARE(file.lastLineDone, kRows);
        }
    }

    RunReport report;
    report.plan = RunPlan{};
    report.plan->files.resize(kFiles);
    FoldRunJournal(report, read);
    QCOMPARE(report.files.size(), kFiles);
    QCOMPARE(report.files[2].path, QStringLiteral("/d/f3.csv"));
    QCOMPARE(report.files[2].rowsSent, kRows - 1 - 30);
}

QUENLOW_CORE_TEST_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
