#pragma once

#include "import/ImportOptions.h"
#include "import/RecordReader.h"
#include "import/TextReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quenlow {

// The head of a file as the import would cut it, before anything is sent: what the main window
// shows under the file list and `quenlow-import --preview` prints. It reads the file with the same
// reader choice and the same row rules as the run (RecordReader.h), so the two cannot disagree.

// At most this much of a file is read for its preview, however large the file.
inline constexpr qint64 kPreviewHeadBytes = 256 * 1024;
// The rows shown after the column names.
inline constexpr int kPreviewRows = 50;

// What the import would do with a line shown.
enum class PreviewMark {
    None,        // sent as it is
    Empty,       // skipped: the line is empty
    OneField,    // skipped: no separator in the line
    Cut,         // its fields beyond the table's width are dropped
    Padded,      // empty values are added up to the table's width
    OneLine,     // the only line of a file whose first line is a row: a file of one line sends none
    FileSkipped, // not sent: the import would skip the whole file (a table of another width)
};

struct PreviewRow {
    qint64 line = 0; // the file's line, counted from 1
    // As the table would store them, in its width (double quotes removed as the statement removes
    // them); the line's own fields, as cut, when the line or its file is skipped.
    QStringList values;
    int fieldCount = 0; // the fields the line was cut into
    PreviewMark mark = PreviewMark::None;
};

// A separator that cuts the file's first lines into one width of two fields or more, where the
// chosen one does not.
struct SeparatorHint {
    QString separator;
    int width = 0;
};

// What the preview is asked for beyond the options.
struct PreviewRequest {
    ImportOptions options;
    // Appending: the chosen table's column count, when it is known.
    std::optional<int> tableWidth;
    // A new table whose column names are typed: the names given so far, if any.
    std::optional<QStringList> typedNames;

    bool operator==(const PreviewRequest&) const = default;
};

struct FilePreview {
    QString path;
    // The file could not be opened or read; nothing else is set.
    QString problem;
    // The new table's column names, or "Column 1", ... up to the width (the chosen table's when
    // appending to one whose width is known).
    QStringList headers;
    QList<PreviewRow> rows; // the first rows after the column names, at most kPreviewRows
    int width = 0;          // fields in the first line
    std::optional<TextEncoding> encoding;
    qint64 linesRead = 0;
    qint64 fileSize = 0;
    bool wholeFile = false; // every line of the file was read
    // Why the import would skip the whole file, when it would.
    QString fileSkipped;
    std::optional<SeparatorHint> hint;
    // Fields in double quotes hold the separator while the option that reads them is off.
    bool quotedHint = false;
    // With types detected for a new table: each column's type as a SQL Server would get it, a
    // guess from the rows read (the import chooses from the whole file).
    QStringList columnTypes;
    // The width the rows are fitted to and their cut and pad marks measured against: the chosen
    // table's when appending to one whose width is known, else the first line's.
    int rowWidth = 0;
};

// Reads the head of the file at `path` (at most kPreviewHeadBytes) and cuts it as the import would.
// Never throws: a file that cannot be read gives a preview with only `problem` set.
FilePreview BuildFilePreview(const QString& path, const PreviewRequest& request);

// The separator the first lines suggest when `separator` cuts them into one field each or into
// different widths: the one of ", ", ",", ";", tab and "|" that cuts every non-empty line of them
// into the same number of fields, two or more; the widest such cut, and among equal ones the
// first in that order. Nothing when the chosen separator already cuts them evenly or none fits.
std::optional<SeparatorHint> SuggestSeparator(const QStringList& lines, const QString& separator);

// `This file looks separated by ";".` (a tab named as such).
QString SeparatorHintText(const SeparatorHint& hint);

// Whether one of the lines has a field that begins with a double quote and holds `separator`
// before its closing quote: a file written with quoted fields, read as if it had none.
bool SuggestQuotedFields(const QStringList& lines, const QString& separator);
// The hint's words for the line under the preview.
QString QuotedHintText();
// The words under the preview that say the column types are a guess from its rows.
QString ColumnTypesGuessText(const FilePreview& preview);
// The separator option that selects the hint's separator.
void ApplySeparator(ImportOptions& options, const QString& separator);

// The tooltip of a marked row; empty for a row sent as it is.
QString PreviewMarkText(const PreviewRow& row, int width);
// The line under the preview: the encoding found, the lines read and the fields of the first line,
// then why the file would be skipped, if it would. Not the hint.
QString PreviewSummary(const FilePreview& preview);

// The preview as an aligned text table for a terminal: the line numbers, the columns under their
// names, and the marks in a last column. Values longer than `maxColumn` characters are shortened,
// control characters are shown as "?".
QString PreviewTableText(const FilePreview& preview, int maxColumn = 30);

} // namespace quenlow
