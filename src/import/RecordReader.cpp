#include "import/RecordReader.h"

#include "import/FieldSplitter.h"

#include <cstring>
#include <limits>

namespace quenlow {

namespace {

// Points each of `to`'s fields at the same place in `to`'s strings as `from`'s fields are in its.
void Rebase(const Record& from, Record& to) {
    const QChar* textBegin = from.text.constData();
    const QChar* textEnd = textBegin + from.text.size();
    const QChar* valuesBegin = from.values.constData();
    to.fields.resize(from.fields.size());
    for (qsizetype k = 0; k < from.fields.size(); ++k) {
        const QStringView field = from.fields[k];
        const QChar* at = field.data();
        if (field.isEmpty() || at == nullptr)
            to.fields[k] = QStringView();
        else if (at >= textBegin && at <= textEnd)
            to.fields[k] = QStringView(to.text.constData() + (at - textBegin), field.size());
        else
            to.fields[k] = QStringView(to.values.constData() + (at - valuesBegin), field.size());
    }
}

} // namespace

Record& Record::operator=(const Record& other) {
    if (this == &other)
        return *this;
    line = other.line;
    lastLine = other.lastLine;
    // Deep copies: the views must not point into a buffer the reader goes on to reuse.
    text = QString(other.text.constData(), other.text.size());
    values = QString(other.values.constData(), other.values.size());
    raw = QByteArray(other.raw.constData(), other.raw.size());
    rawBreak = other.rawBreak;
    problem = other.problem;
    keepsQuotes = other.keepsQuotes;
    Rebase(other, *this);
    return *this;
}

void Record::keepBytes() {
    // Bytes that are not the record's own are the reader's (or shared with a copy): copied once.
    if (!raw.isDetached())
        raw = QByteArray(raw.constData(), raw.size());
}

bool LineRecordReader::next(Record& record) {
    if (!m_lines.next(record.text))
        return false;
    ++m_linesRead;
    record.line = m_linesRead;
    record.lastLine = m_linesRead;
    SplitFieldViews(record.text, m_separator, record.fields);
    // The reader's own bytes, not a copy: a line is as long as the file makes it, and the run
    // needs its bytes only for the call that sends (or refuses) its row.
    const QByteArrayView raw = m_lines.rawLine();
    record.raw = QByteArray::fromRawData(raw.data(), raw.size());
    const QByteArrayView lineBreak = m_lines.rawBreak();
    if (record.rawBreak != lineBreak)
        record.rawBreak = lineBreak.toByteArray();
    return true;
}

std::unique_ptr<RecordReader> MakeRecordReader(LineReader lines, const QString& separator,
                                               const ImportOptions& options) {
    if (options.quotedFields)
        return std::make_unique<QuotedRecordReader>(std::move(lines), separator);
    return std::make_unique<LineRecordReader>(std::move(lines), separator);
}

RecordShape ShapeOfRecord(const Record& record, int width) {
    if (record.text.isEmpty())
        return RecordShape::Empty;
    if (!IsDataRow(record.text, record.fields.size()))
        return RecordShape::OneField;
    if (record.fields.size() > width)
        return RecordShape::Cut;
    if (record.fields.size() < width)
        return RecordShape::Padded;
    return RecordShape::Fits;
}

} // namespace quenlow

namespace quenlow {

namespace {

void CopyBytes(QByteArrayView from, QByteArray& to) {
    // Bytes another reader lent the record are let go of, never copied from: they may be gone.
    if (!to.isDetached())
        to = QByteArray();
    to.resize(from.size());
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), size_t(from.size()));
}

} // namespace

QuotedRecordReader::QuotedRecordReader(LineReader lines, QString separator, qint64 maxLines, qint64 maxBytes)
    : LinesRecordReader(std::move(lines), std::move(separator)), m_maxLines(maxLines), m_maxBytes(maxBytes) {}

bool QuotedRecordReader::readLine(QString& text, QByteArray& raw, QByteArray& rawBreak) {
    if (!m_ahead.empty()) {
        Line& line = m_ahead.front();
        text.swap(line.text);
        raw.swap(line.raw);
        rawBreak.swap(line.rawBreak);
        m_ahead.pop_front();
        return true;
    }
    if (!m_lines.next(text))
        return false;
    CopyBytes(m_lines.rawLine(), raw);
    CopyBytes(m_lines.rawBreak(), rawBreak);
    return true;
}

bool QuotedRecordReader::next(Record& record) {
    if (!readLine(record.text, record.raw, record.rawBreak))
        return false;
    const qint64 first = m_linesRead + 1;
    record.line = first;
    record.lastLine = first;
    record.problem = RecordProblem::None;
    record.values.resize(0);
    // Most lines hold no quote at all: they are cut as the line reader cuts them.
    if (!record.text.contains(u'"')) {
        record.keepsQuotes = false;
        SplitFieldViews(record.text, m_separator, record.fields);
        m_linesRead = first;
        return true;
    }
    record.keepsQuotes = true;
    const qsizetype firstText = record.text.size();
    const qsizetype firstRaw = record.raw.size();
    const QByteArray firstBreak = record.rawBreak;
    m_spannedCount = 0;
    m_spannedBytes = 0;
    if (cut(record)) {
        record.lastLine = first + m_spannedCount;
        m_linesRead = record.lastLine;
        return true;
    }
    // The row is its first line alone, with nothing to send; the lines after it are read again.
    record.text.truncate(firstText);
    record.raw.truncate(firstRaw);
    record.rawBreak = firstBreak;
    record.fields.resize(0);
    record.values.resize(0);
    record.problem = RecordProblem::UnclosedQuote;
    record.keepsQuotes = false;
    for (qsizetype k = m_spannedCount - 1; k >= 0; --k)
        m_ahead.push_front(std::move(m_spanned[std::size_t(k)]));
    m_spannedCount = 0;
    m_linesRead = first;
    return true;
}

bool QuotedRecordReader::extend(Record& record) {
    if (m_spannedCount >= m_maxLines)
        return false;
    if (std::size_t(m_spannedCount) == m_spanned.size())
        m_spanned.emplace_back();
    Line& line = m_spanned[std::size_t(m_spannedCount)];
    if (!readLine(line.text, line.raw, line.rawBreak))
        return false;
    ++m_spannedCount;
    m_spannedBytes += line.raw.size() + record.rawBreak.size();
    if (m_spannedBytes > m_maxBytes)
        return false;
    // The break inside the value is the file's own: CR LF or LF.
    record.text.append(record.rawBreak.contains('\r') ? QStringView(u"\r\n") : QStringView(u"\n"));
    record.text.append(line.text);
    record.raw.append(record.rawBreak);
    record.raw.append(line.raw);
    record.rawBreak = line.rawBreak;
    return true;
}

bool QuotedRecordReader::cut(Record& record) {
    QString& text = record.text;
    QString& values = record.values;
    const QStringView separator(m_separator);
    const qsizetype separatorSize = separator.size();
    const QChar separatorFirst = separatorSize > 0 ? separator[0] : QChar();
    // One character, the usual case, is looked for as a character: the fastest search there is.
    const auto findSeparator = [&](qsizetype from) -> qsizetype {
        if (separatorSize == 1)
            return QStringView(text).indexOf(separatorFirst, from);
        return separatorSize == 0 ? -1 : QStringView(text).indexOf(separator, from);
    };
    const auto separatorAt = [&](qsizetype at) {
        return separatorSize > 0 && text.size() - at >= separatorSize && text[at] == separatorFirst &&
               (separatorSize == 1 || QStringView(text).sliced(at, separatorSize) == separator);
    };
    std::size_t count = 0;
    const auto add = [&](bool inValues, qsizetype from, qsizetype size) {
        if (count == m_spans.size())
            m_spans.resize(qMax<std::size_t>(16, 2 * count));
        m_spans[count++] = Span{inValues, from, size};
    };
    // Where the next double quote at or after `pos` is, found once for the unquoted fields before
    // it; kNoQuote when the rest of the text holds none, anything below `pos` when not known.
    constexpr qsizetype kNoQuote = std::numeric_limits<qsizetype>::max();
    qsizetype nextQuote = -1;
    qsizetype pos = 0;
    for (;;) {
        if (pos < text.size() && text[pos] == u'"') {
            nextQuote = -1;
            // Most quoted values hold no quote of their own and end at their separator: the value
            // is then seen where it stands, without a copy.
            const qsizetype close = text.indexOf(u'"', pos + 1);
            if (close > 0 && (close + 1 == text.size() || text[close + 1] != u'"')) {
                const qsizetype after = close + 1;
                const bool atEnd = after == text.size();
                if (atEnd || separatorAt(after)) {
                    add(false, pos + 1, close - pos - 1);
                    if (atEnd)
                        break;
                    pos = after + separatorSize;
                    continue;
                }
            }
            const qsizetype valueFrom = values.size();
            qsizetype from = pos + 1;
            for (;;) {
                const qsizetype quote = text.indexOf(u'"', from);
                if (quote < 0) {
                    values.append(QStringView(text).sliced(from));
                    from = text.size();
                    // The quote goes on over the break into the next line.
                    if (!extend(record))
                        return false;
                    continue;
                }
                values.append(QStringView(text).sliced(from, quote - from));
                if (quote + 1 < text.size() && text[quote + 1] == u'"') {
                    values.append(u'"');
                    from = quote + 2;
                    continue;
                }
                pos = quote + 1;
                break;
            }
            const qsizetype at = findSeparator(pos);
            const qsizetype end = at < 0 ? text.size() : at;
            if (end > pos) {
                // What spreadsheets do with text after a closing quote: it stays, after the value.
                record.problem = RecordProblem::MalformedQuote;
                values.append(QStringView(text).sliced(pos, end - pos));
            }
            add(true, valueFrom, values.size() - valueFrom);
            if (at < 0)
                break;
            pos = at + separatorSize;
        } else {
            const qsizetype at = findSeparator(pos);
            const qsizetype end = at < 0 ? text.size() : at;
            const QStringView field = QStringView(text).sliced(pos, end - pos);
            if (nextQuote < pos) {
                nextQuote = text.indexOf(u'"', pos);
                if (nextQuote < 0)
                    nextQuote = kNoQuote;
            }
            if (nextQuote < end) {
                qsizetype quote = nextQuote - pos;
                // The rule that removes double quotes from values, applied here, since the record's
                // quoted values keep theirs.
                const qsizetype valueFrom = values.size();
                qsizetype from = 0;
                for (; quote >= 0; quote = field.indexOf(u'"', from)) {
                    values.append(field.sliced(from, quote - from));
                    from = quote + 1;
                }
                values.append(field.sliced(from));
                add(true, valueFrom, values.size() - valueFrom);
            } else {
                add(false, pos, end - pos);
            }
            if (at < 0)
                break;
            pos = at + separatorSize;
        }
    }
    record.fields.resize(qsizetype(count));
    for (std::size_t k = 0; k < count; ++k) {
        const Span& span = m_spans[k];
        const QChar* base = span.inValues ? values.constData() : text.constData();
        record.fields[qsizetype(k)] = QStringView(base + span.from, span.size);
    }
    return true;
}

} // namespace quenlow
