#include "import/ImportRun.h"

#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "core/EventLoopYield.h"
#include "core/FileWait.h"
#include "core/ProgramFolder.h"
#include "core/UserPort.h"
#include "db/Database.h"
#include "db/DatabaseFailure.h"
#include "db/TableList.h"
#include "filelist/FileEntries.h"
#include "import/BatchRowSender.h"
#include "import/CodePage.h"
#include "import/FieldSplitter.h"
#include "import/FileConnection.h"
#include "import/FilesAtOnce.h"
#include "import/LedgerConnection.h"
#include "import/LoadLedger.h"
#include "import/RecordReader.h"
#include "import/RowSender.h"
#include "import/RunResume.h"
#include "import/RunReport.h"
#include "import/SqlText.h"
#include "import/TableMaker.h"
#include "import/TextReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <thread>
#include <chrono>
#include <optional>

namespace quenlow {

namespace {

// How often the window's progress line is brought up to date while rows are sent.
constexpr qint64 kProgressIntervalMs = 100;

constexpr int kStatementTimeoutSeconds = 300;

const QString kNoFiles = QStringLiteral("No files added.");
const QString kSelectTable = QStringLiteral("Please select a table.");
const QString kNameExists = QStringLiteral("Table name already exists.");
const QString kDone = QStringLiteral("Done.");
const QString kTablesExist = QStringLiteral("Table(s) already exist.");
const QString kRunStopped = QStringLiteral("The import was stopped.");
const QString kResumedInDoubt =
    QStringLiteral("the interrupted run sent it, so it was not sent again; check whether it is in the table.");

// What the reading thread found of the listed files at the run's start.
struct MeasuredFiles {
    QList<qint64> sizes;     // for the share done; 0 for a file that cannot be asked
    QList<RunPlanFile> plan; // unmeasured (size -1) when not asked for, or not a plain readable file
};

// Runs on the reading thread: touches only its arguments.
MeasuredFiles MeasureFiles(const QStringList& paths, bool describe) {
    MeasuredFiles found;
    for (const QString& path : paths) {
        RunPlanFile file{path, -1, {}, {}};
        if (describe && !path.isEmpty()) {
            try {
                file = DescribePlanFile(path);
            } catch (const std::exception&) {
                // Kept unmeasured; the file's own turn reports why it cannot be read.
            }
        }
        found.sizes.append(file.size >= 0 ? file.size : path.isEmpty() ? 0 : QFileInfo(path).size());
        found.plan.append(std::move(file));
    }
    return found;
}

bool ContainsLine(const LineNumbers& lines, qint64 line) {
    const QList<LineNumbers::Run>& runs = lines.runs();
    const auto at = std::lower_bound(runs.begin(), runs.end(), line,
                                     [](const LineNumbers::Run& run, qint64 value) { return run.last < value; });
    return at != runs.end() && at->first <= line;
}

// The line labels of the error report, by the step that failed. The row step's labels differ
// between the three flows that run it.
struct RowLabels {
    int split;
    int insert;
};
constexpr RowLabels kHeaderRows{200, 250};
constexpr RowLabels kAskedRows{288, 334};
constexpr RowLabels kAppendRows{362, 408};
namespace Label {
constexpr int kReadOptions = 106;
constexpr int kNoFiles = 118;
constexpr int kNoTable = 120;
constexpr int kNameExists = 122;
constexpr int kCountFiles = 124;
constexpr int kFileOptions = 126;
constexpr int kBusy = 128;
constexpr int kOpenConnection = 132;
constexpr int kListEntry = 140;
constexpr int kReadFirstLine = 146;
constexpr int kSplitFirstLine = 148;
constexpr int kEmptyFirstLine = 150;
constexpr int kReadLines = 152;
constexpr int kLedgerClaim = 160;
constexpr int kTableListed = 164;
constexpr int kHeaderNames = 172;
constexpr int kHeaderCreate = 190;
constexpr int kHeaderListed = 254;
constexpr int kAskName = 264;
constexpr int kAskedNames = 270;
constexpr int kAskedCreate = 278;
constexpr int kAskedListed = 338;
constexpr int kNoTableSelected = 342;
constexpr int kCountColumns = 344;
constexpr int kWidthMismatch = 412;
constexpr int kCloseConnection = 414;
constexpr int kLedgerFinish = 416;
constexpr int kClosingMessage = 428;
} // namespace Label

// Why a row whose double quote is never closed was not read as a row.
QString UnclosedQuoteText(const QString& what) {
    return QStringLiteral("%1: a double quote opened in it is not closed before the end of the file or within "
                          "%2 lines (%3 MiB) after it.")
        .arg(what)
        .arg(QuotedRecordReader::kMaxSpannedLines)
        .arg(QuotedRecordReader::kMaxSpannedBytes / (1024 * 1024));
}

bool IsRowLabel(int label) {
    return label == kHeaderRows.insert || label == kAskedRows.insert || label == kAppendRows.insert;
}

// Marks the run as in progress until it returns, and forgets a stop asked for during it.
class RunningFlag {
public:
    RunningFlag(std::atomic<bool>& running, ImportRun::StopSwitch& stop) : m_running(running), m_stop(stop) {}
    ~RunningFlag() {
        m_stop.forgetAll();
        m_running = false;
        m_stop.reset();
    }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    std::atomic<bool>& m_running;
    ImportRun::StopSwitch& m_stop;
};

// The wait cursor from the start of a file to its end, whatever happens in between.
class BusyWhileFile {
public:
    explicit BusyWhileFile(BusyState& busy) : m_busy(busy) {}
    ~BusyWhileFile() {
        if (m_set)
            m_busy.setBusy(false);
    }
    void set() {
        m_busy.setBusy(true);
        m_set = true;
    }
    BusyWhileFile(const BusyWhileFile&) = delete;
    BusyWhileFile& operator=(const BusyWhileFile&) = delete;

private:
    BusyState& m_busy;
    bool m_set = false;
};

QString InDoubtText(qint64 rowsInDoubt) {
    return rowsInDoubt == 1
               ? QStringLiteral("1 row was sent without an answer and may or may not be in the table.")
               : QStringLiteral("%1 rows were sent without an answer and may or may not be in the table.")
                     .arg(rowsInDoubt);
}

QStringList ClosingParts(bool tableExisted, int failures, qint64 rowsNotSent, qint64 rowsInDoubt) {
    QStringList parts;
    if (tableExisted)
        parts << kTablesExist;
    if (failures == 1)
        parts << QStringLiteral("Finished with 1 error.");
    else if (failures > 1)
        parts << QStringLiteral("Finished with %1 errors.").arg(failures);
    if (rowsNotSent == 1)
        parts << QStringLiteral("1 row was not sent.");
    else if (rowsNotSent > 1)
        parts << QStringLiteral("%1 rows were not sent.").arg(rowsNotSent);
    if (rowsInDoubt > 0)
        parts << InDoubtText(rowsInDoubt);
    if (parts.isEmpty())
        parts << kDone;
    return parts;
}

// The closing words of a run stopped before its end.
QStringList StoppedParts(qint64 rowsSent, qint64 rowsInDoubt) {
    QStringList parts;
    parts << (rowsSent == 1 ? QStringLiteral("The import was stopped: 1 row was sent.")
                            : QStringLiteral("The import was stopped: %1 rows were sent.").arg(rowsSent));
    if (rowsInDoubt > 0)
        parts << InDoubtText(rowsInDoubt);
    return parts;
}

// Everything that lives for one file, replaced whole when the next file begins, so nothing of one
// file can leak into the next.
struct FileState {
    ImportOptions options;
    const ResumePoint* resume = nullptr; // a run finishing an earlier one: where the file is taken up
    QString path;
    std::unique_ptr<FileConnection> connection;
    // With the load ledger: the connection under `connection` that keeps it, the file's row in
    // it, whether this run made that row (rather than taking a stopped load over), and where a
    // load taken over is taken up.
    LedgerConnection* ledger = nullptr;
    QString loadId;
    bool freshLoad = false;
    ResumePoint ledgerResume;
    std::unique_ptr<RecordReader> reader;
    bool firstRead = false; // the first record was read (or the file had none)
    Record first;
    QStringList headerFields;
    int width = 0;
    QString table;
    const RowLabels* labels = &kHeaderRows;
    TextStorage textStorage;
    // Set while the file's table has columns of code-page text: the characters they keep, the
    // columns' names and which of the row's positions they are.
    std::shared_ptr<const CodePageCharacters> codePage;
    QStringList columnNames;
    std::vector<bool> codePageColumns;
    // How each value of a row is written for the table's columns; empty: as text.
    std::vector<LiteralKind> literals;
    std::unique_ptr<RowSender> sender;
    // Where the file's connection stopped (0: it did not), and why.
    qint64 stopLine = 0;
    QString stopReason;
    // Set when the run stopped the file with a record read and not yet handed on.
    qint64 pendingLine = 0;
    // Set when a stop ended a wait for the file's bytes.
    bool readStopped = false;
    // The last line whose outcome is known: sent, refused or skipped.
    qint64 lastLineDone = 0;
    bool allLinesDone = false; // every line of the file was read and handed on
    QElapsedTimer clock;
    // Of the file's time, nanoseconds spent reading it and waiting for the server (connecting, and
    // the calls of its connection once it is gone).
    qint64 readingNs = 0;
    qint64 serverNs = 0;
    FileOutcome outcome;
};

// Adds the time from its making to its end to a total, in nanoseconds: two clock reads a use.
class AddTime {
public:
    explicit AddTime(qint64& total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    ~AddTime() {
        m_total +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start)
                .count();
    }
    AddTime(const AddTime&) = delete;
    AddTime& operator=(const AddTime&) = delete;

private:
    qint64& m_total;
    std::chrono::steady_clock::time_point m_start;
};

// The work of one click, from the first check to the closing message.
class Run : public RowOutcomes {
public:
    Run(ImportContext& context, const RunSettings& settings, ImportRun::StopSwitch& stop)
        : m_ctx(context), m_proc(context.user, Location::Form2_PushButton1_Click), m_settings(settings),
          m_report(settings.report), m_stop(stop) {}

    RunOutcome execute();

    // What a run loading several files at once decided before its first file, for each of them.
    struct FileShare {
        QString separator;
        int fileCount = 0;
        QString runId;
        QStringList namesBefore; // the new tables of the files before it in the list
    };
    // What became of one file loaded on a thread of its own.
    struct FileResult {
        FileOutcome outcome;
        qint64 rowsSent = 0;
        qint64 rowsNotSent = 0;
        int failures = 0;
    };
    // One file of a run loading several at once, on its own thread, with its own parts of the
    // run's context.
    FileResult executeFile(int index, const FileShare& share);

private:
    bool stopRequested() const { return m_stop.requested(); }
    // Loads the files up to `most` at a time, each on a thread of its own (FileJob).
    void importAtOnce(int most);
    // The progress line of a run loading several files at once: the first unfinished file of the
    // list, and the counts of all.
    void publishAtOnce(const std::vector<std::unique_ptr<struct FileJob>>& jobs, int head, int next, bool force);
    // From now on the calls of this thread tell how long they wait, and give up once stopped, as
    // the context asks; until the value returned is dropped.
    std::vector<std::shared_ptr<void>> watchCalls();
    // The report learns every failure of the run's steps but those of rows, which tell their own.
    void watchFailures();
    // The error reports of the run so far, its files' included.
    int failures() const { return m_proc.failures() + m_failuresOfFiles; }
    // The report learns once that the run stops before its end.
    void tellStopping() {
        if (m_report && !m_toldStopping)
            m_report->runStopping();
        m_toldStopping = true;
    }
    bool checksPass();
    void importFile(int index);
    // Opens the file and reads its first record; false when it cannot be read.
    bool readFirstRecord();
    // The file's lines: read here, or in the background when the run's settings ask for it.
    LineReader openLines();
    // How the run waits for a file read in the background.
    FileWait fileWait();
    void createFlow();
    bool ledgerKept() const { return m_file.options.keepLedger && !m_settings.checkOnly; }
    // With the load ledger: claims the file's content for `table` before anything of it is sent.
    // False when the file is not loaded after all (its skip is told); a load taken over is taken
    // up from the ledger's last line (m_file.resume).
    bool claimLoad(const QString& table, bool makesTable);
    // Records in the ledger how the file's load ended, while its connection is still open.
    void finishLoad();
    // Waits `ms` milliseconds with the event loop turning, less when the run is stopped.
    void pause(int ms);
    // Reads the whole file once, as its rows will be read, and chooses each column's type; nothing
    // when the run was stopped meanwhile or the file could not be read (the file then ends here).
    std::optional<QList<ColumnType>> detectColumnTypes();
    void appendFlow();
    // Sends the rows of the file after its first record, and the first record too when asked; a
    // file of one line sends nothing either way.
    void sendRows(bool firstLineIsData);
    void sendRecord(Record& record);
    std::unique_ptr<RowSender> makeSender();
    // From now on the values of the columns marked true are checked against the database's code
    // page before a row is sent, when the database has one.
    void checkCodePageOf(const QStringList& columnNames, std::vector<bool> codePageText);
    // Raises the report of a row value that the database's code page cannot store.
    void requireStorable(const QList<QStringView>& fields, qint64 lineNumber) const;
    void message(const QString& text);
    // Shows one error report with the description at the label, as a failing step does.
    void report(int label, const QString& description);
    void publishProgress(bool force);
    // Whether the progress line is brought up to date now: there is one, and it was not brought up
    // to date a moment ago (unless `force`). True restarts the moment.
    bool progressDue(bool force);
    // The run's side of the progress line: its counts and its bytes done before the current file.
    ImportProgress runProgress() const;
    void yield();

    // Once the checks have passed: the bytes of every file for the time left, and the report begun.
    void beginFiles();
    // The run report's and the outcome's side of the run.
    void skipFile(FileSkip why, const QString& reason);
    void endFileEarly(FileStop why, qint64 line, const QString& reason);
    void finishFile();
    // The row is not in the database: the report keeps its line, the reason and its bytes as read.
    // A row kept back by the run itself, not only one the database refused, goes here, after the
    // one error report at the row's INSERT label.
    void rejectRow(const RowOfOutcome& row, const QString& reason);
    // The file's connection has just stopped at `line`: the report will say so, with the rows the
    // file then had left.
    void noteStop(qint64 line);
    bool connectionStopped() const { return m_file.connection && m_file.connection->stopped(); }
    // Whether a check counts the table name as taken: listed, or made by an earlier file of the check.
    bool nameTaken(const QString& name) const;
    // A check of an append: the table's column count if the server tells it.
    std::optional<int> checkColumnCount(const QString& table);
    // The failure the procedure met last, as the code that decides sees it.
    DatabaseError lastError() const;

    // RowOutcomes: what became of each row handed to the sender.
    void sent(const RowOfOutcome& row) override;
    void refused(const RowOfOutcome& row, const DatabaseError& error) override;
    void inDoubt(const RowOfOutcome& row, const DatabaseError& error) override;
    void notSent(const RowOfOutcome& row) override;
    void tellingMany() override;
    void allTold() override;
    void goingOut(const QList<qint64>& lines) override;
    void lineDone(qint64 line);
    // Outcomes settled by one answer are being told, and one of them was in doubt already.
    bool m_tellingMany = false;
    bool m_inDoubtToldForMany = false;

    ImportContext& m_ctx;
    Procedure m_proc;
    RunSettings m_settings;
    RunReportSink* m_report;
    ImportRun::StopSwitch& m_stop;
    bool m_toldStopping = false;
    // Names this run in the load ledger.
    QString m_runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString m_separator;
    int m_index = 0;
    int m_fileCount = 0;
    FileState m_file;
    RunOutcome m_outcome;

    // Reused from row to row, so a long file does not allocate per line.
    Record m_record;

    qint64 m_rowsSent = 0;
    qint64 m_rowsNotSent = 0;
    int m_typeDetectionPercent = -1; // while a file's column types are chosen
    int m_waitingSeconds = 0;
    int m_fileWaitingSeconds = 0;
    QElapsedTimer m_sinceProgress;
    QStringList m_plannedTables; // a check: the tables its files would make
    QElapsedTimer m_runClock;
    QList<qint64> m_fileBytes;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesBefore = 0; // of the files done
    QStringList m_paths;      // the listed files, as the run found them at its start
    int m_filesAtOnce = 1;
    int m_failuresOfFiles = 0; // of the files loaded on threads of their own
};

// One file of a run loading several at once: its own parts of the run's context, each handing to
// the window's thread what only it may do, its thread, and what became of it.
struct FileJob {
    FileJob(ImportContext& run, RunReportSink* report, std::unique_ptr<RunReportSink> journal, RunWake& wake,
            ImportRun::StopSwitch& stop, const QStringList& paths, ImportOptions fileOptions,
            ConnectionSettings login)
        : channel(wake,
                  [report](qint64 line) {
                      if (report)
                          report->rowSent(line);
                  }),
          user(channel, run.user, [&stop] { return stop.requested(); }), tables(channel, run.tables), files(paths),
          options(std::move(fileOptions)), connection(std::move(login)) {
        if (report)
            this->report.emplace(channel, *report, std::move(journal));
    }

    FileChannel channel;
    ChannelUserPort user;
    ChannelTableList tables;
    PathList files;
    SimpleBusyState busy; // the run's own shows for all
    std::optional<ChannelReport> report;
    ImportOptions options;
    ConnectionSettings connection;
    std::mutex progressLock;
    ImportProgress progress; // the last the file told
    Run::FileResult result;
    std::exception_ptr failure;
    std::thread thread;
};

void Run::message(const QString& text) {
    m_ctx.user.message(text, ApplicationTitle(), MessageIcon::None, MessageButtons::Ok);
}

void Run::report(int label, const QString& description) {
    m_proc.line(label, [&] { throw Error(description); });
}

void Run::yield() {
    if (m_ctx.yield)
        m_ctx.yield();
    else
        YieldToEventLoop();
}

DatabaseError Run::lastError() const {
    try {
        if (m_proc.lastException())
            std::rethrow_exception(m_proc.lastException());
    } catch (const std::exception& e) {
        return AsDatabaseError(e);
    } catch (...) {
    }
    return DatabaseError(m_proc.lastFailure());
}

bool Run::progressDue(bool force) {
    if (!m_ctx.progress)
        return false;
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < kProgressIntervalMs)
        return false;
    m_sinceProgress.start();
    return true;
}

ImportProgress Run::runProgress() const {
    ImportProgress progress;
    progress.fileCount = m_fileCount;
    progress.rowsSent = m_rowsSent;
    progress.rowsNotSent = m_rowsNotSent;
    progress.statementsFailed = failures();
    progress.bytesTotal = m_bytesTotal;
    progress.bytesDone = m_bytesBefore;
    progress.elapsedMs = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    return progress;
}

void Run::publishProgress(bool force) {
    if (!progressDue(force))
        return;
    ImportProgress progress = runProgress();
    progress.fileIndex = m_index;
    progress.path = m_file.path;
    progress.bytesDone += m_file.reader ? m_file.reader->position() : 0;
    progress.waitingSeconds = m_waitingSeconds;
    progress.fileWaitingSeconds = m_fileWaitingSeconds;
    if (m_typeDetectionPercent >= 0)
        progress.typeDetectionPercent = m_typeDetectionPercent;
    m_ctx.progress(progress);
}

void Run::beginFiles() {
    // The files are measured once, on the reading thread: asking a share that stopped answering
    // for a size waits as long as reading from it. The time left weighs the files by their
    // bytes, and a run finishing this one checks each against what was found now.
    QStringList paths;
    for (int i = 1; i <= m_fileCount; ++i) {
        try {
            paths.append(m_ctx.files.text(i));
        } catch (...) {
            paths.append(QString()); // reported when its file's turn comes
        }
    }
    const bool describe = static_cast<bool>(m_settings.measured);
    MeasuredFiles found;
    try {
        found = RunBesideCaller<MeasuredFiles>([paths, describe] { return MeasureFiles(paths, describe); },
                                               fileWait());
    } catch (const FileWaitStopped&) {
        // The run stops before its first file.
        found.sizes = QList<qint64>(m_fileCount, 0);
        for (const QString& path : std::as_const(paths))
            found.plan.append(RunPlanFile{path, -1, {}, {}});
    }
    m_paths = paths;
    m_fileBytes = found.sizes;
    for (const qint64 size : std::as_const(m_fileBytes))
        m_bytesTotal += size;
    if (m_settings.measured)
        m_settings.measured(found.plan);
    m_runClock.start();
    if (!m_report)
        return;
    m_report->runStarted(m_settings.checkOnly);
    watchFailures();
}

void Run::watchFailures() {
    if (!m_report)
        return;
    m_proc.observeFailures(
        [this](int label, const QString& description) {
            // The row step reports its own rows, with their lines.
            if (IsRowLabel(label))
                return;
            m_report->failure(label, description);
        },
        !(m_settings.collectErrors || m_settings.checkOnly));
}

void Run::skipFile(FileSkip why, const QString& reason) {
    if (m_file.outcome.skip == FileSkip::None) {
        m_file.outcome.skip = why;
        m_file.outcome.kind = FileOutcome::Kind::Skipped;
    }
    if (m_report)
        m_report->fileSkipped(reason);
}

void Run::endFileEarly(FileStop why, qint64 line, const QString& reason) {
    if (m_file.outcome.stop == FileStop::None) {
        m_file.outcome.stop = why;
        m_file.outcome.stopLine = line;
    }
    if (m_report)
        m_report->fileEndedEarly(line, reason, std::nullopt);
}

void Run::noteStop(qint64 line) {
    if (m_file.stopLine != 0)
        return;
    m_file.stopLine = line;
    m_file.stopReason = m_proc.lastFailure();
    m_file.outcome.stopLine = line;
    const std::optional<DatabaseError>& error = m_file.connection->stopError();
    m_file.outcome.stop = error && ReachOf(*error) == FailureReach::Storage ? FileStop::StorageFull
                                                                            : FileStop::ConnectionLost;
    m_file.outcome.failure = error;
}

void Run::rejectRow(const RowOfOutcome& row, const QString& reason) {
    ++m_file.outcome.rowsRefused;
    if (m_report)
        m_report->rowRejected(row.line, reason, row.raw, row.rawBreak);
}

void Run::finishFile() {
    if (m_index - 1 < m_fileBytes.size())
        m_bytesBefore += m_fileBytes[m_index - 1];
    if (!m_report)
        return;
    FileEnd end;
    if (m_file.firstRead)
        end.lines = m_file.pendingLine > 0 ? m_file.pendingLine - 1
                                           : qMax<qint64>(1, m_file.reader ? m_file.reader->linesRead() : 1);
    end.rowsSent = m_settings.checkOnly ? 0 : m_file.outcome.rowsSent;
    end.rowsChecked = m_settings.checkOnly ? m_file.outcome.rowsSent : 0;
    if (m_file.reader && m_file.firstRead)
        end.encoding = m_file.reader->encodingFound();
    end.seconds = double(m_file.clock.nsecsElapsed()) / 1e9;
    end.secondsReading = double(m_file.readingNs) / 1e9;
    end.secondsServer = double(m_file.serverNs) / 1e9;
    end.lastLineDone = m_file.allLinesDone && m_file.outcome.rowsNotSent == 0
                           ? qMax(end.lines, m_file.lastLineDone)
                           : m_file.lastLineDone;
    if (stopRequested())
        tellStopping();
    m_report->fileFinished(end);
}

bool Run::nameTaken(const QString& name) const {
    return m_plannedTables.contains(name, Qt::CaseInsensitive);
}

std::optional<int> Run::checkColumnCount(const QString& table) {
    bool opened = false;
    try {
        const int count = CountTableColumns(m_ctx.database, m_ctx.connection(), table, &opened);
        if (m_report)
            m_report->tableColumnCount(count, {});
        return count;
    } catch (const std::exception& e) {
        if (!opened)
            m_file.outcome.connectionFailed = true;
        if (m_report)
            m_report->tableColumnCount(
                std::nullopt, QStringLiteral("The column count of the table %1 could not be read, so "
                                             "the width was not checked: %2")
                                  .arg(table, DescriptionOf(e)));
        return std::nullopt;
    }
}

bool Run::checksPass() {
    ImportOptions options;
    m_proc.line(Label::kReadOptions, [&] {
        options = m_ctx.options();
        m_separator = options.separatorText();
    });
    m_filesAtOnce = m_settings.checkOnly ? 1 : std::clamp(options.filesAtOnce, 1, ImportOptions::kMaxFilesAtOnce);
    if (m_proc.condition(Label::kNoFiles, [&] { return m_ctx.files.count() == 0; })) {
        message(kNoFiles);
        return false;
    }
    if (m_proc.condition(Label::kNoTable, [&] {
            return options.tableMode == TableMode::AppendExisting && !options.appendTable &&
                   !m_ctx.tables.selected();
        })) {
        message(kSelectTable);
        return false;
    }
    // A run finishing an earlier one finds the tables that run made; each file still refuses a
    // table it did not make.
    if (m_settings.resume.isEmpty() && m_proc.condition(Label::kNameExists, [&] {
            return options.tableMode == TableMode::CreateNew &&
                   TableListContains(m_ctx.tables, options.tableNamePattern);
        })) {
        message(kNameExists);
        return false;
    }
    return true;
}

std::vector<std::shared_ptr<void>> Run::watchCalls() {
    std::vector<std::shared_ptr<void>> watches;
    // A statement that waits for the server says so on the progress line, once a second.
    if (m_ctx.watchServerWait)
        watches.push_back(m_ctx.watchServerWait([this](int seconds) {
            m_waitingSeconds = seconds;
            publishProgress(true);
        }));
    if (m_ctx.giveUpWhenStopped)
        watches.push_back(m_ctx.giveUpWhenStopped([this] { return stopRequested(); }));
    return watches;
}

RunOutcome Run::execute() {
    const std::vector<std::shared_ptr<void>> watches = watchCalls();
    if (!checksPass()) {
        m_outcome.errorReports = failures();
        return m_outcome;
    }
    m_proc.line(Label::kCountFiles, [&] { m_fileCount = m_ctx.files.count(); });
    beginFiles();
    if (m_filesAtOnce > 1 && m_fileCount > 1)
        importAtOnce(m_filesAtOnce);
    else
        for (int i = 1; i <= m_fileCount && !stopRequested(); ++i)
            importFile(i);
    if (stopRequested())
        tellStopping();
    if (m_report)
        m_report->runFinished();
    m_outcome.errorReports = failures();
    if (stopRequested()) {
        m_outcome.end = RunOutcome::End::Stopped;
        if (!m_settings.checkOnly)
            m_outcome.closingMessage = StoppedParts(m_rowsSent, m_outcome.rowsInDoubt());
        return m_outcome;
    }
    m_outcome.end = RunOutcome::End::Finished;
    if (m_ctx.progress) {
        ImportProgress progress = runProgress();
        progress.fileIndex = m_fileCount;
        progress.finished = true;
        progress.bytesDone = m_bytesTotal;
        m_ctx.progress(progress);
    }
    // A check ends with its report, not with a message.
    if (m_settings.checkOnly)
        return m_outcome;
    const bool tableExisted = std::any_of(m_outcome.files.begin(), m_outcome.files.end(),
                                          [](const FileOutcome& f) { return f.skip == FileSkip::TableListed; });
    m_outcome.closingMessage =
        ClosingParts(tableExisted, failures(), m_rowsNotSent, m_outcome.rowsInDoubt());
    m_proc.line(Label::kClosingMessage,
                [&] { message(m_outcome.closingMessage.join(QStringLiteral("\r\n"))); });
    m_outcome.errorReports = failures();
    return m_outcome;
}

void Run::importAtOnce(int most) {
    RunWake wake;
    ClaimOrder claims(m_fileCount);
    std::vector<std::unique_ptr<FileJob>> jobs;
    QStringList names; // the new tables of the files begun, in list order
    BusyWhileFile busy(m_ctx.busy);
    m_proc.line(Label::kBusy, [&] { busy.set(); });
    const auto start = [&](int index) {
        const QString path = m_paths.value(index - 1);
        // The file's own choices and login, taken as it begins, as for a file of a run of one at a
        // time.
        ImportOptions options;
        ConnectionSettings login;
        m_proc.line(Label::kFileOptions, [&] {
            options = m_ctx.options();
            login = m_ctx.connection();
        });
        std::unique_ptr<RunReportSink> journal = m_report ? m_report->fileJournal(index, path) : nullptr;
        auto job = std::make_unique<FileJob>(m_ctx, m_report, std::move(journal), wake, m_stop, m_paths, options,
                                             login);
        job->progress.fileIndex = index;
        job->progress.path = path;
        const FileShare share{m_separator, m_fileCount, m_runId, names};
        // Its table's name is taken from here on: a later file of the list that would make a table
        // of the same name finds it taken, as it would once this file had made it.
        const ResumePoint* resume = index - 1 < m_settings.resume.size() ? &m_settings.resume[index - 1] : nullptr;
        if (options.tableMode == TableMode::CreateNew && !options.tableNamePattern.isEmpty() &&
            !(resume && resume->madeTable))
            names.append(TableNameFor(options.tableNamePattern, index));
        FileJob* const file = job.get();
        file->thread = std::thread([this, file, index, share, &claims] {
            ImportContext context{m_ctx.database,
                                  file->user,
                                  file->files,
                                  file->tables,
                                  file->busy,
                                  [options = file->options] { return options; },
                                  [login = file->connection] { return login; },
                                  [file](const ImportProgress& progress) {
                                      const std::lock_guard lock(file->progressLock);
                                      file->progress = progress;
                                  },
                                  [] {},
                                  m_ctx.watchServerWait,
                                  m_ctx.giveUpWhenStopped,
                                  [file] { file->channel.call([] {}); },
                                  [&claims, index] { claims.waitForEarlier(index); },
                                  [&claims, index] { claims.done(index); }};
            RunSettings settings = m_settings;
            settings.report = file->report ? &*file->report : nullptr;
            settings.measured = {};
            try {
                Run run(context, settings, m_stop);
                file->result = run.executeFile(index, share);
            } catch (...) {
                file->failure = std::current_exception();
            }
            claims.done(index);
            file->channel.close();
        });
        jobs.push_back(std::move(job));
    };

    int head = 1; // the first file of the list not yet done with
    int next = 1; // the next file to begin
    std::exception_ptr failure;
    // Should the window's side of a file fail, the files still loading are stopped and waited for,
    // their work done with, before the failure goes on: none of them outlives the run.
    struct EndEveryFile {
        std::vector<std::unique_ptr<FileJob>>& jobs;
        ImportRun::StopSwitch& stop;
        ~EndEveryFile() {
            if (std::none_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->thread.joinable(); }))
                return;
            stop.request();
            for (const auto& job : jobs) {
                if (!job->thread.joinable())
                    continue;
                for (;;) {
                    try {
                        if (job->channel.drain())
                            break;
                    } catch (...) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                job->thread.join();
            }
        }
    } endEveryFile{jobs, m_stop};
    while (head <= m_fileCount) {
        while (next <= m_fileCount && next - head < most && !stopRequested())
            start(next++);
        if (head >= next)
            break; // stopped: no further file begins
        FileJob& job = *jobs[std::size_t(head - 1)];
        // The first unfinished file's work is done as it comes; a later file's waits its turn.
        if (job.channel.drain()) {
            job.thread.join();
            if (job.failure && !failure)
                failure = job.failure;
            m_outcome.files.append(job.result.outcome);
            m_rowsSent += job.result.rowsSent;
            m_rowsNotSent += job.result.rowsNotSent;
            m_failuresOfFiles += job.result.failures;
            if (head - 1 < m_fileBytes.size())
                m_bytesBefore += m_fileBytes[head - 1];
            ++head;
            publishAtOnce(jobs, head, next, true);
            continue;
        }
        publishAtOnce(jobs, head, next, false);
        yield();
        wake.wait(std::chrono::milliseconds(2));
    }
    if (failure)
        std::rethrow_exception(failure);
}

void Run::publishAtOnce(const std::vector<std::unique_ptr<FileJob>>& jobs, int head, int next, bool force) {
    if (!progressDue(force))
        return;
    ImportProgress progress = runProgress();
    progress.fileIndex = qMin(head, m_fileCount);
    progress.filesLoading = qMax(1, next - head);
    for (int index = head; index < next; ++index) {
        FileJob& job = *jobs[std::size_t(index - 1)];
        const std::lock_guard lock(job.progressLock);
        const ImportProgress& file = job.progress;
        if (index == head) {
            progress.path = file.path;
            progress.typeDetectionPercent = file.typeDetectionPercent;
        }
        progress.rowsSent += file.rowsSent;
        progress.rowsNotSent += file.rowsNotSent;
        progress.statementsFailed += file.statementsFailed;
        progress.bytesDone += file.bytesDone;
        progress.waitingSeconds = qMax(progress.waitingSeconds, file.waitingSeconds);
        progress.fileWaitingSeconds = qMax(progress.fileWaitingSeconds, file.fileWaitingSeconds);
    }
    m_ctx.progress(progress);
}

Run::FileResult Run::executeFile(int index, const FileShare& share) {
    m_separator = share.separator;
    m_fileCount = share.fileCount;
    m_runId = share.runId;
    m_plannedTables = share.namesBefore;
    const std::vector<std::shared_ptr<void>> watches = watchCalls();
    watchFailures();
    m_runClock.start();
    importFile(index);
    FileResult result;
    if (!m_outcome.files.isEmpty())
        result.outcome = m_outcome.files.first();
    result.rowsSent = m_rowsSent;
    result.rowsNotSent = m_rowsNotSent;
    result.failures = m_proc.failures();
    return result;
}

FileWait Run::fileWait() {
    return FileWait{[this] { yield(); },
                    [this](int seconds) {
                        m_fileWaitingSeconds = seconds;
                        publishProgress(true);
                    },
                    [this] { return stopRequested(); }};
}

LineReader Run::openLines() {
    return LineReader(m_file.path, fileWait());
}

bool Run::readFirstRecord() {
    return m_proc.line(Label::kReadFirstLine, [&] {
        try {
            const AddTime reading(m_file.readingNs);
            LineReader lines = openLines();
            m_file.reader = MakeRecordReader(std::move(lines), m_separator, m_file.options);
            if (!m_file.reader->next(m_file.first))
                m_file.first = Record{};
            // Sent, or named in the rejected-rows file, after later lines are read.
            m_file.first.keepBytes();
            m_file.firstRead = true;
        } catch (const FileWaitStopped&) {
            // The user stopped the run: no failure of the file.
            m_file.readStopped = true;
        }
    });
}

void Run::importFile(int index) {
    m_index = index;
    m_file = {};
    m_file.clock.start();
    m_file.outcome.index = index;

    BusyWhileFile busy(m_ctx.busy);
    // The file's own choices, taken once, so clicks in the window during the file cannot split
    // its rows across two tables.
    m_proc.line(Label::kFileOptions, [&] {
        m_file.options = m_ctx.options();
        if (!m_file.options.appendTable)
            m_file.options.appendTable = m_ctx.tables.selected();
    });
    // A run finishing an earlier one appends to the table that run made for the file.
    const ResumePoint* resume = index - 1 < m_settings.resume.size() ? &m_settings.resume[index - 1] : nullptr;
    if (resume && resume->madeTable) {
        m_file.options.tableMode = TableMode::AppendExisting;
        m_file.options.appendTable = *resume->madeTable;
        m_file.options.skipFirstLine = true;
    }
    if (resume)
        m_file.resume = resume;
    m_file.outcome.kind = m_settings.checkOnly                                    ? FileOutcome::Kind::Checked
                          : m_file.options.tableMode == TableMode::AppendExisting ? FileOutcome::Kind::Appended
                                                                                  : FileOutcome::Kind::Created;
    m_proc.line(Label::kBusy, [&] { busy.set(); });
    const bool listed = m_proc.line(Label::kListEntry, [&] { m_file.path = m_ctx.files.text(index); });
    m_file.outcome.path = m_file.path;
    if (m_report) {
        m_report->fileStarted(index, m_file.path, m_file.options.tableMode, m_separator);
        m_report->fileQuoting(m_file.options.quotedFields);
    }
    if (m_report && m_file.options.fastLoad)
        m_report->fastLoadChosen(!m_settings.checkOnly);
    if (m_report && resume && resume->madeTable)
        m_report->tableMade();
    // What the earlier run did stands from the start: a record of this run taken at any moment
    // says the same of those lines.
    if (resume) {
        if (m_report && resume->afterLine > 0)
            m_report->linesDoneBefore(resume->afterLine);
        for (const qint64 line : resume->inDoubt.toList()) {
            ++m_file.outcome.rowsInDoubt;
            if (m_report)
                m_report->rowInDoubt(line, kResumedInDoubt);
        }
    }
    if (!listed) {
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::NotListed, m_proc.lastFailure());
    }
    publishProgress(true);

    // A check sends nothing, so it needs no connection of its own.
    const bool connects = listed && !m_settings.checkOnly;
    const bool opened = connects && m_proc.line(Label::kOpenConnection, [&] {
        const AddTime connecting(m_file.serverNs);
        const ConnectionSettings settings = m_ctx.connection();
        std::unique_ptr<Connection> real = OpenServerConnection(
            m_ctx.database, settings, ConnectionStringStyle::UpperCase, OpenOptions{true, kStatementTimeoutSeconds});
        if (ledgerKept()) {
            // A connection lost under a statement is opened anew with the same login, and the
            // ledger tells whether the statement was committed.
            auto ledger = std::make_unique<LedgerConnection>(
                std::move(real),
                [this, settings] {
                    return OpenServerConnection(m_ctx.database, settings, ConnectionStringStyle::UpperCase,
                                                OpenOptions{true, kStatementTimeoutSeconds});
                },
                LedgerConnection::Retry{3, [this](int ms) { pause(ms); }, [this] { return stopRequested(); }});
            m_file.ledger = ledger.get();
            real = std::move(ledger);
        }
        m_file.connection = std::make_unique<FileConnection>(std::move(real));
        // A connection whose text rules cannot be learnt could lose characters unseen: it counts
        // as one that could not be opened.
        m_file.textStorage = m_file.connection->textStorage();
    });
    // From here a stop cancels the file's statement in progress instead of waiting for it.
    if (m_file.connection)
        m_stop.watch(m_file.connection.get());
    if (connects && !opened) {
        m_file.outcome.failure = lastError();
        m_file.outcome.connectionFailed = true;
        skipFile(FileSkip::NoConnection, QStringLiteral("No connection: %1").arg(m_proc.lastFailure()));
    }
    const bool connected = opened || (listed && m_settings.checkOnly);
    // Without its path or a connection every step of the file would fail: the one report above
    // stands for the whole file.
    if (connected) {
        if (!readFirstRecord()) {
            m_file.outcome.failure = lastError();
            skipFile(FileSkip::Unreadable, m_proc.lastFailure());
        } else if (m_file.readStopped) {
            endFileEarly(FileStop::RunStopped, 1, kRunStopped);
        } else {
            m_proc.line(Label::kSplitFirstLine, [&] {
                m_file.headerFields.clear();
                for (QStringView field : std::as_const(m_file.first.fields))
                    m_file.headerFields.append(field.toString());
            });
            m_file.width = static_cast<int>(m_file.headerFields.size());
            m_file.outcome.width = m_file.width;
            if (m_report) {
                const bool isHeader =
                    m_file.options.tableMode == TableMode::CreateNew ||
                    (m_file.options.tableMode == TableMode::AppendExisting && m_file.options.skipFirstLine);
                m_report->firstLine(m_file.reader->byteOrderMark(), m_file.first.raw, m_file.first.rawBreak,
                                    m_file.width, isHeader);
            }
            if (m_file.first.problem == RecordProblem::UnclosedQuote) {
                // Names or a width taken from a line whose quote runs on would be guesses.
                report(Label::kSplitFirstLine,
                       UnclosedQuoteText(QStringLiteral("The first line of %1 was not read").arg(m_file.path)));
                skipFile(FileSkip::UnclosedQuote, UnclosedQuoteText(QStringLiteral("The first line was not read")));
            } else if (m_file.width == 0) {
                // Nothing to name the columns after and nothing to fit the rows to.
                report(Label::kEmptyFirstLine, QStringLiteral("The first line of %1 is empty.").arg(m_file.path));
                skipFile(FileSkip::EmptyFirstLine, QStringLiteral("The first line is empty."));
            } else if (m_file.options.tableMode == TableMode::CreateNew) {
                createFlow();
            } else if (m_file.options.tableMode == TableMode::AppendExisting) {
                appendFlow();
            } else {
                skipFile(FileSkip::NoTableMode, QStringLiteral("No table mode is chosen."));
            }
        }
    }

    if (m_file.stopLine > 0 && m_report)
        m_report->fileEndedEarly(m_file.stopLine, m_file.stopReason, m_file.outcome.rowsNotSent);
    finishLoad();
    m_stop.forget(m_file.connection.get());
    if (m_file.connection)
        m_proc.line(Label::kCloseConnection, [&] { m_file.connection->close(); });
    m_file.sender.reset();
    if (m_file.connection)
        m_file.serverNs += m_file.connection->serverNanoseconds();
    m_file.connection.reset();
    finishFile();
    m_file.reader.reset();
    m_file.outcome.table = m_file.table;
    m_outcome.files.append(m_file.outcome);
    publishProgress(true);
}

void Run::createFlow() {
    if (stopRequested())
        return;
    const QString name = TableNameFor(m_file.options.tableNamePattern, m_index);
    m_file.table = name;
    if (m_report)
        m_report->tableChosen(name, {});
    // The ledger decides first: a load of this file that stopped is finished in the table it made,
    // which the table list now holds.
    if (ledgerKept() && !m_file.options.tableNamePattern.isEmpty()) {
        if (!claimLoad(name, true))
            return;
        if (m_file.resume && m_file.resume->madeTable) {
            appendFlow();
            return;
        }
    }
    if (m_proc.condition(Label::kTableListed,
                         [&] { return TableListContains(m_ctx.tables, name) || nameTaken(name); })) {
        skipFile(FileSkip::TableListed, QStringLiteral("The table %1 is already in the table list.").arg(name));
        return;
    }
    if (m_file.options.tableNamePattern.isEmpty()) {
        skipFile(FileSkip::EmptyTableName, QStringLiteral("The table name box is empty."));
        return;
    }

    QStringList columns;
    int createLabel = 0;
    int listLabel = 0;
    if (m_file.options.columnNaming == ColumnNaming::FirstLine) {
        yield();
        m_proc.line(Label::kHeaderNames, [&] { columns = UniqueColumnNames(m_file.headerFields); });
        createLabel = Label::kHeaderCreate;
        listLabel = Label::kHeaderListed;
        m_file.labels = &kHeaderRows;
    } else if (m_file.options.columnNaming == ColumnNaming::AskUser && m_settings.checkOnly) {
        // A check asks nothing: the names are typed in when the file is imported.
        if (m_report)
            m_report->note(
                QStringLiteral("The names of the %1 columns are asked for when the file is imported.")
                    .arg(m_file.width));
        m_file.labels = &kAskedRows;
    } else if (m_file.options.columnNaming == ColumnNaming::AskUser) {
        QStringList answers;
        for (int k = 1; k <= m_file.width; ++k) {
            QString answer;
            m_proc.line(Label::kAskName, [&] {
                answer =
                    m_ctx.user.input(QStringLiteral("Enter name for column #%1:").arg(k), ApplicationTitle());
            });
            // Cancel, or no name: the file is left alone rather than half made.
            if (answer.isEmpty()) {
                skipFile(FileSkip::NoColumnName, QStringLiteral("No name was given for column #%1.").arg(k));
                return;
            }
            answers << answer;
        }
        m_proc.line(Label::kAskedNames, [&] { columns = UniqueColumnNames(answers); });
        createLabel = Label::kAskedCreate;
        listLabel = Label::kAskedListed;
        m_file.labels = &kAskedRows;
    } else {
        skipFile(FileSkip::NoColumnNaming, QStringLiteral("No way of naming the columns is chosen."));
        return;
    }
    if (m_report && !columns.isEmpty())
        m_report->tableChosen(name, columns);

    // The types come from every value of the file, so no row is refused for its type later.
    QList<ColumnType> detected;
    if (m_file.options.detectTypes && !columns.isEmpty()) {
        std::optional<QList<ColumnType>> found = detectColumnTypes();
        if (!found)
            return;
        detected = *found;
    }
    // A check has no connection: it tells the types a SQL Server would get.
    const TableColumns table = NewTableColumns(
        columns, m_file.options, m_settings.checkOnly ? TextStorage{true, {}} : m_file.textStorage, detected);
    if (m_report && m_file.options.detectTypes && !columns.isEmpty())
        m_report->tableColumnTypes(table.sqlTypes);

    if (m_settings.checkOnly) {
        sendRows(false);
        m_plannedTables.append(name);
        return;
    }
    // A table the server refused would send the rows into whatever table of that name it already
    // holds: the file stops here.
    if (!m_proc.line(createLabel, [&] { m_file.connection->execute(CreateTableText(name, table)); })) {
        // Gone with the connection, the rows are still counted for the closing message.
        if (connectionStopped()) {
            noteStop(1);
            sendRows(false);
            return;
        }
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::TableRefused,
                 QStringLiteral("The table %1 could not be made: %2").arg(name, m_proc.lastFailure()));
        return;
    }
    if (m_report)
        m_report->tableMade();
    m_file.literals = table.literals;
    checkCodePageOf(table.names, table.codePageText);
    sendRows(false);
    m_proc.line(listLabel, [&] { m_ctx.tables.insertAtTop(name); });
}

void Run::pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !stopRequested()) {
        yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QString LedgerWhen(const QString& time) {
    const QDateTime when = QDateTime::fromString(time, Qt::ISODateWithMs);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : time;
}

bool Run::claimLoad(const QString& table, bool makesTable) {
    // The content decides whether the file was loaded before, so the whole file is read first, on
    // a thread of its own: a share that stops answering holds nothing.
    FileFingerprint fingerprint;
    bool stopped = false;
    const bool measured = m_proc.line(Label::kLedgerClaim, [&] {
        const QString path = m_file.path;
        try {
            fingerprint = RunBesideCaller<FileFingerprint>([path] { return FingerprintFile(path); }, fileWait());
        } catch (const FileWaitStopped&) {
            stopped = true;
        }
    });
    if (stopped || stopRequested()) {
        m_file.pendingLine = m_file.first.lastLine + 1;
        tellStopping();
        endFileEarly(FileStop::RunStopped, m_file.pendingLine, kRunStopped);
        return false;
    }
    if (!measured) {
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::Unreadable, m_proc.lastFailure());
        return false;
    }
    const TypeDialect dialect = DialectOf(m_file.textStorage);
    LoadLedger ledger(*m_file.connection, dialect, m_runId, QSysInfo::machineHostName(),
                      m_settings.staleClaimSeconds);
    LoadLedger::ClaimRules rules{m_settings.loadAgain, m_settings.onlyStoppedLoads,
                                 m_file.resume ? m_file.resume->ledgerLoad : QString()};
    LedgerClaim claim;
    if (m_ctx.beforeClaim)
        m_ctx.beforeClaim();
    const bool claimed = m_proc.line(Label::kLedgerClaim, [&] {
        ledger.ensureTable();
        claim = ledger.claim(m_file.path, fingerprint, table, makesTable, rules);
        // Loading several files at once, an earlier file of this run may be loading the same
        // content into the same table: this one waits for its turn, when every earlier file is
        // done, and claims again, finding what a run of one file at a time finds.
        if (claim.kind == LedgerClaim::Kind::BeingLoaded && claim.load.runId == m_runId && m_ctx.waitForTurn) {
            m_ctx.waitForTurn();
            claim = ledger.claim(m_file.path, fingerprint, table, makesTable, rules);
        }
        if (claim.kind == LedgerClaim::Kind::AlreadyLoaded && m_settings.askBeforeLoadingAgain &&
            m_ctx.user.message(QStringLiteral("%1 was loaded into %2 on %3 by run %4 on %5. Load it again?")
                                   .arg(m_file.path, claim.load.table, LedgerWhen(claim.load.endedAt),
                                        claim.load.runId, claim.load.machine),
                               ApplicationTitle(), MessageIcon::None,
                               MessageButtons::YesNo) == MessageAnswer::Yes) {
            rules.loadAgain = true;
            claim = ledger.claim(m_file.path, fingerprint, table, makesTable, rules);
        }
    });
    if (m_ctx.afterClaim)
        m_ctx.afterClaim();
    if (!claimed) {
        if (connectionStopped()) {
            noteStop(1);
            return false;
        }
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::LedgerFailed,
                 QStringLiteral("The load ledger could not be kept: %1").arg(m_proc.lastFailure()));
        return false;
    }
    // The report names the load the file is in the ledger by: this run's, or the earlier one that
    // holds it.
    if (m_report && claim.kind != LedgerClaim::Kind::NoneStopped)
        m_report->ledgerLoad(claim.load.loadId);
    switch (claim.kind) {
    case LedgerClaim::Kind::AlreadyLoaded:
        skipFile(FileSkip::AlreadyLoaded, QStringLiteral("%1 was loaded into %2 on %3 by run %4 on %5; skipped.")
                                              .arg(m_file.path, claim.load.table, LedgerWhen(claim.load.endedAt),
                                                   claim.load.runId, claim.load.machine));
        m_file.outcome.ledgerLoad = claim.load.loadId;
        return false;
    case LedgerClaim::Kind::BeingLoaded:
        skipFile(FileSkip::BeingLoaded,
                 QStringLiteral("%1 is being loaded into %2 by run %3 on %4 (last moved %5); skipped.")
                     .arg(m_file.path, claim.load.table, claim.load.runId, claim.load.machine,
                          LedgerWhen(claim.load.heartbeat)));
        m_file.outcome.ledgerLoad = claim.load.loadId;
        return false;
    case LedgerClaim::Kind::NoneStopped:
        skipFile(FileSkip::NoLoadToFinish,
                 QStringLiteral("The ledger holds no stopped load of %1 into %2; skipped.").arg(m_file.path, table));
        return false;
    case LedgerClaim::Kind::TakenOver: {
        // Finished from the ledger's last line, the truth where a journal (or its lack) says less.
        m_file.ledgerResume = m_file.resume ? *m_file.resume : ResumePoint{};
        m_file.ledgerResume.afterLine = claim.load.lastLine;
        m_file.ledgerResume.inDoubt = {};
        m_file.ledgerResume.ledgerLoad = claim.load.loadId;
        bool tableThere = !makesTable;
        if (makesTable && claim.load.madeTable) {
            // Made before its first row went in, unless the loader died in between.
            try {
                m_file.connection->columnCount(BuildColumnProbe(table));
                tableThere = true;
            } catch (const std::exception&) {
            }
        }
        if (makesTable && tableThere) {
            m_file.ledgerResume.madeTable = table;
            m_file.options.tableMode = TableMode::AppendExisting;
            m_file.options.appendTable = table;
            m_file.options.skipFirstLine = true;
            m_file.outcome.kind = FileOutcome::Kind::Appended;
            if (m_report)
                m_report->tableMade();
        }
        m_file.resume = &m_file.ledgerResume;
        if (m_report && claim.load.lastLine > 0)
            m_report->linesDoneBefore(claim.load.lastLine);
        break;
    }
    case LedgerClaim::Kind::Fresh:
        m_file.freshLoad = true;
        break;
    }
    m_file.loadId = claim.load.loadId;
    m_file.ledger->setLoad(claim.load.loadId, dialect);
    m_file.outcome.ledgerLoad = claim.load.loadId;
    return true;
}

void Run::finishLoad() {
    // Gone with the connection, the load stays claimed: its last line is in the ledger, and the
    // next run takes it over from there.
    if (m_file.loadId.isEmpty() || !m_file.connection || connectionStopped())
        return;
    const bool nothingStored = m_file.outcome.rowsSent == 0 && m_file.outcome.rowsRefused == 0;
    LoadLedger ledger(*m_file.connection, DialectOf(m_file.textStorage), m_runId, QSysInfo::machineHostName(),
                      m_settings.staleClaimSeconds);
    m_proc.line(Label::kLedgerFinish, [&] {
        if (m_file.freshLoad && nothingStored && m_file.outcome.skip != FileSkip::None) {
            // Skipped after its claim (a table that could not be made, say): nothing to keep.
            ledger.release(m_file.loadId);
            return;
        }
        const bool done = m_file.allLinesDone && m_file.outcome.rowsNotSent == 0 &&
                          m_file.outcome.stop == FileStop::None && m_file.outcome.skip == FileSkip::None;
        const qint64 lines = m_file.reader ? m_file.reader->linesRead() : 0;
        ledger.finish(m_file.loadId, done ? LoadState::Done : LoadState::Stopped,
                      done ? qMax(lines, m_file.lastLineDone) : m_file.lastLineDone);
    });
}

std::optional<QList<ColumnType>> Run::detectColumnTypes() {
    ColumnTypeDetector detector;
    std::unique_ptr<RecordReader> reader;
    bool stopped = false;
    const auto show = [&](bool force) {
        if (!reader || !progressDue(force))
            return;
        m_typeDetectionPercent = reader->size() > 0 ? int(100 * reader->position() / reader->size()) : 0;
        publishProgress(true);
    };
    const bool read = m_proc.line(Label::kReadLines, [&] {
        try {
            // The rows are read exactly as they will be sent: the same reader, the same rules.
            reader = MakeRecordReader(openLines(), m_separator, m_file.options);
            Record record;
            if (!reader->next(record))
                return; // the first line names the columns
            show(true);
            while (!stopRequested() && reader->next(record)) {
                ObserveRecord(detector, record, m_file.width);
                yield();
                show(false);
            }
        } catch (const FileWaitStopped&) {
            stopped = true;
        }
    });
    m_typeDetectionPercent = -1;
    if (stopped || stopRequested()) {
        // Nothing is made and nothing sent: the file is taken up from its first row.
        m_file.pendingLine = m_file.first.lastLine + 1;
        tellStopping();
        endFileEarly(FileStop::RunStopped, m_file.pendingLine, kRunStopped);
        return std::nullopt;
    }
    if (!read) {
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::Unreadable, m_proc.lastFailure());
        return std::nullopt;
    }
    return detector.types(m_file.width);
}

void Run::appendFlow() {
    if (stopRequested())
        return;
    m_file.labels = &kAppendRows;
    if (!m_file.options.appendTable) {
        report(Label::kNoTableSelected, QStringLiteral("No table is selected."));
        skipFile(FileSkip::NoTableSelected, QStringLiteral("No table is selected."));
        return;
    }
    const QString table = *m_file.options.appendTable;
    m_file.table = table;
    if (m_report)
        m_report->tableChosen(table, {});
    if (m_settings.checkOnly) {
        const std::optional<int> counted = checkColumnCount(table);
        if (counted && *counted != m_file.width) {
            skipFile(FileSkip::WidthMismatch, QStringLiteral("The file has %1 columns, the table %2 has %3.")
                                                  .arg(m_file.width)
                                                  .arg(table)
                                                  .arg(*counted));
            return;
        }
        sendRows(FirstLineIsRow(m_file.options));
        return;
    }
    std::vector<ColumnDescription> described;
    // A table whose columns cannot even be counted would refuse every row, one report each.
    if (!m_proc.line(Label::kCountColumns,
                     [&] { described = m_file.connection->describeColumns(BuildColumnProbe(table)); })) {
        // Gone with the connection, the rows are still counted for the closing message.
        if (connectionStopped()) {
            noteStop(1);
            sendRows(FirstLineIsRow(m_file.options));
            return;
        }
        m_file.outcome.failure = lastError();
        skipFile(FileSkip::ColumnsUnknown, QStringLiteral("The columns of the table %1 could not be counted: %2")
                                               .arg(table, m_proc.lastFailure()));
        return;
    }
    const int tableColumns = static_cast<int>(described.size());
    if (m_report)
        m_report->tableColumnCount(tableColumns, {});
    if (tableColumns != m_file.width) {
        m_proc.line(Label::kWidthMismatch, [&] {
            message(QStringLiteral(
                        "The columns in the text file and the columns in the table must be identical.") +
                    QStringLiteral("\r\n\r\n") + m_file.path + QStringLiteral(" was split by ") + m_separator +
                    QStringLiteral(" and has ") + QString::number(m_file.width) +
                    QStringLiteral(" columns. The table ") + table + QStringLiteral(" has ") +
                    QString::number(tableColumns) + QStringLiteral(" columns."));
        });
        skipFile(FileSkip::WidthMismatch, QStringLiteral("The file has %1 columns, the table %2 has %3.")
                                              .arg(m_file.width)
                                              .arg(table)
                                              .arg(tableColumns));
        return;
    }
    const TableColumns columns = ExistingTableColumns(described);
    checkCodePageOf(columns.names, columns.codePageText);
    if (ledgerKept() && m_file.loadId.isEmpty() && !claimLoad(table, false))
        return;
    sendRows(FirstLineIsRow(m_file.options));
}

void Run::checkCodePageOf(const QStringList& columnNames, std::vector<bool> codePageText) {
    if (!m_file.textStorage.codePage ||
        std::find(codePageText.begin(), codePageText.end(), true) == codePageText.end())
        return;
    m_file.codePage = CodePageCharacters::For(*m_file.textStorage.codePage);
    m_file.columnNames = columnNames;
    m_file.codePageColumns = std::move(codePageText);
}

void Run::requireStorable(const QList<QStringView>& fields, qint64 lineNumber) const {
    const qsizetype columns = qMin<qsizetype>(fields.size(), qsizetype(m_file.codePageColumns.size()));
    for (qsizetype k = 0; k < columns; ++k) {
        if (!m_file.codePageColumns[std::size_t(k)])
            continue;
        const qsizetype at = m_file.codePage->firstUnstorable(fields[k]);
        if (at < 0)
            continue;
        const QString column = k < m_file.columnNames.size() && !m_file.columnNames[k].isEmpty()
                                   ? QStringLiteral("%1 (%2)").arg(k + 1).arg(m_file.columnNames[k])
                                   : QString::number(k + 1);
        throw Error(QStringLiteral("Line %1 of %2 was not sent: column %3 holds %4, which the database's "
                                   "code page %5 cannot store.")
                        .arg(lineNumber)
                        .arg(m_file.path, column, DescribeCharacterAt(fields[k], at))
                        .arg(m_file.codePage->codePage()));
    }
}

std::unique_ptr<RowSender> Run::makeSender() {
    // "Check Files" counts the rows instead of sending them.
    if (m_settings.checkOnly)
        return std::make_unique<CountingRowSender>(*this);
    if (m_file.options.fastLoad) {
        auto sender = std::make_unique<BatchRowSender>(*m_file.connection, m_file.table,
                                                       m_file.textStorage.unicodeLiterals, *this,
                                                       BatchRowSender::Limits{}, [this] { return stopRequested(); });
        sender->setLiterals(m_file.literals);
        return sender;
    }
    auto sender = std::make_unique<StatementRowSender>(*m_file.connection, m_file.table,
                                                       m_file.textStorage.unicodeLiterals, *this);
    sender->setLiterals(m_file.literals);
    return sender;
}

void Run::sendRows(bool firstLineIsData) {
    bool more = false;
    const auto readNext = [&] {
        return m_proc.line(Label::kReadLines, [&] {
            try {
                const AddTime reading(m_file.readingNs);
                more = m_file.reader->next(m_record);
            } catch (const FileWaitStopped&) {
                // The user stopped the run while the file kept its bytes back: no failure of the file.
                more = false;
                m_file.readStopped = true;
            }
        });
    };
    const auto endIfReadStopped = [&] {
        if (!m_file.readStopped)
            return false;
        m_file.pendingLine = m_file.reader->linesRead() + 1;
        endFileEarly(FileStop::RunStopped, m_file.pendingLine, kRunStopped);
        return true;
    };
    if (!readNext())
        endFileEarly(FileStop::ReadFailed, m_file.reader->linesRead() + 1, m_proc.lastFailure());
    else if (endIfReadStopped())
        return;
    else if (!more && firstLineIsData)
        // The first line is a row, but the product has never sent the row of a one-line file.
        skipFile(FileSkip::OneLine, QStringLiteral("The file has a single line, and a file of one line sends no rows."));
    // A first line that names the columns is done with once the rows begin.
    m_file.lastLineDone = firstLineIsData ? 0 : m_file.first.line;
    if (!more) {
        m_file.allLinesDone = !firstLineIsData && m_file.outcome.stop == FileStop::None;
        return;
    }
    m_file.sender = makeSender();
    if (firstLineIsData)
        sendRecord(m_file.first);
    while (more && !stopRequested()) {
        sendRecord(m_record);
        yield();
        publishProgress(false);
        // A read error ends the file: what was sent stays, and the report names the file.
        if (!readNext()) {
            m_file.sender->flush();
            endFileEarly(FileStop::ReadFailed, m_file.reader->linesRead() + 1, m_proc.lastFailure());
            return;
        }
    }
    m_file.sender->flush();
    if (endIfReadStopped())
        return;
    if (more && stopRequested()) {
        m_file.pendingLine = m_record.line;
        tellStopping();
        endFileEarly(FileStop::RunStopped, m_record.line, kRunStopped);
        return;
    }
    m_file.allLinesDone = true;
}

void Run::sendRecord(Record& record) {
    // Finishing an earlier run: what it did with a line stands.
    if (m_file.resume) {
        // Told as the file began.
        if (ContainsLine(m_file.resume->inDoubt, record.line))
            return;
        if (record.line <= m_file.resume->afterLine) {
            lineDone(record.line);
            return;
        }
    }
    if (record.problem == RecordProblem::UnclosedQuote) {
        // Sending it would take the rest of the file as one value; the line is kept as read.
        report(m_file.labels->insert,
               UnclosedQuoteText(QStringLiteral("Line %1 of %2 was not sent").arg(record.line).arg(m_file.path)));
        rejectRow({record.line, record.raw, record.rawBreak}, m_proc.lastFailure());
        lineDone(record.line);
        return;
    }
    if (record.problem == RecordProblem::MalformedQuote && m_report)
        m_report->lineMalformedQuote(record.line);
    // The rules the preview shows a file by: the two can never disagree.
    const RecordShape shape = ShapeOfRecord(record, m_file.width);
    if (shape == RecordShape::Empty || shape == RecordShape::OneField) {
        if (m_report)
            m_report->lineSkipped(record.line,
                                  shape == RecordShape::Empty ? SkippedLine::Empty : SkippedLine::OneField);
        lineDone(record.line);
        return;
    }
    if (shape == RecordShape::Cut)
        ++m_file.outcome.rowsCut;
    else if (shape == RecordShape::Padded)
        ++m_file.outcome.rowsPadded;
    if (m_report && shape != RecordShape::Fits) {
        m_report->rowFitted(record.line, shape == RecordShape::Cut ? RowFit::Cut : RowFit::Padded);
        if (shape == RecordShape::Cut)
            m_report->rowCutFields(record.line, record.fields.size());
    }
    const RowOfOutcome of{record.line, record.raw, record.rawBreak};
    // The file stopped with its connection: the row is counted, not sent.
    if (connectionStopped()) {
        notSent(of);
        return;
    }
    FitRowViews(record.fields, m_file.width);
    // A value the code page cannot store would arrive with "?" in place of its characters, while
    // the server reports success: the row is reported instead of sent.
    if (m_file.codePage) {
        bool storable = true;
        QString unstorable;
        try {
            requireStorable(record.fields, record.line);
        } catch (const Error& e) {
            storable = false;
            unstorable = e.description();
        }
        if (!storable) {
            // Rows held for a batch are told first, so the reports stay in the file's order.
            m_file.sender->flush();
            report(m_file.labels->insert, unstorable);
            rejectRow(of, m_proc.lastFailure());
            lineDone(record.line);
            return;
        }
    }
    // One row, one statement: its line goes into the ledger with it. A fast load names the rows of
    // each statement as it goes out (goingOut).
    if (m_file.ledger && !m_file.options.fastLoad)
        m_file.ledger->nextStatement(record.line, 1);
    m_file.sender->add(RowToSend{record.line, record.fields, record.raw, record.rawBreak, record.keepsQuotes});
}

void Run::lineDone(qint64 line) {
    m_file.lastLineDone = qMax(m_file.lastLineDone, line);
}

void Run::sent(const RowOfOutcome& row) {
    lineDone(row.line);
    if (m_report && !m_settings.checkOnly)
        m_report->rowSent(row.line);
    ++m_file.outcome.rowsSent;
    if (!m_settings.checkOnly)
        ++m_rowsSent;
}

void Run::refused(const RowOfOutcome& row, const DatabaseError& error) {
    // A stop cancels the statement in progress: its failure may be the cancel's, and the server
    // may have kept the row all the same.
    if (stopRequested()) {
        inDoubt(row, error);
        return;
    }
    report(m_file.labels->insert, error.description());
    rejectRow(row, m_proc.lastFailure());
    lineDone(row.line);
    if (connectionStopped())
        noteStop(row.line);
}

void Run::inDoubt(const RowOfOutcome& row, const DatabaseError& error) {
    // With the ledger nothing stays in doubt: a statement whose answer was lost while the
    // connection stood was rolled back, and one under which the connection was lost is resolved
    // by the ledger (or, with the server away, by the next run, which reads the ledger).
    if (m_file.ledger && !m_file.loadId.isEmpty()) {
        if (connectionStopped()) {
            notSent(row);
            noteStop(row.line);
        } else if (stopRequested()) {
            notSent(row);
        } else {
            report(m_file.labels->insert, error.description());
            rejectRow(row, m_proc.lastFailure());
            lineDone(row.line);
        }
        return;
    }
    // One report stands for the statement whose answer was lost, however many rows it held; a
    // stop's cancel needs none.
    if (m_file.stopLine == 0 && !stopRequested() && !m_inDoubtToldForMany)
        report(m_file.labels->insert, error.description());
    m_inDoubtToldForMany = m_tellingMany;
    ++m_file.outcome.rowsInDoubt;
    if (m_report)
        m_report->rowInDoubt(row.line, error.description());
    // A stop ends the file with its own words, whatever became of the connection.
    if (connectionStopped() && !stopRequested())
        noteStop(row.line);
}

void Run::notSent(const RowOfOutcome&) {
    ++m_rowsNotSent;
    ++m_file.outcome.rowsNotSent;
}

void Run::tellingMany() {
    m_tellingMany = true;
    m_inDoubtToldForMany = false;
    if (m_report)
        m_report->gatherOutcomes(true);
}

void Run::allTold() {
    m_tellingMany = false;
    m_inDoubtToldForMany = false;
    if (m_report)
        m_report->gatherOutcomes(false);
}

void Run::goingOut(const QList<qint64>& lines) {
    // With the ledger, the statement's rows and their record go in one transaction: the ledger,
    // not the journal, tells what became of them.
    if (m_file.ledger && !m_file.loadId.isEmpty()) {
        if (!lines.isEmpty())
            m_file.ledger->nextStatement(lines.last(), int(lines.size()));
        return;
    }
    if (m_report)
        m_report->rowsGoingOut(lines);
}

} // namespace

int CountTableColumns(Database& database, const ConnectionSettings& settings, const QString& table,
                      bool* opened) {
    std::unique_ptr<Connection> connection = OpenServerConnection(
        database, settings, ConnectionStringStyle::UpperCase, OpenOptions{false, kStatementTimeoutSeconds});
    if (opened)
        *opened = true;
    const int count = connection->columnCount(BuildColumnProbe(table));
    connection->close();
    return count;
}

ImportRun::ImportRun(ImportContext context, RunSettings settings)
    : m_context(std::move(context)), m_settings(settings) {
    // Failures kept from the user must go somewhere.
    if (!m_settings.report)
        m_settings.collectErrors = false;
}

RunOutcome ImportRun::run() {
    if (m_running.exchange(true))
        return {};
    RunningFlag running(m_running, m_stop);
    return Run(m_context, m_settings, m_stop).execute();
}

void ImportRun::StopSwitch::request() noexcept {
    m_requested.store(true);
    const std::lock_guard lock(m_lock);
    for (Connection* connection : m_connections)
        connection->cancel();
}

void ImportRun::StopSwitch::watch(Connection* connection) {
    if (!connection)
        return;
    const std::lock_guard lock(m_lock);
    m_connections.push_back(connection);
}

void ImportRun::StopSwitch::forget(Connection* connection) noexcept {
    const std::lock_guard lock(m_lock);
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection), m_connections.end());
}

void ImportRun::StopSwitch::forgetAll() noexcept {
    const std::lock_guard lock(m_lock);
    m_connections.clear();
}

} // namespace quenlow
