#include "import/RecordReader.h"

#include "import/FieldSplitter.h"

#include <cstring>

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

LineRecordReader::LineRecordReader(LineReader lines, QString separator)
    : m_lines(std::move(lines)), m_separator(std::move(separator)) {}

bool LineRecordReader::next(Record& record) {
    if (!m_lines.next(record.text))
        return false;
    ++m_linesRead;
    record.line = m_linesRead;
    record.lastLine = m_linesRead;
    SplitFieldViews(record.text, m_separator, record.fields);
    const QByteArrayView raw = m_lines.rawLine();
    record.raw.resize(raw.size());
    if (!raw.isEmpty())
        std::memcpy(record.raw.data(), raw.data(), size_t(raw.size()));
    const QByteArrayView lineBreak = m_lines.rawBreak();
    if (record.rawBreak != lineBreak)
        record.rawBreak = lineBreak.toByteArray();
    return true;
}

std::unique_ptr<RecordReader> MakeRecordReader(LineReader lines, const QString& separator,
                                               const ImportOptions& options) {
    Q_UNUSED(options);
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
