#pragma once

#include "import/RunReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QFile;

namespace quenlow {

// The journal of a running import: the record of the run that survives the program. Beside the
// report's JSON, which is brought up to date only now and then, it receives a few bytes for each
// line whose outcome becomes known, before the next statement goes out.
//
// The format is text, one record a line: a first line "V <version>", then records of a kind letter,
// a space and the record's fields separated by spaces. Numbers are decimal; texts are
// percent-encoded, so they hold no space or line break. Journals of version 1 have no version line
// and no column types; they read as they always did. From version 3 the records of files loaded at
// the same time are interleaved: a file record of a file already begun says whose records follow.
namespace JournalRecord {
inline constexpr char kVersion = 'V';     // V <version>: the first line
inline constexpr char kFile = 'F';        // F <place in the list> <path>: the file's import begins; again
                                          // later: the records that follow are of that file once more
inline constexpr char kSent = 'S';        // S <line>: the row is in the table
inline constexpr char kRefused = 'R';     // R <line>: the database refused the row
inline constexpr char kDone = 'K';        // K <line>: done with, no row sent (skipped, a header, done before)
inline constexpr char kInDoubt = 'D';     // D <line>: sent without an answer
inline constexpr char kGoingOut = 'P';    // P <line> <line> ...: one statement of these rows goes out
inline constexpr char kTableMade = 'C';   // C 1 <table>: the file's table was made for it
inline constexpr char kColumnTypes = 'T'; // T <type> <type> ...: the new table's column types
inline constexpr char kLedgerLoad = 'L';  // L <load id>: the file's row in the load ledger
inline constexpr char kFileEnd = 'E';     // E <rows sent> <last line done> <lines read>: the file is done
} // namespace JournalRecord

inline constexpr int kRunJournalVersion = 3;

// Line numbers beyond this are not read back: the report's JSON holds numbers as doubles, which
// keep integers exactly only up to 2^53.
inline constexpr qint64 kJournalMaxLine = qint64(1) << 53;

// The journal beside a report: "<report>.journal" for "<report>.json".
QString RunJournalPath(const QString& reportPath);

// Writes a journal, straight through to its file. The file is held locked while the writer lives,
// so that another program's start does not take it for the record of a run that ended unfinished;
// the lock goes with the process. Every call returns false once the journal cannot be written,
// and failure() then says why; nothing more is written after that.
//
// The files of a run that loads several at once write from their own threads: every call may come
// from any thread, and a record call names its file (`file`, its place in the list; 0: the file
// begun last). Whenever another file's records came last, the file record is written again first.
class RunJournalWriter {
public:
    RunJournalWriter();
    ~RunJournalWriter();
    RunJournalWriter(const RunJournalWriter&) = delete;
    RunJournalWriter& operator=(const RunJournalWriter&) = delete;

    // Makes the file at `path` (empty, then the version line).
    bool open(const QString& path);
    QString failure() const;
    QString fileName() const;

    bool fileStarted(int index, const QString& path);
    // A record of one line number: kSent, kRefused, kDone or kInDoubt.
    bool line(char kind, qint64 line, int file = 0);
    bool rowsGoingOut(const QList<qint64>& lines, int file = 0);
    bool tableMade(const QString& table, int file = 0);
    bool columnTypes(const QStringList& types, int file = 0);
    bool ledgerLoad(const QString& loadId, int file = 0);
    bool fileEnded(qint64 rowsSent, qint64 lastLineDone, qint64 lines, int file = 0);

    // From true to false the file's records wait in memory, and go to the journal in one write at
    // false.
    bool gather(bool gather, int file = 0);

    // The run is over and its report says it all: the journal goes.
    void remove();

private:
    // Under the lock: the record (without its break) as a record of `file`.
    bool write(int file, QByteArrayView text);
    bool writeBytes(QByteArrayView bytes);
    bool failWrite();

    mutable std::mutex m_lock;
    std::unique_ptr<QFile> m_file;
    QString m_failure;
    QHash<int, QString> m_paths; // of the files begun
    int m_begunLast = 0;
    int m_current = 0; // the file whose records came last
    QHash<int, QByteArray> m_gathered; // of the files gathering, their records so far
};

// The journal's records of one file, as the run report's calls for it (RunReportSink) give them:
// what the report collector writes of a file, and what each file of a run loading several at once
// writes from its own thread. Every other call is left to the report.
class FileJournal : public RunReportSink {
public:
    // Begins the file in the journal.
    FileJournal(std::shared_ptr<RunJournalWriter> writer, int index, const QString& path);
    // False once the journal could not be written.
    bool ok() const { return m_ok; }

    void runStarted(bool) override {}
    void fileStarted(int, const QString&, TableMode, const QString&) override {}
    void firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                   bool isHeader) override;
    void tableChosen(const QString& table, const QStringList& columns) override;
    void tableColumnTypes(const QStringList& types) override;
    void tableColumnCount(std::optional<int>, const QString&) override {}
    void lineSkipped(qint64 line, SkippedLine kind) override;
    void rowFitted(qint64, RowFit) override {}
    void rowRejected(qint64 line, const QString& reason, QByteArrayView raw, QByteArrayView lineBreak) override;
    void rowInDoubt(qint64 line, const QString& reason) override;
    void rowSent(qint64 line) override;
    void fileSkipped(const QString&) override {}
    void fileEndedEarly(qint64, const QString&, std::optional<qint64>) override {}
    void note(const QString&) override {}
    void failure(int, const QString&) override {}
    void fileFinished(const FileEnd& end) override;
    void runFinished() override {}
    void gatherOutcomes(bool gather) override;
    void rowsGoingOut(const QList<qint64>& lines) override;
    void tableMade() override;
    void ledgerLoad(const QString& loadId) override;
    void linesDoneBefore(qint64 line) override;

private:
    void keep(bool written) { m_ok = m_ok && written; }

    std::shared_ptr<RunJournalWriter> m_writer;
    int m_index;
    QString m_table;
    bool m_ok = true;
};

// What a journal tells of one file.
struct JournalFile {
    int index = 0;
    QString path;
    qint64 rowsSent = 0;
    qint64 lastLineDone = 0;
    LineNumbers inDoubt;
    QList<qint64> refused;
    bool finished = false;
    qint64 lines = 0;
    bool tableMade = false;
    QString table;
    QStringList columnTypes;
    QString ledgerLoad;
    // A fast load names the rows of each statement before it goes out; those of the last one
    // without an outcome yet were on their way when the program ended.
    bool batched = false;
    QSet<qint64> goingOut;
    bool operator==(const JournalFile&) const = default;
};

struct RunJournal {
    int version = 1;
    QList<JournalFile> files;
    bool operator==(const RunJournal&) const = default;
};

// Reads a journal. Its last record may have been cut short by the end of the program and is left
// out; any other record that does not read, a file out of the list's order, a line number out of
// range or a version this program does not know throws quenlow::Error naming `name`.
RunJournal ReadRunJournal(QByteArrayView bytes, const QString& name = QString());

// Folds a journal into the report it stands beside: the journal's word over the JSON's, which may
// lag behind it. For each file the rows in the table, the last line whose outcome is known, and the
// rows that may have been in flight, in doubt. Takes time in proportion to the two together.
void FoldRunJournal(RunReport& report, const RunJournal& journal);

} // namespace quenlow
