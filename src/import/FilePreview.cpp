/*
 * Builds a preview of a file's head as the import would cut it, plus the hints and texts shown
 * with it. BuildFilePreview reads at most kPreviewHeadBytes, feeds those bytes to the same record
 * reader the run uses, and takes the first record as the width and, for a new table, the column
 * names. It then reads up to kPreviewRows records and marks each one with RowOf, and guesses a
 * separator, quoting and column types from the lines it read. PreviewSummary, PreviewMarkText and
 * PreviewTableText turn the finished FilePreview into words and an aligned table. An exception
 * while building gives a preview with only its path and problem set.
 */
#include "import/FilePreview.h"

#include "core/ErrorReport.h"
#include "import/FieldSplitter.h"
#include "import/SqlText.h"
#include "import/TableMaker.h"

#include <QFile>
#include <algorithm>

namespace quenlow {

namespace {

// The lines the separator hint looks at: enough to see a ragged width, few enough to stay within
// the header and the first rows of any file.
constexpr int kHintLines = 20;

// The separators the hint may suggest, in order of preference among cuts of equal width: ", "
// before "," because a file cut evenly by both reads better without the blank in every value.
const QStringList& HintCandidates() {
    static const QStringList candidates{QStringLiteral(", "), QStringLiteral(","), QStringLiteral(";"),
                                        QStringLiteral("\t"), QStringLiteral("|")};
    return candidates;
}

// The width every line is cut into by `separator`, or 0 when the lines differ (or are all empty);
// `oneField` is set when every line is a single field.
int EvenWidth(const QStringList& lines, const QString& separator, bool* oneField = nullptr) {
    // -1 means no line has been seen yet. Lines cut into 2, 2 and 3 fields clear `even` at the
    // third line, so 0 is returned. An empty list leaves width at -1 and also gives 0, with
    // `oneField` true. A line of 0 fields counts as one field for `oneField`.
    int width = -1;
    bool even = true;
    bool allOne = true;
    for (const QString& line : lines) {
        const int fields = int(SplitFields(line, separator).size());
        allOne = allOne && fields <= 1;
        if (width < 0)
            width = fields;
        else if (fields != width)
            even = false;
    }
    if (oneField)
        *oneField = allOne;
    return even && width > 0 ? width : 0;
}

// Reads at most kPreviewHeadBytes of the file; `whole` tells whether that was all of it.
QByteArray ReadHead(const QString& path, bool& whole, qint64& size) {
    // Unbuffered, because the head is read straight into its own buffer.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    // The size is the whole file's, taken before reading, and is kept even though only the head is
    // read.
    size = file.size();
    QByteArray head(kPreviewHeadBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    // One byte more than is kept tells a file of exactly the head's size from a longer one.
    while (got < head.size()) {
        // A read may return fewer bytes than asked for, so the loop repeats until the buffer is
        // full or the file ends.
        const qint64 n = file.read(head.data() + got, head.size() - got);
        if (n < 0)
            throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    // For a file of exactly 262144 bytes, got is 262144, so whole is true. For any longer file got
    // reaches 262145, whole is false and the extra byte is dropped.
    whole = got <= kPreviewHeadBytes;
    head.truncate(qMin(got, kPreviewHeadBytes));
    return head;
}

// Record fields are views into the reader's text, so they are copied into owned strings before
// they outlive the record.
QStringList Fields(const Record& record) {
    QStringList fields;
    fields.reserve(record.fields.size());
    for (QStringView field : record.fields)
        fields.append(field.toString());
    return fields;
}

// A count of 3 gives "Column 1" to "Column 3"; a count of 0 or less gives an empty list.
QStringList NumberedColumns(int count) {
    QStringList names;
    for (int k = 1; k <= count; ++k)
        names << QStringLiteral("Column %1").arg(k);
    return names;
}

// A forced mark wins over the record's own shape, which is measured against `width` (the row
// width, not necessarily the first line's).
PreviewRow RowOf(const Record& record, int width, PreviewMark forced = PreviewMark::None) {
    PreviewRow row;
    row.line = record.line;
    row.fieldCount = int(record.fields.size());
    // A copy, because FitRowViews changes the list in place and `record` is const.
    QList<QStringView> fields = record.fields;
    if (forced != PreviewMark::None) {
        row.mark = forced;
    } else {
        switch (ShapeOfRecord(record, width)) {
        case RecordShape::Empty:
            row.mark = PreviewMark::Empty;
            break;
        case RecordShape::OneField:
            row.mark = PreviewMark::OneField;
            break;
        case RecordShape::Cut:
            row.mark = PreviewMark::Cut;
            break;
        case RecordShape::Padded:
            row.mark = PreviewMark::Padded;
            break;
        case RecordShape::Fits:
            break;
        }
    }
    // A row that is sent is shown as the table stores it, through the statement's own rule for
    // double quotes; a skipped one as its line was cut.
    if (row.mark == PreviewMark::Empty || row.mark == PreviewMark::OneField ||
        row.mark == PreviewMark::FileSkipped) {
        for (QStringView field : std::as_const(fields))
            row.values.append(field.toString());
        return row;
    }
    // Fits the views to `width` before their values are made, so a cut or padded row shows what
    // the table would get.
    FitRowViews(fields, width);
    for (QStringView field : std::as_const(fields))
        row.values.append(StoredValue(field, record.keepsQuotes));
    return row;
}

// Control characters and line or paragraph separators become "?", so one value cannot break a
// terminal line. With maxColumn 30, a 40-character text keeps 27 characters plus "..." for 30 in
// all. A maxColumn of 3 or less leaves the length as it is.
QString Shortened(QString text, int maxColumn) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char('?');
    if (maxColumn > 3 && text.size() > maxColumn)
        text = text.left(maxColumn - 3) + QStringLiteral("...");
    return text;
}

// None gives an empty word, which leaves an unmarked row's mark cell blank in PreviewTableText.
QString MarkWord(PreviewMark mark) {
    switch (mark) {
    case PreviewMark::Empty:
        return QStringLiteral("skipped (empty)");
    case PreviewMark::OneField:
        return QStringLiteral("skipped (no separator)");
    case PreviewMark::Cut:
        return QStringLiteral("cut");
    case PreviewMark::Padded:
        return QStringLiteral("padded");
    case PreviewMark::OneLine:
        return QStringLiteral("not sent (one line)");
    case PreviewMark::FileSkipped:
        return QStringLiteral("not sent (file skipped)");
    case PreviewMark::None:
        break;
    }
    return {};
}

} // namespace

std::optional<SeparatorHint> SuggestSeparator(const QStringList& lines, const QString& separator) {
    // Empty lines are left out, and at most kHintLines non-empty lines are sampled.
    QStringList sample;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        sample.append(line);
        if (sample.size() == kHintLines)
            break;
    }
    if (sample.isEmpty())
        return std::nullopt;
    bool oneField = false;
    // An empty separator is never checked, so chosen stays 0 and the candidates are always tried.
    const int chosen = separator.isEmpty() ? 0 : EvenWidth(sample, separator, &oneField);
    // The chosen separator cuts the lines evenly into two fields or more: nothing to suggest.
    if (chosen >= 2 && !oneField)
        return std::nullopt;
    std::optional<SeparatorHint> best;
    // Only a strictly wider cut replaces the best so far. If ", " and "," both cut every line into
    // 3 fields, ", " stays, which keeps the candidates' order of preference. If ";" gives 4, it
    // beats both.
    for (const QString& candidate : HintCandidates()) {
        // The chosen separator was just found not to cut evenly, so it is not suggested back.
        if (candidate == separator)
            continue;
        const int width = EvenWidth(sample, candidate);
        if (width >= 2 && (!best || width > best->width))
            best = SeparatorHint{candidate, width};
    }
    return best;
}

QString SeparatorHintText(const SeparatorHint& hint) {
    // A tab is named in words because a tab between quotes would not be visible.
    if (hint.separator == QLatin1String("\t"))
        return QStringLiteral("This file looks separated by tabs.");
    return QStringLiteral("This file looks separated by \"%1\".").arg(hint.separator);
}

bool SuggestQuotedFields(const QStringList& lines, const QString& separator) {
    if (separator.isEmpty())
        return false;
    for (const QString& line : lines) {
        // Only field starts are visited: after each separator, or after a quoted field's closing
        // quote.
        qsizetype start = 0; // where the field being looked at begins
        while (start < line.size()) {
            // Only a field that opens with a quote is looked inside.
            if (line[start] == u'"') {
                // The closing quote: a quote not followed by another ("" stands for one ").
                qsizetype at = start + 1;
                while (at < line.size()) {
                    if (line[at] == u'"') {
                        // A doubled quote stands for one quote inside the field, so both are
                        // stepped over and the scan goes on.
                        if (at + 1 < line.size() && line[at + 1] == u'"') {
                            at += 2;
                            continue;
                        }
                        break;
                    }
                    ++at;
                }
                // at < size means a closing quote was found. For `"a,b",c` with ",", the closing
                // quote is at 4, the inside is `a,b`, and it holds the separator.
                if (at < line.size() && QStringView(line).mid(start + 1, at - start - 1).contains(separator))
                    return true;
                start = at; // a quote never closed on its line holds no separator that can be told
            }
            // After a closed quoted field without the separator, the search starts at its closing
            // quote. After an unclosed one, start is the line's end, so nothing more is found.
            const qsizetype next = line.indexOf(separator, start);
            if (next < 0)
                break;
            start = next + separator.size();
        }
    }
    return false;
}

QString QuotedHintText() {
    return QStringLiteral("Its fields in double quotes hold the separator: they look written as CSV.");
}

QString ColumnTypesGuessText(const FilePreview& preview) {
    // The row count is put in by replace: 12 rows read gives "12 row(s)".
    return QStringLiteral("The column types are a guess from the %n row(s) shown; the import chooses them "
                          "from the whole file.")
        .replace(QStringLiteral("%n"), QString::number(preview.rows.size()));
}

void ApplySeparator(ImportOptions& options, const QString& separator) {
    // Only ", " and "," have choices of their own; any other text, a tab included, is kept as
    // Other with the text itself.
    if (separator == QLatin1String(", ")) {
        options.separatorChoice = SeparatorChoice::CommaSpace;
    } else if (separator == QLatin1String(",")) {
        options.separatorChoice = SeparatorChoice::Comma;
    } else {
        options.separatorChoice = SeparatorChoice::Other;
        options.otherSeparator = separator;
    }
}

FilePreview BuildFilePreview(const QString& path, const PreviewRequest& request) {
    FilePreview preview;
    preview.path = path;
    const ImportOptions& options = request.options;
    // The same separator text is used to cut the records and as the one the hints compare against.
    const QString separator = options.separatorText();
    try {
        bool headWhole = false;
        const QByteArray head = ReadHead(path, headWhole, preview.fileSize);
        // The reader only sees the head's bytes, so a record at the cut may end early; `complete`
        // below tells those apart.
        std::unique_ptr<RecordReader> reader =
            MakeRecordReader(LineReader::fromBytes(head, path), separator, options);
        // A record that reaches the end of a head that is not the whole file may lack its end.
        const auto complete = [&](const Record& record) {
            // A record with a recorded line break ended inside the head. Without one, it counts
            // only when the head is the whole file.
            return headWhole || !record.rawBreak.isEmpty();
        };

        Record first;
        if (!reader->next(first))
            first = Record{};
        QStringList hintLines{first.text};
        // An incomplete first record means the first line did not fit in the head, so nothing
        // further can be cut.
        if (!complete(first)) {
            preview.linesRead = 0;
            preview.encoding = reader->encodingFound();
            preview.fileSkipped =
                QStringLiteral("The first line is longer than the %1 KB read for the preview.")
                    .arg(kPreviewHeadBytes / 1024);
            return preview;
        }
        // Every later row is measured against this width, or against the table's when appending to
        // one of known width.
        preview.width = int(first.fields.size());
        // When the first line is a row rather than names, it is shown as one and one fewer further
        // record is read.
        const bool firstIsRow = FirstLineIsRow(options);
        // Appending, the rows go into the chosen table's columns, and a file of another width is
        // skipped whole, as the import skips it.
        const bool appendingToKnownWidth =
            options.tableMode == TableMode::AppendExisting && request.tableWidth.has_value();
        preview.rowWidth = appendingToKnownWidth ? *request.tableWidth : preview.width;
        // An empty first line is not called a mismatch; its own skip reason covers it.
        const bool widthMismatch =
            appendingToKnownWidth && preview.width > 0 && preview.rowWidth != preview.width;

        // Typed names are used only when there are at least as many as the width. With a width of
        // 3 and 2 names typed, the columns are numbered instead.
        if (options.tableMode == TableMode::CreateNew && options.columnNaming == ColumnNaming::FirstLine)
            preview.headers = UniqueColumnNames(Fields(first));
        else if (options.tableMode == TableMode::CreateNew && options.columnNaming == ColumnNaming::AskUser &&
                 request.typedNames && request.typedNames->size() >= preview.width)
            preview.headers = UniqueColumnNames(request.typedNames->mid(0, preview.width));
        else if (appendingToKnownWidth && preview.width > 0)
            preview.headers = NumberedColumns(preview.rowWidth);
        else
            preview.headers = NumberedColumns(preview.width);

        // Only the first reason that holds is kept, in this order.
        if (preview.width == 0)
            preview.fileSkipped = QStringLiteral("The first line is empty: the import would skip this file.");
        else if (options.tableMode == TableMode::None)
            preview.fileSkipped = QStringLiteral("No table mode is chosen.");
        else if (options.tableMode == TableMode::CreateNew && options.columnNaming == ColumnNaming::None)
            preview.fileSkipped = QStringLiteral("No way of naming the columns is chosen.");
        else if (widthMismatch)
            preview.fileSkipped = QStringLiteral("The file has %1 columns, the table %2 has %3: the import "
                                                 "would skip this file.")
                                      .arg(preview.width)
                                      .arg(options.appendTable.value_or(QString()))
                                      .arg(*request.tableWidth);

        Record record;
        QList<Record> rest;
        bool ended = false;
        // With the first line as a row, 49 more records are read, so at most kPreviewRows rows are
        // shown in all.
        while (rest.size() < kPreviewRows - (firstIsRow ? 1 : 0)) {
            if (!reader->next(record)) {
                ended = true;
                break;
            }
            // A record cut off by the head's end is neither shown nor counted, and `ended` stays
            // false, so the file is not called whole.
            if (!complete(record))
                break;
            rest.append(record);
            // Up to 40 lines are kept for the hints, so that the 20 non-empty lines
            // SuggestSeparator samples can still be found past empty ones.
            if (hintLines.size() < kHintLines * 2)
                hintLines.append(record.text);
        }
        // Whole only when the head held the whole file and the reader ran out of records within
        // it.
        preview.wholeFile = headWhole && ended;
        preview.linesRead = first.line == 0 ? 0 : rest.isEmpty() ? first.line : rest.last().lastLine;
        preview.encoding = reader->encodingFound();
        preview.hint = SuggestSeparator(hintLines, separator);
        // The quoted hint is given only while the option that reads quoted fields is off.
        preview.quotedHint = !options.quotedFields && SuggestQuotedFields(hintLines, separator);

        // A first line with no fields shows no rows.
        if (preview.width > 0) {
            const PreviewMark forced = widthMismatch ? PreviewMark::FileSkipped : PreviewMark::None;
            // OneLine is given only when nothing else is forced, no other record was read and the
            // whole file was seen.
            if (firstIsRow)
                preview.rows.append(RowOf(first, preview.rowWidth,
                                          forced == PreviewMark::None && rest.isEmpty() && preview.wholeFile
                                              ? PreviewMark::OneLine
                                              : forced));
            for (const Record& r : std::as_const(rest))
                preview.rows.append(RowOf(r, preview.rowWidth, forced));
        }
        // The same rule the run chooses a new table's types by, over the rows read here.
        if (options.detectTypes && options.tableMode == TableMode::CreateNew && preview.width > 0 &&
            !widthMismatch) {
            ColumnTypeDetector detector;
            for (Record& r : rest) // fitted in place, now that the rows shown are made
                ObserveRecord(detector, r, preview.width);
            for (const ColumnType& type : detector.types(preview.width))
                preview.columnTypes << SqlTypeName(type, TypeDialect::SqlServer);
        }
    } catch (const std::exception& e) {
        // A fresh preview, so that nothing partly filled before the failure is returned.
        FilePreview failed;
        failed.path = path;
        failed.problem = DescriptionOf(e);
        return failed;
    }
    return preview;
}

// `width` comes from the caller. A padded line of 3 fields against a width of 5 reads "the other
// 2".
QString PreviewMarkText(const PreviewRow& row, int width) {
    switch (row.mark) {
    case PreviewMark::Empty:
        return QStringLiteral("Line %1 is skipped: it is empty.").arg(row.line);
    case PreviewMark::OneField:
        return QStringLiteral("Line %1 is skipped: it holds no separator.").arg(row.line);
    case PreviewMark::Cut:
        return QStringLiteral("Line %1 is cut: it has %2 fields, and those after the first %3 are dropped.")
            .arg(row.line)
            .arg(row.fieldCount)
            .arg(width);
    case PreviewMark::Padded:
        return QStringLiteral("Line %1 is padded: it has %2 fields, and empty values fill the other %3.")
            .arg(row.line)
            .arg(row.fieldCount)
            .arg(width - row.fieldCount);
    case PreviewMark::OneLine:
        return QStringLiteral("Line %1 is not sent: a file of one line sends no rows.").arg(row.line);
    case PreviewMark::FileSkipped:
        return QStringLiteral("Line %1 is not sent: the import would skip this file.").arg(row.line);
    case PreviewMark::None:
        break;
    }
    return {};
}

QString PreviewSummary(const FilePreview& preview) {
    // A problem stands alone, because nothing else was filled in.
    if (!preview.problem.isEmpty())
        return preview.problem;
    QStringList parts;
    if (preview.encoding)
        parts << TextEncodingName(*preview.encoding);
    parts << (preview.wholeFile ? QStringLiteral("%1 line(s) read for the preview, the whole file")
                                : QStringLiteral("%1 line(s) read for the preview"))
                 .arg(preview.linesRead);
    parts << QStringLiteral("%1 field(s) in the first line").arg(preview.width);
    // The parts are joined with ", " and closed with a full stop, and the types note and skip
    // reason are added after it.
    QString text = parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!preview.columnTypes.isEmpty())
        text += QLatin1Char(' ') + ColumnTypesGuessText(preview);
    if (!preview.fileSkipped.isEmpty())
        text += QLatin1Char(' ') + preview.fileSkipped;
    return text;
}

QString PreviewTableText(const FilePreview& preview, int maxColumn) {
    const int columns = int(preview.headers.size());
    QList<QStringList> cells;
    // The heading's last cell is empty, so the heading has a place in the mark column.
    QStringList heading{QStringLiteral("Line")};
    for (const QString& name : preview.headers)
        heading << Shortened(name, maxColumn);
    heading << QString();
    cells << heading;
    // A row of types, when there are any, sits under the names; its first cell is blank under
    // "Line".
    if (!preview.columnTypes.isEmpty()) {
        QStringList types{QString()};
        for (int k = 0; k < columns; ++k)
            types << Shortened(preview.columnTypes.value(k), maxColumn);
        types << QString();
        cells << types;
    }
    bool anyMark = false;
    for (const PreviewRow& row : preview.rows) {
        QStringList line{QString::number(row.line)};
        // value(k) gives an empty cell for a row with fewer values than headers.
        for (int k = 0; k < columns; ++k)
            line << Shortened(row.values.value(k), maxColumn);
        line << MarkWord(row.mark);
        anyMark = anyMark || row.mark != PreviewMark::None;
        cells << line;
    }
    // The mark column is counted only when some row is marked. Three headers and one marked row
    // give 5 columns: Line, three values and the mark.
    const int count = columns + (anyMark ? 2 : 1);
    // Each column is as wide as its widest cell, across the headings, types and rows.
    QList<qsizetype> widths(count, 0);
    for (const QStringList& line : std::as_const(cells))
        for (int k = 0; k < count; ++k)
            widths[k] = std::max(widths[k], line.value(k).size());
    QString text;
    const auto write = [&](const QStringList& line) {
        QString out;
        for (int k = 0; k < count; ++k) {
            const QString cell = line.value(k);
            if (k > 0)
                out += QStringLiteral("  ");
            // The line numbers stand right-aligned, the values left-aligned.
            out += k == 0 ? cell.rightJustified(widths[k]) : cell.leftJustified(widths[k]);
        }
        // Trailing spaces from left-justified cells are chopped, so no line ends in blanks.
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        text += out + QLatin1Char('\n');
    };
    // The names, and the types under them when there are any, above the rule.
    const qsizetype headingLines = preview.columnTypes.isEmpty() ? 1 : 2;
    for (qsizetype i = 0; i < headingLines; ++i)
        write(cells[i]);
    QStringList rule;
    // The rule's dashes fill each column's full width.
    for (int k = 0; k < count; ++k)
        rule << QString(widths[k], QLatin1Char('-'));
    write(rule);
    for (qsizetype i = headingLines; i < cells.size(); ++i)
        write(cells[i]);
    return text;
}

} // namespace quenlow
