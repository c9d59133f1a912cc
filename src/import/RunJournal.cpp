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
    const std::lock_guard lock(m_lock);
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_failure = QStringLiteral("The journal %1 cannot be written: %2").arg(path, m_file->errorString());
        m_file.reset();
        return false;
    }
    ::flock(m_file->handle(), LOCK_EX | LOCK_NB);
    QByteArray version = Record(kVersion);
    AddNumber(version, kRunJournalVersion);
    version += '\n';
    return writeBytes(version);
}

QString RunJournalWriter::failure() const {
    const std::lock_guard lock(m_lock);
    return m_failure;
}

QString RunJournalWriter::fileName() const {
    const std::lock_guard lock(m_lock);
    return m_file ? m_file->fileName() : QString();
}

bool RunJournalWriter::failWrite() {
    m_failure =
        QStringLiteral("The journal %1 cannot be written: %2").arg(m_file->fileName(), m_file->errorString());
    m_file.reset();
    return false;
}

bool RunJournalWriter::writeBytes(QByteArrayView bytes) {
    if (!m_file)
        return false;
    if (m_file->write(bytes.data(), bytes.size()) != bytes.size())
        return failWrite();
    return true;
}

bool RunJournalWriter::write(int file, QByteArrayView text) {
    if (!m_file)
        return false;
    const int target = file > 0 ? file : m_begunLast;
    if (const auto gathered = m_gathered.find(target); gathered != m_gathered.end()) {
        gathered->append(text);
        gathered->append('\n');
        return true;
    }
    // One write for the records and their breaks, the file's record first when another file's
    // records came last: a program that ends under it leaves the records whole or the last cut
    // short at the end, never a record within another.
    QByteArray bytes;
    if (target != m_current) {
        bytes = Record(kFile);
        AddNumber(bytes, target);
        AddText(bytes, m_paths.value(target));
        bytes += '\n';
        m_current = target;
    }
    if (bytes.isEmpty() && text.size() < 31 && text.size() > 0) {
        // A record for every row: handed to the file from the stack, without building strings.
        char line[32];
        std::memcpy(line, text.data(), size_t(text.size()));
        line[text.size()] = '\n';
        return writeBytes(QByteArrayView(line, text.size() + 1));
    }
    if (!text.isEmpty()) {
        bytes.reserve(bytes.size() + text.size() + 1);
        bytes += text;
        bytes += '\n';
    }
    return bytes.isEmpty() || writeBytes(bytes);
}

bool RunJournalWriter::gather(bool gather, int file) {
    const std::lock_guard lock(m_lock);
    const int target = file > 0 ? file : m_begunLast;
    if (gather) {
        m_gathered.insert(target, QByteArray());
        return m_file != nullptr;
    }
    QByteArray records = m_gathered.take(target);
    if (records.isEmpty() || !m_file)
        return m_file != nullptr;
    // One write for a statement's rows, still before the next statement goes out.
    records.chop(1);
    return write(target, records);
}

bool RunJournalWriter::fileStarted(int index, const QString& path) {
    const std::lock_guard lock(m_lock);
    m_paths.insert(index, path);
    m_begunLast = index;
    m_current = 0;
    return write(index, {});
}

bool RunJournalWriter::line(char kind, qint64 line, int file) {
    char text[32];
    text[0] = kind;
    text[1] = ' ';
    char* const end = std::to_chars(text + 2, text + sizeof text, line).ptr;
    const std::lock_guard lock(m_lock);
    return write(file, QByteArrayView(text, end - text));
}

bool RunJournalWriter::rowsGoingOut(const QList<qint64>& lines, int file) {
    if (lines.isEmpty()) {
        const std::lock_guard lock(m_lock);
        return m_file != nullptr;
    }
    QByteArray text = Record(kGoingOut);
    text.reserve(lines.size() * 8);
    for (const qint64 line : lines)
        AddNumber(text, line);
    const std::lock_guard lock(m_lock);
    return write(file, text);
}

bool RunJournalWriter::tableMade(const QString& table, int file) {
    QByteArray text = Record(kTableMade);
    AddNumber(text, 1);
    AddText(text, table);
    const std::lock_guard lock(m_lock);
    return write(file, text);
}

bool RunJournalWriter::columnTypes(const QStringList& types, int file) {
    QByteArray text = Record(kColumnTypes);
    for (const QString& type : types)
        AddText(text, type);
    const std::lock_guard lock(m_lock);
    if (types.isEmpty())
        return m_file != nullptr;
    return write(file, text);
}

bool RunJournalWriter::ledgerLoad(const QString& loadId, int file) {
    QByteArray text = Record(kLedgerLoad);
    AddText(text, loadId);
    const std::lock_guard lock(m_lock);
    return write(file, text);
}

bool RunJournalWriter::fileEnded(qint64 rowsSent, qint64 lastLineDone, qint64 lines, int file) {
    QByteArray text = Record(kFileEnd);
    AddNumber(text, rowsSent);
    AddNumber(text, lastLineDone);
    AddNumber(text, lines);
    const std::lock_guard lock(m_lock);
    return write(file, text);
}

void RunJournalWriter::remove() {
    const std::lock_guard lock(m_lock);
    if (!m_file)
        return;
    m_file->remove();
    m_file.reset();
}

// ---- One file's records

FileJournal::FileJournal(std::shared_ptr<RunJournalWriter> writer, int index, const QString& path)
    : m_writer(std::move(writer)), m_index(index) {
    keep(m_writer->fileStarted(index, path));
}

void FileJournal::firstLine(QByteArrayView, QByteArrayView, QByteArrayView, int, bool isHeader) {
    // A first line that names the columns is done with as the rows begin.
    if (isHeader)
        keep(m_writer->line(kDone, 1, m_index));
}

void FileJournal::tableChosen(const QString& table, const QStringList&) {
    m_table = table;
}

void FileJournal::tableColumnTypes(const QStringList& types) {
    // The JSON may not hold them yet when the program ends; a resumed or reopened report keeps them.
    keep(m_writer->columnTypes(types, m_index));
}

void FileJournal::lineSkipped(qint64 line, SkippedLine) {
    keep(m_writer->line(kDone, line, m_index));
}

void FileJournal::rowRejected(qint64 line, const QString&, QByteArrayView, QByteArrayView) {
    keep(m_writer->line(kRefused, line, m_index));
}

void FileJournal::rowInDoubt(qint64 line, const QString&) {
    keep(m_writer->line(kInDoubt, line, m_index));
}

void FileJournal::rowSent(qint64 line) {
    keep(m_writer->line(kSent, line, m_index));
}

void FileJournal::fileFinished(const FileEnd& end) {
    keep(m_writer->fileEnded(end.rowsSent, end.lastLineDone, end.lines, m_index));
}

void FileJournal::gatherOutcomes(bool gather) {
    keep(m_writer->gather(gather, m_index));
}

void FileJournal::rowsGoingOut(const QList<qint64>& lines) {
    // The lines in one record before the statement goes out: should the program end before the
    // answer, the record names exactly these rows as in doubt, and no row of a stored batch is
    // sent again by a resumed run.
    keep(m_writer->rowsGoingOut(lines, m_index));
}

void FileJournal::tableMade() {
    // The JSON may not name the table yet when the program ends.
    keep(m_writer->tableMade(m_table, m_index));
}

void FileJournal::ledgerLoad(const QString& loadId) {
    // A killed run's record names the load a resume finishes.
    keep(m_writer->ledgerLoad(loadId, m_index));
}

void FileJournal::linesDoneBefore(qint64 line) {
    keep(m_writer->line(kDone, line, m_index));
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
    qsizetype current = 0; // the file whose records these are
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
            // Files begin in the list's order, from its first; from version 3 a file begun before
            // may come again, its records following.
            const int expected = journal.files.isEmpty() ? 1 : journal.files.last().index + 1;
            const qint64 index = read.number("a place in the list", 1, std::numeric_limits<int>::max());
            if (index < expected && journal.version >= 3) {
                if (!read.atEnd())
                    read.text("a path");
                read.end();
                current = int(index) - journal.files.first().index;
                if (current < 0 || journal.files[current].index != index)
                    read.fail(QStringLiteral("names file %1 of the list, which it has not begun").arg(index));
                continue;
            }
            if (index != expected)
                read.fail(
                    QStringLiteral("names file %1 of the list where file %2 comes").arg(index).arg(expected));
            JournalFile file;
            file.index = int(index);
            if (!read.atEnd())
                file.path = read.text("a path");
            read.end();
            journal.files.append(std::move(file));
            current = journal.files.size() - 1;
            continue;
        }
        if (journal.files.isEmpty())
            read.fail(QStringLiteral("comes before any file"));
        JournalFile& file = journal.files[current];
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
        // The JSON may lag behind by the files begun since it was written: in a run loading
        // several files at once, by every file loading or waiting for an earlier one to be told,
        // never beyond the run's list.
        const qsizetype most = report.plan ? report.plan->files.size() : report.files.size() + 1;
        if (entry.index < 1 || entry.index > most)
            throw Error(QStringLiteral("The journal names file %1 of the list, and its report holds %2.")
                            .arg(entry.index)
                            .arg(report.files.size()));
        while (report.files.size() < entry.index) {
            FileReport added;
            added.index = int(report.files.size()) + 1;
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
