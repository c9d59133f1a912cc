#include "import/RunJournal.h"

#include "core/ErrorReport.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <sys/file.h>

namespace quenlow {

using namespace JournalRecord;

QString RunJournalPath(const QString& reportPath) {
    QString path = reportPath;
    if (path.endsWith(QLatin1String(".json")))
        path.chop(5);
    return path + QStringLiteral(".journal");
}

// ---- Writing

namespace {

QByteArray Record(char kind) {
    QByteArray text;
    text.reserve(24);
    text += kind;
    return text;
}

void AddNumber(QByteArray& text, qint64 number) {
    text += ' ';
    text += QByteArray::number(number);
}

void AddText(QByteArray& text, const QString& value) {
    text += ' ';
    text += value.toUtf8().toPercentEncoding();
}

} // namespace

RunJournalWriter::RunJournalWriter() = default;

RunJournalWriter::~RunJournalWriter() = default;

bool RunJournalWriter::open(const QString& path) {
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_failure = QStringLiteral("The journal %1 cannot be written: %2").arg(path, m_file->errorString());
        m_file.reset();
        return false;
    }
    ::flock(m_file->handle(), LOCK_EX | LOCK_NB);
    QByteArray version = Record(kVersion);
    AddNumber(version, kRunJournalVersion);
    return write(version);
}

QString RunJournalWriter::fileName() const {
    return m_file ? m_file->fileName() : QString();
}

bool RunJournalWriter::write(const QByteArray& text) {
    if (!m_file)
        return false;
    if (m_gathering) {
        m_gathered += text;
        m_gathered += '\n';
        return true;
    }
    // One write for the record and its break: a program that ends under it leaves the record whole
    // or cut short at the end, never a record within another.
    QByteArray line;
    line.reserve(text.size() + 1);
    line += text;
    line += '\n';
    if (m_file->write(line) != line.size()) {
        m_failure = QStringLiteral("The journal %1 cannot be written: %2")
                        .arg(m_file->fileName(), m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool RunJournalWriter::gather(bool gather) {
    m_gathering = gather;
    if (gather || m_gathered.isEmpty() || !m_file)
        return m_file != nullptr;
    // One write for a statement's rows, still before the next statement goes out.
    const bool written = m_file->write(m_gathered) == m_gathered.size();
    m_gathered.resize(0);
    if (!written) {
        m_failure = QStringLiteral("The journal %1 cannot be written: %2")
                        .arg(m_file->fileName(), m_file->errorString());
        m_file.reset();
    }
    return written;
}

bool RunJournalWriter::fileStarted(int index, const QString& path) {
    QByteArray text = Record(kFile);
    AddNumber(text, index);
    AddText(text, path);
    return write(text);
}

bool RunJournalWriter::line(char kind, qint64 line) {
    // A record for every row: written on the stack, the break included, and handed to the file in
    // one call, as write() does, without building strings for it.
    char text[32];
    text[0] = kind;
    text[1] = ' ';
    char* const end = std::to_chars(text + 2, text + sizeof text - 1, line).ptr;
    *end = '\n';
    const qint64 size = end + 1 - text;
    if (!m_file || m_gathering)
        return write(QByteArray(text, size - 1));
    if (m_file->write(text, size) != size) {
        m_failure = QStringLiteral("The journal %1 cannot be written: %2")
                        .arg(m_file->fileName(), m_file->errorString());
        m_file.reset();
        return false;
    }
    return true;
}

bool RunJournalWriter::rowsGoingOut(const QList<qint64>& lines) {
    if (lines.isEmpty())
        return m_file != nullptr;
    QByteArray text = Record(kGoingOut);
    text.reserve(lines.size() * 8);
    for (const qint64 line : lines)
        AddNumber(text, line);
    return write(text);
}

bool RunJournalWriter::tableMade(const QString& table) {
    QByteArray text = Record(kTableMade);
    AddNumber(text, 1);
    AddText(text, table);
    return write(text);
}

bool RunJournalWriter::columnTypes(const QStringList& types) {
    if (types.isEmpty())
        return m_file != nullptr;
    QByteArray text = Record(kColumnTypes);
    for (const QString& type : types)
        AddText(text, type);
    return write(text);
}

bool RunJournalWriter::ledgerLoad(const QString& loadId) {
    QByteArray text = Record(kLedgerLoad);
    AddText(text, loadId);
    return write(text);
}

bool RunJournalWriter::fileEnded(qint64 rowsSent, qint64 lastLineDone, qint64 lines) {
    QByteArray text = Record(kFileEnd);
    AddNumber(text, rowsSent);
    AddNumber(text, lastLineDone);
    AddNumber(text, lines);
    return write(text);
}

void RunJournalWriter::remove() {
    if (!m_file)
        return;
    m_file->remove();
    m_file.reset();
}

// ---- Reading

namespace {

// One record of the journal, its fields taken in turn without copies.
class JournalLine {
public:
    JournalLine(QByteArrayView record, const QString& name, qint64 number)
        : m_record(record), m_name(name), m_number(number) {}

    [[noreturn]] void fail(const QString& why) const {
        throw Error(QStringLiteral("The journal %1 cannot be read: its line %2 %3.")
                        .arg(m_name)
                        .arg(m_number)
                        .arg(why));
    }

    bool atEnd() const { return m_at > m_record.size(); }

    QByteArrayView field(const char* what) {
        if (atEnd())
            fail(QStringLiteral("lacks %1").arg(QLatin1String(what)));
        const char* begin = m_record.data() + m_at;
        const qsizetype left = m_record.size() - m_at;
        const void* space = left > 0 ? std::memchr(begin, ' ', size_t(left)) : nullptr;
        const qsizetype size = space ? static_cast<const char*>(space) - begin : left;
        m_at += size + 1;
        return {begin, size};
    }

    qint64 number(const char* what, qint64 least, qint64 most) {
        const QByteArrayView text = field(what);
        if (text.isEmpty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            fail(QStringLiteral("holds %1 that is not a number").arg(QLatin1String(what)));
        qint64 value = 0;
        for (const char c : text)
            value = value * 10 + (c - '0');
        if (value < least || value > most)
            fail(QStringLiteral("holds %1 %2, out of range").arg(QLatin1String(what)).arg(value));
        return value;
    }

    qint64 line() { return number("a line number", 1, kJournalMaxLine); }

    QString text(const char* what) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(field(what).toByteArray()));
    }

    void end() {
        if (!atEnd())
            fail(QStringLiteral("holds more than its kind of record does"));
    }

private:
    QByteArrayView m_record;
    const QString& m_name;
    qint64 m_number;
    qsizetype m_at = 2; // after the kind and its space
};

} // namespace

RunJournal ReadRunJournal(QByteArrayView bytes, const QString& name) {
    RunJournal journal;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    qint64 number = 0;
    while (at < end) {
        const void* found = std::memchr(at, '\n', size_t(end - at));
        // A record without its break was cut short by the end of the program.
        if (!found)
            break;
        const char* eol = static_cast<const char*>(found);
        const QByteArrayView record(at, eol - at);
        at = eol + 1;
        ++number;
        JournalLine read(record, name, number);
        if (record.isEmpty() || (record.size() > 1 && record[1] != ' '))
            read.fail(QStringLiteral("is not a record"));
        const char kind = record[0];
        if (kind == kVersion) {
            if (number != 1)
                read.fail(QStringLiteral("gives a version, which only the first line does"));
            const qint64 version = read.number("a version", 1, std::numeric_limits<int>::max());
            if (version > kRunJournalVersion)
                read.fail(QStringLiteral("says the journal is of version %1, written by a newer version of "
                                         "Quenlow; this one reads up to version %2")
                              .arg(version)
                              .arg(kRunJournalVersion));
            read.end();
            journal.version = int(version);
            continue;
        }
        if (kind == kFile) {
            // Files are journaled in the list's order, from its first.
            const int expected = journal.files.isEmpty() ? 1 : journal.files.last().index + 1;
            const qint64 index = read.number("a place in the list", 1, std::numeric_limits<int>::max());
            if (index != expected)
                read.fail(
                    QStringLiteral("names file %1 of the list where file %2 comes").arg(index).arg(expected));
            JournalFile file;
            file.index = int(index);
            if (!read.atEnd())
                file.path = read.text("a path");
            read.end();
            journal.files.append(std::move(file));
            continue;
        }
        if (journal.files.isEmpty())
            read.fail(QStringLiteral("comes before any file"));
        JournalFile& file = journal.files.last();
        switch (kind) {
        case kSent: {
            const qint64 line = read.line();
            ++file.rowsSent;
            file.lastLineDone = qMax(file.lastLineDone, line);
            file.goingOut.remove(line);
            break;
        }
        case kRefused: {
            const qint64 line = read.line();
            file.refused.append(line);
            file.lastLineDone = qMax(file.lastLineDone, line);
            file.goingOut.remove(line);
            break;
        }
        case kGoingOut:
            file.batched = true;
            file.goingOut.clear();
            while (!read.atEnd())
                file.goingOut.insert(read.line());
            break;
        case kDone:
            file.lastLineDone = qMax(file.lastLineDone, read.line());
            break;
        case kInDoubt: {
            const qint64 line = read.line();
            file.inDoubt.add(line);
            file.goingOut.remove(line);
            break;
        }
        case kTableMade:
            read.number("a mark", 1, 1);
            file.tableMade = true;
            file.table = read.atEnd() ? QString() : read.text("a table name");
            break;
        case kColumnTypes:
            file.columnTypes.clear();
            while (!read.atEnd())
                file.columnTypes.append(read.text("a column type"));
            break;
        case kLedgerLoad:
            file.ledgerLoad = read.text("a ledger load");
            break;
        case kFileEnd:
            file.rowsSent = read.number("the rows sent", 0, kJournalMaxLine);
            file.lastLineDone = read.number("the last line done", 0, kJournalMaxLine);
            file.lines = read.number("the lines read", 0, kJournalMaxLine);
            file.finished = true;
            break;
        default:
            read.fail(
                QStringLiteral("is of a kind this version does not know (\"%1\")").arg(QLatin1Char(kind)));
        }
        read.end();
    }
    return journal;
}

void FoldRunJournal(RunReport& report, const RunJournal& journal) {
    report.interrupted = true;
    report.finished = QDateTime();
    for (const JournalFile& entry : journal.files) {
        // The JSON may lag behind by the files begun since it was written, never by more.
        if (entry.index < 1 || entry.index > report.files.size() + 1)
            throw Error(QStringLiteral("The journal names file %1 of the list, and its report holds %2.")
                            .arg(entry.index)
                            .arg(report.files.size()));
        if (entry.index == report.files.size() + 1) {
            FileReport added;
            added.index = entry.index;
            report.files.append(added);
        }
        FileReport& file = report.files[entry.index - 1];
        file.index = entry.index;
        if (file.path.isEmpty())
            file.path = entry.path;
        file.rowsSent = entry.rowsSent;
        file.lastLineDone = entry.lastLineDone;
        if (entry.tableMade) {
            file.tableMade = true;
            if (file.table.isEmpty())
                file.table = entry.table;
        }
        if (!entry.columnTypes.isEmpty())
            file.columnTypes = entry.columnTypes;
        if (!entry.ledgerLoad.isEmpty())
            file.ledgerLoad = entry.ledgerLoad;
        for (const LineNumbers::Run& run : entry.inDoubt.runs())
            for (qint64 line = run.first; line <= run.last; ++line)
                file.inDoubt.add(line);
        // The JSON written now and then holds the refused rows of its moment with their reasons;
        // the journal adds those refused since.
        QSet<qint64> known;
        known.reserve(file.rowsRejected.size());
        for (const RejectedRow& row : std::as_const(file.rowsRejected))
            known.insert(row.line);
        const QString refused = QStringLiteral("Refused by the database.");
        for (const qint64 line : entry.refused)
            if (!known.contains(line)) {
                known.insert(line);
                file.rowsRejected.append({line, refused});
            }
        if (entry.finished) {
            file.lines = qMax(file.lines, entry.lines);
            continue;
        }
        if (!entry.ledgerLoad.isEmpty()) {
            // The load ledger was committed with the rows: a resume reads there where the file
            // stands, and nothing is in doubt.
            file.skippedReason = QStringLiteral("The program ended during the import of this file, after line %1; "
                                                "the load ledger holds how far it got.")
                                     .arg(entry.lastLineDone);
            continue;
        }
        if (entry.batched) {
            // The rows of the statement that had gone out without an answer, and nothing else:
            // the lines after them were never sent. What is known ends before the first of them.
            if (entry.goingOut.isEmpty()) {
                file.skippedReason =
                    QStringLiteral("The program ended during the import of this file, after line %1.")
                        .arg(entry.lastLineDone);
                continue;
            }
            QList<qint64> lines = entry.goingOut.values();
            std::sort(lines.begin(), lines.end());
            for (const qint64 line : lines)
                file.inDoubt.add(line);
            file.lastLineDone = lines.first() - 1;
            file.skippedReason =
                QStringLiteral("The program ended during the import of this file, after line %1; "
                               "the %2 row(s) from line %3 on that were on their way to the database "
                               "may or may not be in it.")
                    .arg(lines.first() - 1)
                    .arg(lines.size())
                    .arg(lines.first());
            continue;
        }
        // The program ended in this file: the row after the last one known may have been on its
        // way to the server.
        file.inDoubt.add(entry.lastLineDone + 1);
        file.skippedReason =
            QStringLiteral("The program ended during the import of this file, after line %1; "
                           "line %2 may have been on its way to the database.")
                .arg(entry.lastLineDone)
                .arg(entry.lastLineDone + 1);
    }
}

} // namespace quenlow
