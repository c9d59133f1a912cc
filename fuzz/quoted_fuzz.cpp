// Fuzz target over the reading of fields in double quotes: any bytes as a file, any separator, and
// small limits for the open quote. Whatever comes in, nothing crashes, and
//  - the records' bytes as read, in order, give the file back (the rejected-rows file can hold any
//    row as it was);
//  - every line belongs to exactly one record, the records' lines follow each other, and a quote
//    never closed rejects its first line alone;
//  - the fields are those of a plain character-by-character reading of the same rules over the
//    file's lines, written out here on its own.
//
// Input layout: one byte for the line reader's chunk size, one for the separator's length (0 to 4)
// and its bytes, one for the most lines a row may span after its first (0 to 15), one for the most
// bytes (0 to 255, or unlimited), then the file's bytes.

#include "FuzzCheck.h"
#include "import/FieldSplitter.h"
#include "import/RecordReader.h"
#include "import/TextReader.h"

#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

using namespace quenlow;

const char* const quenlow::fuzz::kTargetName = "quoted_fuzz";

using quenlow::fuzz::Check;
using quenlow::fuzz::Fail;
using quenlow::fuzz::Shown;

namespace {

struct Line {
    QString text;
    qsizetype rawSize = 0;
    QByteArray rawBreak;
};

struct Expected {
    qint64 line = 0;
    qint64 lastLine = 0;
    RecordProblem problem = RecordProblem::None;
    QStringList fields;
};

QString Described(const Expected& e) {
    return QStringLiteral("%1-%2 problem %3: ").arg(e.line).arg(e.lastLine).arg(int(e.problem)) +
           Shown(e.fields.join(QStringLiteral("|")));
}

// The rules read one character at a time over whole lines.
QList<Expected> Reference(const QList<Line>& lines, const QString& separator, qint64 maxLines, qint64 maxBytes) {
    QList<Expected> records;
    const qsizetype n = lines.size();
    for (qsizetype first = 0; first < n;) {
        Expected record;
        record.line = first + 1;
        QString text = lines[first].text;
        if (!text.contains(u'"')) {
            record.lastLine = record.line;
            record.fields = SplitFields(text, separator);
            records.append(record);
            ++first;
            continue;
        }
        qsizetype last = first;
        qint64 bytes = 0;
        bool unclosed = false;
        qsizetype pos = 0;
        const auto separatorAt = [&](qsizetype at) {
            return !separator.isEmpty() && QStringView(text).sliced(at).startsWith(separator);
        };
        for (;;) {
            QString value;
            if (pos < text.size() && text[pos] == u'"') {
                ++pos;
                for (;;) {
                    if (pos >= text.size()) {
                        if (last + 1 >= n || last - first >= maxLines) {
                            unclosed = true;
                            break;
                        }
                        bytes += lines[last + 1].rawSize + lines[last].rawBreak.size();
                        if (bytes > maxBytes) {
                            unclosed = true;
                            break;
                        }
                        text += lines[last].rawBreak.contains('\r') ? QStringLiteral("\r\n") : QStringLiteral("\n");
                        text += lines[last + 1].text;
                        ++last;
                        continue;
                    }
                    if (text[pos] == u'"') {
                        if (pos + 1 < text.size() && text[pos + 1] == u'"') {
                            value += u'"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    value += text[pos++];
                }
                if (unclosed)
                    break;
                QString tail;
                while (pos < text.size() && !separatorAt(pos))
                    tail += text[pos++];
                if (!tail.isEmpty())
                    record.problem = RecordProblem::MalformedQuote;
                value += tail;
            } else {
                while (pos < text.size() && !separatorAt(pos)) {
                    if (text[pos] != u'"')
                        value += text[pos];
                    ++pos;
                }
            }
            record.fields.append(value);
            if (pos >= text.size())
                break;
            pos += separator.size();
        }
        if (unclosed) {
            record.problem = RecordProblem::UnclosedQuote;
            record.fields.clear();
            record.lastLine = record.line;
            records.append(record);
            ++first;
            continue;
        }
        record.lastLine = last + 1;
        records.append(record);
        first = last + 1;
    }
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* p = reinterpret_cast<const char*>(data);
    const char* const end = p + size;
    if (size < 4)
        return 0;
    const unsigned char chunkByte = static_cast<unsigned char>(*p++);
    const qsizetype chunk = chunkByte >= 0xC0 ? LineReader::kDefaultChunkSize : chunkByte % 64 + 1;
    const unsigned char separatorByte = static_cast<unsigned char>(*p++);
    const qsizetype separatorSize = qMin<qsizetype>(separatorByte % 5, end - p);
    const QString separator = QString::fromLatin1(p, separatorSize);
    p += separatorSize;
    if (end - p < 2)
        return 0;
    const qint64 maxLines = static_cast<unsigned char>(*p++) % 16;
    const unsigned char bytesByte = static_cast<unsigned char>(*p++);
    const qint64 maxBytes = bytesByte == 0xFF ? QuotedRecordReader::kMaxSpannedBytes : bytesByte;
    const QByteArray file(p, end - p);

    QList<Line> lines;
    QByteArray mark;
    {
        LineReader reader = LineReader::fromBytes(file, QStringLiteral("fuzz input"), chunk);
        for (QString text; reader.next(text);) {
            lines.append({text, reader.rawLine().size(), reader.rawBreak().toByteArray()});
            mark = reader.byteOrderMark().toByteArray();
        }
    }
    const QList<Expected> expected = Reference(lines, separator, maxLines, maxBytes);

    QuotedRecordReader reader(LineReader::fromBytes(file, QStringLiteral("fuzz input"), chunk), separator, maxLines,
                              maxBytes);
    QByteArray again = mark;
    qsizetype k = 0;
    qint64 lastLine = 0;
    for (Record record; reader.next(record); ++k) {
        again += record.raw + record.rawBreak;
        Check(record.line == lastLine + 1, "a record does not start after the one before");
        Check(record.lastLine >= record.line, "a record ends before it starts");
        lastLine = record.lastLine;
        Check(k < expected.size(), "more records than the reference reading");
        Expected got{record.line, record.lastLine, record.problem, {}};
        for (QStringView field : record.fields)
            got.fields.append(field.toString());
        const Expected& want = expected[k];
        Check(got.line == want.line && got.lastLine == want.lastLine && got.problem == want.problem &&
                  got.fields == want.fields,
              "a record differs from the reference reading",
              Described(got) + QStringLiteral("\nexpected\n") + Described(want));
        // A copy waiting in a batch holds the same values.
        const Record copy = record;
        Check(copy.fields == record.fields, "a copy of a record differs");
    }
    Check(k == expected.size(), "fewer records than the reference reading");
    Check(again == file, "the records' bytes do not give the file back");
    Check(reader.linesRead() == lines.size(), "not every line was read");
    return 0;
}
