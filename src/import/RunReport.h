#pragma once

#include "import/ImportOptions.h"
#include "import/TextReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QIODevice;

namespace quenlow {

// Line numbers of one kind in rising order, held as runs of consecutive numbers: a file whose every
// row is padded costs one run, not one entry per line. Numbers count from 1, as an editor shows them.
class LineNumbers {
public:
    struct Run {
        qint64 first = 0;
        qint64 last = 0;
        bool operator==(const Run&) const = default;
    };

    // The run reads lines in order, so a number usually lands after the last one; one that does not
    // is put in its place, and one already held is not counted twice.
    void add(qint64 line);
    qint64 count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const QList<Run>& runs() const { return m_runs; }
    QList<qint64> toList() const;
    // "3, 5-9, 12"; with `maxRuns` the text stops after that many runs with ", ...".
    QString toText(qsizetype maxRuns = -1) const;

    bool operator==(const LineNumbers&) const = default;

private:
    QList<Run> m_runs;
    qint64 m_count = 0;
};

// A row the database refused, or one the run kept back: its line and why.
struct RejectedRow {
    qint64 line = 0;
    QString reason;
    bool operator==(const RejectedRow&) const = default;
};

// A failure as the error report would show it: the step's label and the description.
struct ReportedFailure {
    int label = 0;
    QString description;
    bool operator==(const ReportedFailure&) const = default;
};

// What became of one listed file.
struct FileReport {
    int index = 0; // 1-based position in the file list
    QString path;
    QString table;
    TableMode mode = TableMode::None;
    QString separator;
    std::optional<TextEncoding> encoding; // none when the file was not read
    qint64 lines = 0;                     // lines read, the first line among them
    qint64 rowsSent = 0;                  // accepted by the database
    qint64 rowsChecked = 0;               // a check: rows that would have been sent
    QList<RejectedRow> rowsRejected;
    LineNumbers linesSkippedEmpty;
    LineNumbers linesSkippedOneField;
    LineNumbers rowsCut;               // more fields than the first line: the extra values were dropped
    LineNumbers rowsPadded;            // fewer fields than the first line: empty values were added
    int width = 0;                     // fields of the first line
    QStringList columns;               // a new table: the columns it gets (or would get), after cleaning
    QStringList columnTypes;           // a new table: its columns' types, one per column, when told
    QString ledgerLoad;                // the file's row in the load ledger, when the run kept one
    std::optional<int> tableColumns;   // an append: the table's column count, when the server told it
    QStringList notes;                 // what the run could not find out, and other remarks
    QString rejectedFile;              // the rejected rows as read, when there were any
    QString skippedReason;             // why the file, or the rest of it, was not imported
    std::optional<qint64> rowsNotSent; // a file ended early: the rows it still held, when known
    QList<ReportedFailure> failures;   // every failure of the file other than a rejected row
    double seconds = 0;
    // Where the seconds went: reading the file, waiting for the server (connecting and every
    // statement, from the call to its answer), and the rest (the program's own work, the window).
    double secondsReading = 0;
    double secondsServer = 0;
    double secondsOther = 0;
    bool quoted = false;             // read with fields in double quotes
    LineNumbers linesMalformedQuote; // text stood after a closing quote: it was kept after the value
    // Rows whose statement went out without an answer: each may or may not be in the table, and
    // none is among the rejected rows.
    LineNumbers inDoubt;
    // A run that stopped before its end: the file's last line whose outcome is known (in the table,
    // refused or skipped); none for a file the run did not reach.
    std::optional<qint64> lastLineDone;
    // Fast load was chosen for the file: whether its rows went in statements of many rows (a check
    // sends none). None when it was not chosen, and the JSON then has no "fast_load".
    std::optional<bool> fastLoad;
    // The file's table was made for it, by this run or by the run this one finishes: a resumed
    // run appends to it instead of making it again. The JSON has "table_made" only when true.
    bool tableMade = false;

    // Anything beyond rows sent: a rejected row, a skipped line or file, a cut or padded row, a
    // failure.
    bool hasProblems() const;
    bool operator==(const FileReport&) const = default;
};

// One listed file as the run found it at its start, so that a run finishing this one can tell
// it is the same file: its size, modification time and a hash of its first bytes.
struct RunPlanFile {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    QByteArray headHash; // SHA-256 of the file's first bytes (kPlanHeadBytes, RunResume.h), in hex
    bool operator==(const RunPlanFile&) const = default;
};

// What a run that stopped early needs to be finished later: its options and every listed file,
// in order.
struct RunPlan {
    ImportOptions options;
    QList<RunPlanFile> files;
    bool operator==(const RunPlan&) const = default;
};

// The counts of all files summed.
struct RunTotals {
    qint64 lines = 0;
    qint64 rowsSent = 0;
    qint64 rowsChecked = 0;
    qint64 rowsRejected = 0;
    qint64 linesSkippedEmpty = 0;
    qint64 linesSkippedOneField = 0;
    qint64 rowsCut = 0;
    qint64 rowsPadded = 0;
    qint64 rowsNotSent = 0;
    int filesSkipped = 0;
    qint64 rowsInDoubt = 0;
    bool operator==(const RunTotals&) const = default;
};

// Everything one "Start Importing" or "Check Files" did, file by file and line by line.
struct RunReport {
    QDateTime started;
    QDateTime finished;
    bool checkOnly = false;
    QList<FileReport> files;
    QList<ReportedFailure> failures; // failures outside any file
    QString savedTo;                 // the JSON file in the reports folder, once written
    QString saveProblem;             // why it could not be written
    // The run stopped before its end: asked to, or the program ended under it.
    bool interrupted = false;
    // A run that did not reach its end: what finishing it needs. The JSON has "resume" only then.
    std::optional<RunPlan> plan;

    RunTotals totals() const;
    bool hasProblems() const;
    // Every failure of the run, each rejected row among them: as many as error reports would be
    // shown.
    qint64 errorCount() const;
    bool operator==(const RunReport&) const = default;
};

// The report as JSON for scripts: started, finished, check_only, files (path, table, mode, separator,
// width, encoding, lines, rows_sent, rows_rejected as {line, reason}, lines_skipped_empty,
// lines_skipped_one_field, rows_cut, rows_padded as lists of line numbers, rejected_file,
// skipped_reason, seconds and its parts seconds_reading, seconds_server, seconds_other; in a check
// rows_checked; where there are any, columns, column_types, table_columns, rows_not_sent, notes and failures
// as {label, description}; for a file read with fields in quotes also "quoted": true and
// lines_malformed_quote, and fast_load when fast load was chosen), totals (those counts summed), and the
// run's own failures and save_problem when it has them. What the window shows is all there: read back, the
// report is the one written. Written piece by piece, so a report of millions of lines needs no second copy in
// memory. Throws quenlow::Error when the device refuses the bytes.
void WriteRunReportJson(const RunReport& report, QIODevice& device);
QByteArray RunReportJson(const RunReport& report);
// Reads what WriteRunReportJson wrote; what the JSON does not hold keeps its default. Throws
// quenlow::Error naming `name` when the text is not such a report.
RunReport ReadRunReportJson(const QByteArray& json, const QString& name = QString());

// One line per file and a last line of totals, with the counts and the line numbers behind them.
// A cell that a spreadsheet would take for a formula is written with a leading apostrophe.
QByteArray RunReportCsv(const RunReport& report);

// "Create New Table", "Append to Existing Table" or nothing.
QString TableModeText(TableMode mode);

// What a line that was not sent as it stood became.
enum class SkippedLine { Empty, OneField };
enum class RowFit { Cut, Padded };

// What a file's run ended with, once it is done.
struct FileEnd {
    qint64 lines = 0;
    qint64 rowsSent = 0;
    qint64 rowsChecked = 0;
    std::optional<TextEncoding> encoding;
    double seconds = 0;
    // Of those, the time spent reading the file and waiting for the server.
    double secondsReading = 0;
    double secondsServer = 0;
    // The last line whose outcome is known; 0 when no line's is.
    qint64 lastLineDone = 0;
};

// The port through which an import run tells what became of every file and every line. The run
// calls it as it goes; RunReportCollector makes a RunReport of it.
class RunReportSink {
public:
    virtual ~RunReportSink() = default;

    virtual void runStarted(bool checkOnly) = 0;
    virtual void fileStarted(int index, const QString& path, TableMode mode, const QString& separator) = 0;
    // The file's first line as read, after its byte-order mark. `isHeader` when the line is no row
    // of the file: it is then kept with the rejected rows, so that file loads again the same way.
    virtual void firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                           bool isHeader) = 0;
    // The table the rows go to; for a new table the columns it gets.
    virtual void tableChosen(const QString& table, const QStringList& columns) = 0;
    // After tableChosen for a new table: the type each of its columns gets, in the columns' order.
    virtual void tableColumnTypes(const QStringList& /*types*/) {}
    // An append: the table's column count, or none and why it could not be read.
    virtual void tableColumnCount(std::optional<int> count, const QString& whyUnknown) = 0;
    virtual void lineSkipped(qint64 line, SkippedLine kind) = 0;
    virtual void rowFitted(qint64 line, RowFit fit) = 0;
    // A row that is not in the database: refused by it, or kept back by the run. `raw` and
    // `lineBreak` are its bytes as read.
    virtual void rowRejected(qint64 line, const QString& reason, QByteArrayView raw,
                             QByteArrayView lineBreak) = 0;
    // A row whose statement went out without an answer: it may or may not be in the table.
    virtual void rowInDoubt(qint64 /*line*/, const QString& /*reason*/) {}
    // A row is in the table: told as soon as the database has answered, before the next
    // statement goes out, so a record of the run can say how far it got whenever it ends.
    virtual void rowSent(qint64 /*line*/) {}
    // The file is not imported at all.
    virtual void fileSkipped(const QString& reason) = 0;
    // The file stops at `line`: what was sent stays, the rest is not sent.
    virtual void fileEndedEarly(qint64 line, const QString& reason, std::optional<qint64> rowsNotSent) = 0;
    // A remark on the current file: what the run could not find out, or will only learn later.
    virtual void note(const QString& text) = 0;
    // A failure other than a rejected row, with the label the error report names.
    virtual void failure(int label, const QString& description) = 0;
    virtual void fileFinished(const FileEnd& end) = 0;
    // The run stops before its end (asked to, or the program is ending): told before the current
    // file's end and the run's.
    virtual void runStopping() {}
    virtual void runFinished() = 0;
    // Right after fileStarted: whether the file's fields may be in double quotes.
    virtual void fileQuoting(bool /*quoted*/) {}
    // A row with text between a closing quote and the next separator; it is sent with that text kept.
    virtual void lineMalformedQuote(qint64 /*line*/) {}
    // Right after rowFitted for a cut row: how many fields the row had.
    virtual void rowCutFields(qint64 /*line*/, qsizetype /*fields*/) {}
    // The file is loaded fast: its rows go in statements of many rows (`batched`), or, for a
    // check, would.
    virtual void fastLoadChosen(bool /*batched*/) {}
    // From true to false the outcomes of many rows are told that one answer of the database
    // settled (a statement of many rows): what they leave on disk may be written in one go at
    // false, which comes before the next statement goes out.
    virtual void gatherOutcomes(bool /*gather*/) {}
    // The rows of these lines go out now in one statement of many rows: until their outcomes are
    // told, each may or may not be in the table.
    virtual void rowsGoingOut(const QList<qint64>& /*lines*/) {}
    // The current file's table was made for it (by this run, or by the run this one finishes).
    virtual void tableMade() {}
    // The current file's row in the load ledger.
    virtual void ledgerLoad(const QString& /*loadId*/) {}
    // A run finishing an earlier one: the current file's lines up to `line` had their outcome in
    // that run, and are not sent again.
    virtual void linesDoneBefore(qint64 /*line*/) {}
    // For a run loading several files at once: the journal records of the file at `index` (its
    // place in the list) come from the sink returned, called from the thread that loads the file as
    // its rows go, while this report's own calls for the file come later, in list order, and write
    // none. None: this report keeps no journal.
    virtual std::unique_ptr<RunReportSink> fileJournal(int /*index*/, const QString& /*path*/) { return nullptr; }
};

} // namespace quenlow
