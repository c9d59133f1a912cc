#pragma once

#include "import/RunReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;

namespace quenlow {

// The journal of a running import: the record of the run that survives the program. Beside the
// report's JSON, which is brought up to date only now and then, it receives a few bytes for each
// line whose outcome becomes known, before the next statement goes out.
//
// The format is text, one record a line: a first line "V <version>", then records of a kind letter,
// a space and the record's fields separated by spaces. Numbers are decimal; texts are
// percent-encoded, so they hold no space or line break. Journals of version 1 have no version line
// and no column types; they read as they always did.
namespace JournalRecord {
inline constexpr char kVersion = 'V';     // V <version>: the first line
inline constexpr char kFile = 'F';        // F <place in the list> <path>: the file's import begins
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

inline constexpr int kRunJournalVersion = 2;

// Line numbers beyond this are not read back: the report's JSON holds numbers as doubles, which
// keep integers exactly only up to 2^53.
inline constexpr qint64 kJournalMaxLine = qint64(1) << 53;

// The journal beside a report: "<report>.journal" for "<report>.json".
QString RunJournalPath(const QString& reportPath);

// Writes a journal, straight through to its file. The file is held locked while the writer lives,
// so that another program's start does not take it for the record of a run that ended unfinished;
// the lock goes with the process. Every call returns false once the journal cannot be written,
// and failure() then says why; nothing more is written after that.
class RunJournalWriter {
public:
    RunJournalWriter();
    ~RunJournalWriter();
    RunJournalWriter(const RunJournalWriter&) = delete;
    RunJournalWriter& operator=(const RunJournalWriter&) = delete;

    // Makes the file at `path` (empty, then the version line).
    bool open(const QString& path);
    QString failure() const { return m_failure; }
    QString fileName() const;

    bool fileStarted(int index, const QString& path);
    // A record of one line number: kSent, kRefused, kDone or kInDoubt.
    bool line(char kind, qint64 line);
    bool rowsGoingOut(const QList<qint64>& lines);
    bool tableMade(const QString& table);
    bool columnTypes(const QStringList& types);
    bool ledgerLoad(const QString& loadId);
    bool fileEnded(qint64 rowsSent, qint64 lastLineDone, qint64 lines);

    // From true to false the records wait in memory, and go to the file in one write at false.
    bool gather(bool gather);

    // The run is over and its report says it all: the journal goes.
    void remove();

private:
    bool write(const QByteArray& text);

    std::unique_ptr<QFile> m_file;
    QString m_failure;
    bool m_gathering = false;
    QByteArray m_gathered;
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
