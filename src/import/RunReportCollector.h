#pragma once

#include "import/RunReport.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

class QFile;

namespace quenlow {

class FileJournal;
class RunJournalWriter;

// Where run reports are kept: "reports" in the user's data folder.
QString RunReportsFolder();

// How many reports the folder keeps; older ones go, with their rejected rows.
inline constexpr int kRunReportsKept = 100;

// Makes a RunReport of what an import run tells. The rejected rows of each file are written, as
// they come, to a file beside the report (the file's byte-order mark first, then its header line
// when it has one, then each rejected line with its own break, byte for byte), so the file can be
// fixed and loaded again with the same options. When the run ends the report is written as
// "<start time>.json" into the folder, and the oldest reports beyond `keep` are removed.
//
// What cannot be written costs no row and stops no run: the report says so (saveProblem, or a note
// of the file) and is still kept in memory.
//
// A record that survives the program: from the run's start the report is on disk, unfinished
// ("finished": null, "interrupted": true), and beside it "<start time>.journal" receives a few bytes
// for each line whose outcome becomes known, written before the next statement goes out. The JSON
// is brought up to date now and then; whatever reads it folds the journal in first
// (LoadRunReport). A run that reaches its end, or stops when asked, leaves its final report and no
// journal.
class RunReportCollector : public RunReportSink {
public:
    // An empty folder keeps the report in memory only.
    explicit RunReportCollector(QString folder = RunReportsFolder(), int keep = kRunReportsKept);
    ~RunReportCollector() override;
    RunReportCollector(const RunReportCollector&) = delete;
    RunReportCollector& operator=(const RunReportCollector&) = delete;

    // True once a run has started reporting (a run that ended at its first checks has not).
    bool hasReport() const { return m_started; }
    const RunReport& report() const { return m_report; }

    void runStarted(bool checkOnly) override;
    void fileStarted(int index, const QString& path, TableMode mode, const QString& separator) override;
    void firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                   bool isHeader) override;
    void tableChosen(const QString& table, const QStringList& columns) override;
    void tableColumnCount(std::optional<int> count, const QString& whyUnknown) override;
    void tableColumnTypes(const QStringList& types) override;
    void ledgerLoad(const QString& loadId) override;
    void lineSkipped(qint64 line, SkippedLine kind) override;
    void rowFitted(qint64 line, RowFit fit) override;
    void rowRejected(qint64 line, const QString& reason, QByteArrayView raw,
                     QByteArrayView lineBreak) override;
    void fileSkipped(const QString& reason) override;
    void fileEndedEarly(qint64 line, const QString& reason, std::optional<qint64> rowsNotSent) override;
    void note(const QString& text) override;
    void failure(int label, const QString& description) override;
    void rowInDoubt(qint64 line, const QString& reason) override;
    void rowSent(qint64 line) override;
    void fileFinished(const FileEnd& end) override;
    void runStopping() override;
    void runFinished() override;
    void fileQuoting(bool quoted) override;
    void lineMalformedQuote(qint64 line) override;

    // The program ends under a run that could not stop in time: the report is written as it
    // stands, marked as interrupted and not finished. Nothing more is written after it.
    void saveInterrupted();

    void fastLoadChosen(bool batched) override;
    void gatherOutcomes(bool gather) override;
    void rowsGoingOut(const QList<qint64>& lines) override;
    void tableMade() override;
    void linesDoneBefore(qint64 line) override;
    std::unique_ptr<RunReportSink> fileJournal(int index, const QString& path) override;

    // What a later run needs to finish this one, should it stop early: kept in the report while
    // the run goes on, and dropped once it reaches its end. Set before the run starts.
    void setPlan(std::optional<RunPlan> plan) { m_plan = std::move(plan); }

private:
    FileReport* current();
    void keepRejected(QByteArrayView raw, QByteArrayView lineBreak);
    bool write(QByteArrayView bytes);
    void closeRejected();
    // Writes the report into the folder as "<stem>.json".
    void save();
    // The JSON of the run in progress, as unfinished, at most every few seconds unless `now`.
    void saveInProgress(bool now);
    // Hands a call to the journal of the current file, when this report writes it.
    template <class Write> void toJournal(Write&& write);
    // Gives the journal up once it could not be written, saying so in the report.
    void checkJournal();

    QString m_folder;
    int m_keep;
    QString m_stem; // the start time, as the report's file name
    RunReport m_report;
    bool m_started = false;
    bool m_inFile = false;
    // The current file so far: rows in the table and the last line whose outcome is known.
    qint64 m_rowsSentSoFar = 0;
    qint64 m_lastLineDone = 0;
    // The journal of the run in progress, written straight through to the file.
    std::shared_ptr<RunJournalWriter> m_journal;
    // The current file's records in it, unless the file journals from its own thread.
    std::unique_ptr<FileJournal> m_fileJournal;
    QSet<int> m_journaledElsewhere;
    qint64 m_savedInProgressAt = 0; // ms since the epoch
    std::optional<RunPlan> m_plan;

    // The current file's rejected rows.
    std::unique_ptr<QFile> m_rejected;
    bool m_rejectedFailed = false;
    QByteArray m_mark;
    QByteArray m_header;
    QByteArray m_headerBreak;
    bool m_hasHeader = false;
    QByteArray m_lastBreak;  // the last break written, for a line that had none
    bool m_lineOpen = false; // the last line written had no break
};

// The newest report in the folder, read back from its JSON with its journal folded in; none when
// the folder holds none. Throws quenlow::Error when it cannot be read.
std::optional<RunReport> LoadLatestRunReport(const QString& folder = RunReportsFolder());

// One report, read from its JSON with the journal beside it, if any, folded in: a run that ended
// without finishing (the program killed, crashed or ended with the desktop session) says, for
// each file, its rows in the table, its last line whose outcome is known, and the row that may
// have been in flight as in doubt. Throws quenlow::Error when it cannot be read.
RunReport LoadRunReport(const QString& path);

// The newest report of the folder, when its run ended without finishing and nobody was told yet:
// its journal is folded into its JSON and removed, so the next start does not tell it again.
std::optional<RunReport> TakeUnfinishedRunReport(const QString& folder = RunReportsFolder());

// Removes the oldest reports beyond `keep`, each with its rejected-row files.
void PruneRunReports(const QString& folder, int keep);

// Writes the report as JSON to `path`, replacing the file only once the whole text is written.
// Throws quenlow::Error naming the file and the cause.
void SaveRunReportJson(const RunReport& report, const QString& path);
// The same as CSV.
void SaveRunReportCsv(const RunReport& report, const QString& path);

} // namespace quenlow
