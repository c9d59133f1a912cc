#pragma once

#include "import/RunReport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QFile;

namespace quenlow {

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
    void lineSkipped(qint64 line, SkippedLine kind) override;
    void rowFitted(qint64 line, RowFit fit) override;
    void rowRejected(qint64 line, const QString& reason, QByteArrayView raw,
                     QByteArrayView lineBreak) override;
    void fileSkipped(const QString& reason) override;
    void fileEndedEarly(qint64 line, const QString& reason, std::optional<qint64> rowsNotSent) override;
    void note(const QString& text) override;
    void failure(int label, const QString& description) override;
    void fileFinished(const FileEnd& end) override;
    void runFinished() override;
    void fastLoadChosen(bool batched) override;

private:
    FileReport* current();
    void keepRejected(QByteArrayView raw, QByteArrayView lineBreak);
    bool write(QByteArrayView bytes);
    void closeRejected();

    QString m_folder;
    int m_keep;
    QString m_stem; // the start time, as the report's file name
    RunReport m_report;
    bool m_started = false;
    bool m_inFile = false;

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

// The newest report in the folder, read back from its JSON; none when the folder holds none.
// Throws quenlow::Error when it cannot be read.
std::optional<RunReport> LoadLatestRunReport(const QString& folder = RunReportsFolder());

// Removes the oldest reports beyond `keep`, each with its rejected-row files.
void PruneRunReports(const QString& folder, int keep);

// Writes the report as JSON to `path`, replacing the file only once the whole text is written.
// Throws quenlow::Error naming the file and the cause.
void SaveRunReportJson(const RunReport& report, const QString& path);
// The same as CSV.
void SaveRunReportCsv(const RunReport& report, const QString& path);

} // namespace quenlow
