#pragma once

#include "import/ImportOptions.h"
#include "import/TextReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <deque>
#include <memory>
#include <vector>

namespace quenlow {

// What a reader found wrong with a record's quoting. Only a reader that knows quoted fields finds
// any.
enum class RecordProblem {
    None,
    // Text stood between a closing quote and the next separator; it was kept after the value.
    MalformedQuote,
    // A quoted field reached the end of the file, or grew past the reader's limit, unclosed: the
    // record is no row, and reading goes on at the line after its first line.
    UnclosedQuote,
};

// One row of a file as read: where it starts, its fields, and its bytes as the file holds them.
// The views in `fields` point into the record's own `text` or `values`. Its `raw` bytes may be the
// reader's own, valid until the reader's next call (a long line is then held once, in the reader's
// buffer, not again beside it): a record that must outlive that call is copied, or keeps its bytes
// with keepBytes(). A copy owns everything it holds, so it can wait in a batch while later records
// are read.
struct Record {
    qint64 line = 0;     // the file's line the record starts on, counted from 1
    qint64 lastLine = 0; // the line it ends on (the same for a record of one line)
    // The record's characters as read, without its final break: the empty-line and one-field
    // rules look at it.
    QString text;
    // The values, cut as the reader cuts: views into `text`, or into `values` where the reader had
    // to change the characters (quotes taken away).
    QList<QStringView> fields;
    QString values;
    // The record's bytes exactly as the file holds them, the breaks between its lines included,
    // and its own final break ("\r\n", "\n", their UTF-16 units, or nothing at the file's end).
    QByteArray raw;
    QByteArray rawBreak;
    RecordProblem problem = RecordProblem::None;
    // The quoted fields' values are the characters between the quotes, which the statement must
    // send as they are: the rule that removes double quotes from values is not theirs.
    bool keepsQuotes = false;

    Record() = default;
    Record(const Record& other) { *this = other; }
    // Copies the strings and points the copy's fields at its own strings.
    Record& operator=(const Record& other);
    Record(Record&&) noexcept = default;
    Record& operator=(Record&&) noexcept = default;

    // Makes `raw` the record's own bytes, for a record kept while the reader reads on.
    void keepBytes();
};

// Where an import's rows come from. The run asks for the next record and does not know how the
// reader finds it.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // The next record into `record` (its storage reused); false once the file has no more. Throws
    // quenlow::Error when the file cannot be read.
    virtual bool next(Record& record) = 0;
    // Lines of the file read so far, whatever records they made.
    virtual qint64 linesRead() const = 0;
    // Bytes of the file consumed so far and its size, for the progress display.
    virtual qint64 position() const = 0;
    virtual qint64 size() const = 0;
    // The byte-order mark the file starts with, or nothing; known once next() has been called.
    virtual QByteArrayView byteOrderMark() const = 0;
    virtual TextEncoding encodingFound() const = 0;
};

// A reader of records over a file's lines, cut at a separator: what the file and its reading say
// of themselves comes from the lines, whichever way they are made records.
class LinesRecordReader : public RecordReader {
public:
    qint64 linesRead() const override { return m_linesRead; }
    qint64 position() const override { return m_lines.position(); }
    qint64 size() const override { return m_lines.size(); }
    QByteArrayView byteOrderMark() const override { return m_lines.byteOrderMark(); }
    TextEncoding encodingFound() const override { return m_lines.encodingFound(); }

protected:
    LinesRecordReader(LineReader lines, QString separator)
        : m_lines(std::move(lines)), m_separator(std::move(separator)) {}

    LineReader m_lines;
    QString m_separator;
    qint64 m_linesRead = 0;
};

// The product's rows: every line is one record, cut at every occurrence of the separator, with no
// knowledge of quotes.
class LineRecordReader : public LinesRecordReader {
public:
    LineRecordReader(LineReader lines, QString separator)
        : LinesRecordReader(std::move(lines), std::move(separator)) {}

    bool next(Record& record) override;
};

// Rows as spreadsheets and most programs write them: a field that begins with a double quote runs
// to its closing quote, "" inside it stands for one ", and the separator and line breaks inside it
// belong to the value, so a row may span several lines. The value is what stands between the quotes
// (the record keeps its quotes: see Record::keepsQuotes); an unquoted field is cut as the line
// reader cuts it, its double quotes taken away here as the statement would take them away. Text
// between a closing quote and the next separator is kept after the value, and the record is marked
// MalformedQuote.
//
// A quote that is never closed must not swallow the rest of the file: when a row would run past the
// end of the file, or past `maxLines` lines or `maxBytes` bytes of the file after its first line,
// the row is given as its first line alone, marked UnclosedQuote and with no fields, and reading
// goes on at the line after that first line (the lines looked at are read again from memory).
class QuotedRecordReader : public LinesRecordReader {
public:
    static constexpr qint64 kMaxSpannedLines = 10000;
    static constexpr qint64 kMaxSpannedBytes = 1024 * 1024;

    QuotedRecordReader(LineReader lines, QString separator, qint64 maxLines = kMaxSpannedLines,
                       qint64 maxBytes = kMaxSpannedBytes);

    bool next(Record& record) override;

private:
    struct Line {
        QString text;
        QByteArray raw;
        QByteArray rawBreak;
    };
    // Where a field's value stands: in the record's text, or in its values.
    struct Span {
        bool inValues;
        qsizetype from;
        qsizetype size;
    };

    // The next line of the file, from the lines read ahead first.
    bool readLine(QString& text, QByteArray& raw, QByteArray& rawBreak);
    // Adds the file's next line to the record, after the break that ended its last one; false at
    // the end of the file or past the limits.
    bool extend(Record& record);
    // Cuts the record that starts with the line in `record`; false when a quote is never closed.
    bool cut(Record& record);

    qint64 m_maxLines;
    qint64 m_maxBytes;
    std::deque<Line> m_ahead;   // lines read for a row that turned out unclosed, to be read again
    std::vector<Line> m_spanned; // the lines after a row's first, reused from row to row
    qsizetype m_spannedCount = 0;
    qint64 m_spannedBytes = 0;
    std::vector<Span> m_spans;
};

// The reader a file's rows are read with under the options: the one place the choice is made, so
// the import and the preview of a file can never cut it differently. The separator is given on its
// own because a run keeps the one it started with, whatever the window shows later.
std::unique_ptr<RecordReader> MakeRecordReader(LineReader lines, const QString& separator,
                                               const ImportOptions& options);

// What the import does with a record after the first line, against the width of the first line.
enum class RecordShape {
    Empty,    // skipped: the line is empty
    OneField, // skipped: the line holds no separator
    Fits,     // sent as it is
    Cut,      // sent without its fields beyond the width
    Padded,   // sent with empty values up to the width
};
RecordShape ShapeOfRecord(const Record& record, int width);

// Whether the first line of a file is sent as a row: only when appending, and not told to skip
// it. A new table always takes its column names, or only its width, from the first line.
inline bool FirstLineIsRow(const ImportOptions& options) {
    return options.tableMode == TableMode::AppendExisting && !options.skipFirstLine;
}

} // namespace quenlow
