#include "import/BatchRowSender.h"

#include "db/DatabaseFailure.h"
#include "import/SqlText.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace quenlow {

namespace {

// The outcomes told while one lives were settled by one answer of the database.
class TellingMany {
public:
    explicit TellingMany(RowOutcomes& outcomes) : m_outcomes(outcomes) { m_outcomes.tellingMany(); }
    ~TellingMany() { m_outcomes.allTold(); }
    TellingMany(const TellingMany&) = delete;
    TellingMany& operator=(const TellingMany&) = delete;

private:
    RowOutcomes& m_outcomes;
};

} // namespace

BatchRowSender::BatchRowSender(Connection& connection, const QString& table, bool unicodeLiterals,
                               RowOutcomes& outcomes, Limits limits, std::function<bool()> stopRequested)
    : m_connection(connection), m_unicodeLiterals(unicodeLiterals), m_outcomes(outcomes), m_limits(limits),
      m_table(table), m_head(BuildInsertHead(table)), m_batchRows(std::max(1, limits.rows)),
      m_stopRequested(std::move(stopRequested)) {
    m_limits.rows = m_batchRows;
    m_connectionInsertsRows = m_connection.insertsRows();
    m_parameters = parametersFit();
}

void BatchRowSender::setLiterals(std::vector<LiteralKind> literals) {
    m_literals = std::move(literals);
    m_parameters = parametersFit();
}

bool BatchRowSender::parametersFit() const {
    if (!m_connectionInsertsRows || m_unicodeLiterals)
        return false;
    // The driver reads "?", "{" and apostrophes in a statement's text before the database does,
    // even between a name's brackets: such a table's rows go as the texts the one-row load sends.
    for (const QChar c : m_head)
        if (c == u'?' || c == u'{' || c == u'\'')
            return false;
    // A date-time for a SQL Server is written with a space for its T, within the text.
    return std::find(m_literals.begin(), m_literals.end(), LiteralKind::SpacedDateTime) == m_literals.end();
}

void BatchRowSender::add(const RowToSend& row) {
    qsizetype characters = 0;
    for (QStringView field : row.fields)
        characters += field.size();
    if (characters > m_limits.characters) {
        // Longer than a statement may be: it goes alone, after the rows gathered before it.
        flush();
        sendAlone(row);
        return;
    }
    if (m_parameters) {
        addValues(row);
        return;
    }
    // The row's values are written in place after the head and the rows gathered; when head, rows,
    // this row and ";" would not fit in one statement, the gathered rows go first and the row
    // starts the next.
    Batch* batch = &m_gathering;
    const qsizetype kept = batch->values.size();
    if (batch->held.isEmpty() && batch->values.isEmpty())
        batch->values.append(m_head);
    const qsizetype before = batch->values.size();
    try {
        RequireMemoryFor(row.fields);
        if (!batch->held.isEmpty())
            batch->values += u',';
        AppendInsertValues(batch->values, row.fields, m_unicodeLiterals, row.keepsQuotes, m_literals);
    } catch (const std::bad_alloc& e) {
        // The row is reported on its own, after the rows gathered before it, in the file's order.
        batch->values.resize(kept);
        flush();
        m_outcomes.refused(RowOfOutcome{row.line, row.raw, row.rawBreak}, AsDatabaseError(e));
        return;
    }
    // A row longer than a statement may be goes alone, as the one-row load sends it.
    const bool alone = m_head.size() + batch->values.size() - before + 1 > m_limits.characters;
    if (!batch->held.isEmpty() && batch->values.size() + 1 > m_limits.characters) {
        if (alone) {
            // A long line is not copied: the rows before it are (they fit in one statement), and
            // its own text is moved up behind the head, within the storage it was written to.
            QString rows = QStringView(batch->values).first(before).toString();
            batch->values.remove(m_head.size(), before + 1 - m_head.size());
            std::swap(batch->values, rows);
            dispatch();
            batch = &m_gathering;
            batch->values = std::move(rows);
        } else {
            m_row.resize(0);
            m_row.append(QStringView(batch->values).sliced(before + 1));
            batch->values.resize(before);
            dispatch();
            batch = &m_gathering;
            batch->values.append(m_head);
            batch->values += m_row;
        }
    }

    Held held;
    held.line = row.line;
    held.valuesBegin = batch->held.isEmpty() ? m_head.size() : before + 1;
    held.valuesEnd = batch->values.size();
    batch->hold(held, row.raw, row.rawBreak);

    // Nothing can join a row that fills a statement on its own: it goes now, rather than wait in
    // memory beside the next row's text.
    if (batch->held.size() >= m_batchRows || alone)
        dispatch();
}

namespace {

// Whether a value's bare literal, "-12" say, is the integer its text turns into in an integer
// column: a whole number of at most 18 digits is, in both. Other bare literals ("1.5", "-", "1-2")
// are a number of another kind, or no SQL at all.
bool WholeNumber(const char* value, qsizetype size) {
    const qsizetype sign = size > 0 && value[0] == '-' ? 1 : 0;
    if (size - sign < 1 || size - sign > 18)
        return false;
    for (qsizetype k = sign; k < size; ++k)
        if (value[k] < '0' || value[k] > '9')
            return false;
    return true;
}

// Whether a "whole number" is written bare in the statement text: digits, "-" and "." only.
bool WrittenBare(const char* value, qsizetype size) {
    for (qsizetype k = 0; k < size; ++k)
        if (!((value[k] >= '0' && value[k] <= '9') || value[k] == '-' || value[k] == '.'))
            return false;
    return true;
}

} // namespace

bool BatchRowSender::writeValues(ValueRows& rows, const RowToSend& row) {
    const qsizetype values = rows.valueCount();
    const qsizetype bytes = rows.bytes();
    int k = 0;
    for (QStringView field : row.fields) {
        const LiteralKind kind = std::size_t(k) < m_literals.size() ? m_literals[std::size_t(k)] : LiteralKind::Text;
        // Three bytes at most for each UTF-16 unit.
        const qsizetype room = 3 * field.size();
        char* const out = rows.beginValue(room);
        qsizetype written = m_encoder.appendToBuffer(out, field) - out;
        if (!row.keepsQuotes && std::memchr(out, '"', std::size_t(written)))
            written = std::remove(out, out + written, '"') - out;
        // A NUL character ends the statement's text, which the database then refuses; as a value
        // it would end the value.
        const bool representable = !std::memchr(out, '\0', std::size_t(written)) &&
                                   !(kind == LiteralKind::Bare && written > 0 && WrittenBare(out, written) &&
                                     !WholeNumber(out, written));
        if (!representable) {
            rows.truncate(values, bytes);
            return false;
        }
        if (written == 0 && !(k == 0 && kind == LiteralKind::Text))
            rows.endNull(room);
        else
            rows.endValue(room, written);
        ++k;
    }
    return true;
}

void BatchRowSender::addValues(const RowToSend& row) {
    const int width = int(row.fields.size());
    Batch* batch = &m_gathering;
    // Every row of a statement has its width; a row of another width starts a statement of its own.
    if (batch->rows && batch->rows->width() != width && !batch->held.isEmpty())
        dispatch();
    batch = &m_gathering;
    // The values of one statement: as many rows as the database takes parameters, and about as
    // many bytes as a statement text holds.
    const qsizetype most = std::min<qsizetype>(m_batchRows, kMostRowParameters / std::max(1, width));
    qsizetype room = 0;
    for (QStringView field : row.fields)
        room += 3 * field.size() + 1;
    if (!batch->held.isEmpty() && batch->rows->bytes() + room > 3 * m_limits.characters) {
        dispatch();
        batch = &m_gathering;
    }
    if (!batch->rows || batch->rows->width() != width)
        batch->rows = std::make_shared<ValueRows>(m_head, width);
    bool written = false;
    try {
        RequireMemoryFor(row.fields);
        written = width > 0 && most > 0 && writeValues(*batch->rows, row);
    } catch (const std::bad_alloc& e) {
        // The row is reported on its own, after the rows gathered before it, in the file's order.
        flush();
        m_outcomes.refused(RowOfOutcome{row.line, row.raw, row.rawBreak}, AsDatabaseError(e));
        return;
    }
    if (!written) {
        // Its text would not carry these values: the row goes as the one-row load sends it, after
        // the rows gathered before it.
        flush();
        sendAlone(row);
        return;
    }
    Held held;
    held.line = row.line;
    batch->hold(held, row.raw, row.rawBreak);
    if (batch->held.size() >= most)
        dispatch();
}

void BatchRowSender::writeRowText(qsizetype k) {
    const ValueRows& rows = *m_sent.rows;
    // The values as the row's text carries them: its double quotes are gone already, and a NULL is
    // an empty value, which the text writes NULL (or '' in a text column's first position, which
    // holds '' as its value).
    QList<QString> values;
    QList<QStringView> views;
    values.reserve(rows.width());
    views.reserve(rows.width());
    for (int column = 0; column < rows.width(); ++column) {
        const char* value = rows.value(k, column);
        values.append(value ? QString::fromUtf8(value) : QString());
        views.append(values.last());
    }
    BuildInsert(m_utf8, m_table, views, false, true, m_literals);
}

void BatchRowSender::sendAlone(const RowToSend& row) {
    const RowOfOutcome of{row.line, row.raw, row.rawBreak};
    if (halted()) {
        m_outcomes.notSent(of);
        return;
    }
    // The one-row load's statement, written straight into UTF-8 and sent at once while the row's
    // bytes are still the reader's: a long line is held neither in a batch nor as UTF-16 text.
    m_outcomes.goingOut({row.line});
    QByteArray statement;
    try {
        RequireMemoryFor(row.fields);
        BuildInsert(statement, m_table, row.fields, m_unicodeLiterals, row.keepsQuotes, m_literals);
        m_connection.executeUtf8(statement);
    } catch (const std::exception& e) {
        statement = QByteArray();
        const DatabaseError error = AsDatabaseError(e);
        const FailureReach reach = ReachOf(error);
        // As failed() takes a statement of one row.
        if (reach == FailureReach::Storage) {
            m_halted = true;
            m_outcomes.refused(of, error);
        } else if (AnswerLost(error) || halted()) {
            if (reach == FailureReach::Connection)
                m_halted = true;
            m_outcomes.inDoubt(of, error);
        } else {
            m_outcomes.refused(of, error);
        }
        return;
    }
    m_outcomes.sent(of);
}

void BatchRowSender::flush() {
    dispatch();
    settle();
}

void BatchRowSender::dispatch() {
    settle();
    std::swap(m_gathering, m_sent);
    if (m_sent.held.isEmpty())
        return;
    if (halted()) {
        tellNotSent(0, m_sent.held.size());
        m_sent.clear(4 * m_limits.characters);
        return;
    }
    const qsizetype rows = m_sent.held.size();
    if (m_parameters && rows == 1) {
        // A statement of one row goes as its text, so that a refusal is the one-row load's.
        writeRowText(0);
        m_statement = QString::fromUtf8(m_utf8);
    } else if (!m_parameters) {
        writeStatement(0, rows);
    }
    announce(0, rows);
    try {
        m_pending = m_parameters && rows > 1 ? m_connection.sendRows(rowsOf(0, rows)) : m_connection.send(m_statement);
    } catch (...) {
        m_sendFailure = std::current_exception();
    }
}

void BatchRowSender::settle() {
    if (m_sent.held.isEmpty())
        return;
    const qsizetype rows = m_sent.held.size();
    m_refusedInBatch = 0;
    try {
        if (m_sendFailure)
            std::rethrow_exception(std::exchange(m_sendFailure, nullptr));
        const std::unique_ptr<PendingStatement> pending = std::move(m_pending);
        pending->answer();
        tellSent(0, rows);
    } catch (const std::exception& e) {
        failed(0, rows, e);
    }
    // The share of refused rows of the recent past sets the next batch: about a third of the rows
    // between two refused ones, so most batches go through whole, and the few refused ones are
    // small to take apart. Older rows count for less and less, so the size follows the file.
    m_recentRows += double(rows);
    m_recentRefused += double(m_refusedInBatch);
    if (m_recentRows > kRecentRows) {
        m_recentRows /= 2;
        m_recentRefused /= 2;
    }
    m_batchRows = m_recentRefused < 0.5
                      ? m_limits.rows
                      : int(std::clamp(m_recentRows / m_recentRefused / 3, 1.0, double(m_limits.rows)));
    // Let go of the statement first, so that the batch's storage, no longer shared, is reused.
    m_statement = QString();
    m_sent.clear(4 * m_limits.characters);
}

RowOfOutcome BatchRowSender::outcomeOf(qsizetype k) const {
    const Held& held = m_sent.held[k];
    const QByteArrayView raw(m_sent.raw);
    return RowOfOutcome{held.line, raw.sliced(held.rawBegin, held.breakBegin - held.rawBegin),
                        raw.sliced(held.breakBegin, held.rawEnd - held.breakBegin)};
}

void BatchRowSender::writeStatement(qsizetype from, qsizetype to) {
    if (from == 0 && to == m_sent.held.size()) {
        // The whole batch: its text follows the head already, so the statement shares it, however
        // long its rows are, instead of being a copy.
        if (!m_sent.closed)
            m_sent.values += u';';
        m_sent.closed = true;
        m_statement = m_sent.values;
        return;
    }
    const qsizetype begin = m_sent.held[from].valuesBegin;
    const qsizetype end = m_sent.held[to - 1].valuesEnd;
    // A new string each time rather than one reused: the database thread may still hold the last.
    m_statement = QString();
    m_statement.reserve(m_head.size() + end - begin + 1);
    m_statement += m_head;
    m_statement += QStringView(m_sent.values).sliced(begin, end - begin);
    m_statement += u';';
}

void BatchRowSender::announce(qsizetype from, qsizetype to) {
    QList<qint64> lines;
    lines.reserve(to - from);
    for (qsizetype k = from; k < to; ++k)
        lines.append(m_sent.held[k].line);
    m_outcomes.goingOut(lines);
}

void BatchRowSender::tellSent(qsizetype from, qsizetype to) {
    const TellingMany telling(m_outcomes);
    for (qsizetype k = from; k < to; ++k)
        m_outcomes.sent(outcomeOf(k));
}

void BatchRowSender::tellNotSent(qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k)
        m_outcomes.notSent(outcomeOf(k));
}

bool BatchRowSender::halted() const {
    return m_halted || (m_stopRequested && m_stopRequested());
}

void BatchRowSender::send(qsizetype from, qsizetype to) {
    if (halted()) {
        tellNotSent(from, to);
        return;
    }
    if (m_parameters && to - from == 1)
        writeRowText(from);
    else if (!m_parameters)
        writeStatement(from, to);
    announce(from, to);
    try {
        if (!m_parameters)
            m_connection.execute(m_statement);
        else if (to - from == 1)
            m_connection.executeUtf8(m_utf8);
        else
            m_connection.insertRows(rowsOf(from, to));
    } catch (const std::exception& e) {
        failed(from, to, e);
        return;
    }
    tellSent(from, to);
}

void BatchRowSender::failed(qsizetype from, qsizetype to, const std::exception& e) {
    const DatabaseError error = AsDatabaseError(e);
    const FailureReach reach = ReachOf(error);
    if (reach == FailureReach::Storage) {
        // The database answered that it is full: the statement stored none of its rows. Its
        // first row carries the one report, as the row that meets a full database does in the
        // one-row load; the others are counted with the rows the file could not send.
        m_halted = true;
        m_outcomes.refused(outcomeOf(from), error);
        tellNotSent(from + 1, to);
        return;
    }
    // The statement went out and no answer came back (the link failed, its time limit ran out, it
    // was cancelled), or the run is stopping and the failure may be the stop's cancel: the server
    // may have stored its rows all the same. Sent again, whole or in halves, they could be stored
    // twice, so they stay in doubt.
    if (AnswerLost(error) || halted()) {
        if (reach == FailureReach::Connection)
            m_halted = true;
        const TellingMany telling(m_outcomes);
        for (qsizetype k = from; k < to; ++k)
            m_outcomes.inDoubt(outcomeOf(k), error);
        return;
    }
    if (to - from == 1) {
        ++m_refusedInBatch;
        m_outcomes.refused(outcomeOf(from), error);
        return;
    }
    // Somewhere among these rows is one the database refuses: each half on its own, in order.
    const qsizetype middle = from + (to - from) / 2;
    send(from, middle);
    send(middle, to);
}

} // namespace quenlow
