// Files read in the background: the read-ahead device gives the line reader the same lines as the
// file itself, and an import run over a file whose reads hang keeps its event loop turning, shows
// the wait, finishes once the bytes come, and stops within a moment when asked. A named pipe that
// nobody writes to stands in for a file on a share that stopped answering: its open and its reads
// wait just as theirs do. The database is real SQLite behind the driver name, as everywhere.

#include "core/BusyState.h"
#include "core/FileWait.h"
#include "db/ConnectionSettings.h"
#include "db/TableList.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "import/ImportRun.h"
#include "import/ReadAheadFile.h"
#include "import/RunReport.h"
#include "import/RunResume.h"
#include "import/TextReader.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quenlow;
using quenlow::test::ScriptedUserPort;

namespace {

class PlainBusy : public BusyState {
public:
    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override { m_busy = busy; }

private:
    bool m_busy = false;
};

// A named pipe in `dir`; whoever opens it to read waits until the test writes or lets it go.
QString MakePipe(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("cannot make the pipe %s", qPrintable(path));
    return path;
}

// Lets a reader that waits on the pipe go: writes `bytes` (maybe none) and closes, which ends the
// file. Opening without waiting fails while nobody reads; then there is nobody to let go.
void FeedPipe(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, 0);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n <= 0)
            break;
        at += n;
    }
    ::close(fd);
}

struct Line {
    QString text;
    QByteArray raw;
    QByteArray rawBreak;
    qint64 position;
};

QList<Line> AllLines(LineReader& reader) {
    QList<Line> lines;
    QString text;
    while (reader.next(text))
        lines.append({text, reader.rawLine().toByteArray(), reader.rawBreak().toByteArray(), reader.position()});
    return lines;
}

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT

private slots:
    void sameLinesAsTheFileItself_data();
    void sameLinesAsTheFileItself();
    void sameFailureForAFileThatCannotBeOpened();
    void runWaitsForAFileWithTheWindowLive();
    void stopEndsARunWhoseFileHangs_data();
    void stopEndsARunWhoseFileHangs();
    void filesAreMeasuredForAResume();
};

// Whatever the bytes and however small the reader's pieces, the lines, their bytes and breaks, the
// positions, the mark and the encoding are those of reading the file itself; a buffer far smaller
// than the file makes the reading thread wait for the reader many times over.
void TestReadAhead::sameLinesAsTheFileItself_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qsizetype>("chunk");
    QTest::addColumn<qsizetype>("capacity");
    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big += "line " + QByteArray::number(i) + ",caf\xc3\xa9," + QByteArray(i % 50, 'x') + (i % 3 ? "\r\n" : "\n");
    QTest::newRow("empty") << QByteArray() << qsizetype(4) << qsizetype(1);
    QTest::newRow("crlf, last line without a break") << QByteArray("a,b\r\nc,d\r\ne") << qsizetype(3) << qsizetype(2);
    QTest::newRow("utf-16 le with mark") << QByteArray("\xff\xfe" "a\0,\0b\0\r\0\n\0c\0", 14) << qsizetype(1)
                                         << qsizetype(1);
    QTest::newRow("utf-8 mark and windows-1252") << QByteArray("\xef\xbb\xbfh\xe9\nw\x80\n") << qsizetype(2)
                                                 << qsizetype(3);
    QTest::newRow("2 MB, buffer of 64 KB") << big << LineReader::kDefaultChunkSize << qsizetype(64 * 1024);
    QTest::newRow("2 MB, small pieces") << big << qsizetype(1000) << ReadAheadFile::kDefaultCapacity;
}

void TestReadAhead::sameLinesAsTheFileItself() {
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, chunk);
    QFETCH(qsizetype, capacity);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    LineReader direct(path, chunk);
    const QList<Line> expected = AllLines(direct);
    auto device = std::make_unique<ReadAheadFile>(path, FileWait{}, capacity);
    QVERIFY(device->openFile());
    QCOMPARE(device->size(), qint64(content.size()));
    LineReader ahead = LineReader::fromDevice(std::move(device), path, chunk);
    const QList<Line> got = AllLines(ahead);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype k = 0; k < got.size(); ++k) {
        QCOMPARE(got[k].text, expected[k].text);
        QCOMPARE(got[k].raw, expected[k].raw);
        QCOMPARE(got[k].rawBreak, expected[k].rawBreak);
        QCOMPARE(got[k].position, expected[k].position);
    }
    QCOMPARE(ahead.byteOrderMark().toByteArray(), direct.byteOrderMark().toByteArray());
    QCOMPARE(ahead.encodingFound(), direct.encodingFound());
    QCOMPARE(ahead.size(), direct.size());

    // The reader's own way in gives the same.
    LineReader opened(path, FileWait{}, chunk);
    QCOMPARE(AllLines(opened).size(), expected.size());
}

void TestReadAhead::sameFailureForAFileThatCannotBeOpened() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    QString direct;
    QString ahead;
    try {
        LineReader reader(missing);
    } catch (const std::exception& e) {
        direct = QString::fromUtf8(e.what());
    }
    try {
        LineReader reader(missing, FileWait{});
    } catch (const std::exception& e) {
        ahead = QString::fromUtf8(e.what());
    }
    QVERIFY(!direct.isEmpty());
    QCOMPARE(ahead, direct);
}

// The file keeps its bytes back for a second and a half: meanwhile a timer of the event loop fires
// every 10 ms, the progress line is told of the wait from the first second on, and once the
// bytes come every row is in the table with nothing reported.
void TestReadAhead::runWaitsForAFileWithTheWindowLive() {
    QTemporaryDir dir;
    const QString pipe = MakePipe(dir, QStringLiteral("slow.csv"));
    OdbcDatabase odbc;
    ScriptedUserPort user;
    PathList files({pipe});
    StringTableList tables;
    PlainBusy busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.database = dir.filePath(QStringLiteral("target.db"));
    QList<int> waits;
    ImportRun run(ImportContext{odbc, user, files, tables, busy, [&] { return options; },
                                [&] { return settings; },
                                [&](const ImportProgress& p) {
                                    if (waits.isEmpty() || waits.last() != p.fileWaitingSeconds)
                                        waits << p.fileWaitingSeconds;
                                }},
                  RunSettings{});

    QByteArray content = "k,v\n";
    for (int i = 0; i < 500; ++i)
        content += "r" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    qint64 longestGap = 0;
    qint64 lastTick = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGap = qMax(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start(10);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        FeedPipe(pipe, content);
    });
    const RunOutcome outcome = run.run();
    writer.join();

    QCOMPARE(outcome.end, RunOutcome::End::Finished);
    QVERIFY2(user.errorReports().isEmpty(), qPrintable(user.messageTexts().join(QLatin1Char('\n'))));
    QCOMPARE(outcome.files.size(), 1);
    QCOMPARE(outcome.files[0].rowsSent, qint64(500));
    QVERIFY2(ticks >= 50, qPrintable(QStringLiteral("%1 timer turns in the wait").arg(ticks)));
    QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the event loop stood still %1 ms").arg(longestGap)));
    QVERIFY2(waits.contains(1), qPrintable(QStringLiteral("waits told: %1").arg(waits.size())));
    QCOMPARE(waits.last(), 0);
    QCOMPARE(user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// A stop asked for while the file hangs (in its open, or after its first lines) ends the run
// within about a second, with no report of a failed read and no closing message; the rows sent
// before stay.
void TestReadAhead::stopEndsARunWhoseFileHangs_data() {
    QTest::addColumn<QByteArray>("firstBytes");
    QTest::addColumn<int>("rows");
    QTest::newRow("hangs in its open") << QByteArray() << 0;
    QTest::newRow("hangs after two rows") << QByteArray("k,v\na,1\nb,2\n") << 2;
}

void TestReadAhead::stopEndsARunWhoseFileHangs() {
    QFETCH(QByteArray, firstBytes);
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QString pipe = MakePipe(dir, QStringLiteral("hung.csv"));
    OdbcDatabase odbc;
    ScriptedUserPort user;
    PathList files({pipe, pipe});
    StringTableList tables;
    PlainBusy busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.database = dir.filePath(QStringLiteral("target.db"));
    ImportRun run(
        ImportContext{odbc, user, files, tables, busy, [&] { return options; }, [&] { return settings; }, {}},
        RunSettings{});
    // The writer keeps the pipe open after its first bytes, so the reads after them wait.
    int writeEnd = -1;
    std::thread writer([&] {
        if (firstBytes.isEmpty())
            return;
        writeEnd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        if (writeEnd >= 0 && ::write(writeEnd, firstBytes.constData(), size_t(firstBytes.size())) < 0)
            qWarning("cannot write the pipe");
    });
    QElapsedTimer sinceStop;
    QTimer::singleShot(1200, [&] {
        sinceStop.start();
        run.requestStop();
    });
    const RunOutcome outcome = run.run();
    const qint64 stoppedAfter = sinceStop.elapsed();
    writer.join();
    // Lets the reading thread, still in its open or read, go.
    if (writeEnd >= 0)
        ::close(writeEnd);
    else
        FeedPipe(pipe, {});

    QCOMPARE(outcome.end, RunOutcome::End::Stopped);
    QVERIFY2(stoppedAfter < 1000, qPrintable(QStringLiteral("the run ended %1 ms after the stop").arg(stoppedAfter)));
    QVERIFY2(user.messages.isEmpty(), qPrintable(user.messageTexts().join(QLatin1Char('\n'))));
    QCOMPARE(outcome.files.size(), 1);
    QCOMPARE(outcome.files[0].stop, FileStop::RunStopped);
    QCOMPARE(outcome.files[0].rowsSent, qint64(rows));
}

// Before its first file the run tells every listed file as it found it, measured on the reading
// thread: a plain file with its size, time and head hash (what a resume checks), a missing file
// and a pipe unmeasured, so neither is ever taken for the same file later. The pipe is never
// opened for it: nobody writes to it, and the run does not wait.
void TestReadAhead::filesAreMeasuredForAResume() {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.csv"));
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("k,v\n");
        for (int i = 0; i < 20000; ++i) // beyond the hashed head
            file.write("r" + QByteArray::number(i) + ",value\n");
    }
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    const QString pipe = MakePipe(dir, QStringLiteral("silent.csv"));
    OdbcDatabase odbc;
    ScriptedUserPort user;
    PathList files({plain, missing, pipe});
    StringTableList tables;
    PlainBusy busy;
    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma;
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.database = dir.filePath(QStringLiteral("target.db"));
    QList<QList<RunPlanFile>> told;
    ImportRun* running = nullptr;
    ImportRun run(
        ImportContext{odbc, user, files, tables, busy, [&] { return options; }, [&] { return settings; }, {}},
        RunSettings{nullptr, false, false, {}, [&](const QList<RunPlanFile>& found) {
                        told.append(found);
                        running->requestStop(); // what is told is all this test needs
                    }});
    running = &run;
    QElapsedTimer clock;
    clock.start();
    run.run();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(told.size(), 1);
    const QList<RunPlanFile>& plan = told.first();
    QCOMPARE(plan.size(), 3);
    QCOMPARE(plan[0], DescribePlanFile(plain));
    QVERIFY(plan[0].size > kPlanHeadBytes);
    QVERIFY(!plan[0].headHash.isEmpty());
    QCOMPARE(plan[1], (RunPlanFile{missing, -1, {}, {}}));
    QCOMPARE(plan[2], (RunPlanFile{pipe, -1, {}, {}}));
}

QUENLOW_CORE_TEST_MAIN(TestReadAhead)
#include "tst_readahead.moc"
