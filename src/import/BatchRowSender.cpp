#include "import/BatchRowSender.h"

#include "db/DatabaseFailure.h"
#include "import/SqlText.h"

#include <algorithm>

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
                               RowOutcomes& outcomes, Limits limits)
    : m_connection(connection), m_unicodeLiterals(unicodeLiterals), m_outcomes(outcomes), m_limits(limits),
      m_head(BuildInsertHead(table)), m_batchRows(std::max(1, limits.rows)) {
    m_limits.rows = m_batchRows;
}

void BatchRowSender::add(const RowToSend& row) {
    // The row's values are written in place after the rows held; when head, rows, this row and
    // ";" would not fit in one statement, the held rows go first and the row starts the next batch.
    const qsizetype before = m_values.size();
    if (!m_held.isEmpty())
        m_values += u',';
    AppendInsertValues(m_values, row.fields, m_unicodeLiterals, row.keepsQuotes);
    if (!m_held.isEmpty() && m_head.size() + m_values.size() + 1 > m_limits.characters) {
        m_row.resize(0);
        m_row.append(QStringView(m_values).sliced(before + 1));
        m_values.resize(before);
        flush();
        m_values += m_row;
    }

    Held held;
    held.line = row.line;
    held.valuesBegin = m_held.isEmpty() ? 0 : before + 1;
    held.valuesEnd = m_values.size();
    held.rawBegin = m_raw.size();
    m_raw.append(row.raw.data(), row.raw.size());
    held.breakBegin = m_raw.size();
    m_raw.append(row.rawBreak.data(), row.rawBreak.size());
    held.rawEnd = m_raw.size();
    m_held.append(held);

    if (m_held.size() >= m_batchRows)
        flush();
}

void BatchRowSender::flush() {
    if (m_held.isEmpty())
        return;
    m_refusedInBatch = 0;
    send(0, m_held.size());
    // The share of refused rows of the recent past sets the next batch: about a third of the rows
    // between two refused ones, so most batches go through whole, and the few refused ones are
    // small to take apart. Older rows count for less and less, so the size follows the file.
    m_recentRows += double(m_held.size());
    m_recentRefused += double(m_refusedInBatch);
    if (m_recentRows > kRecentRows) {
        m_recentRows /= 2;
        m_recentRefused /= 2;
    }
    m_batchRows = m_recentRefused < 0.5
                      ? m_limits.rows
                      : int(std::clamp(m_recentRows / m_recentRefused / 3, 1.0, double(m_limits.rows)));
    // Emptied, not freed: the next batch reuses the storage.
    m_held.resize(0);
    m_values.resize(0);
    m_raw.resize(0);
}

RowOfOutcome BatchRowSender::outcomeOf(qsizetype k) const {
    const Held& held = m_held[k];
    const QByteArrayView raw(m_raw);
    return RowOfOutcome{held.line, raw.sliced(held.rawBegin, held.breakBegin - held.rawBegin),
                        raw.sliced(held.breakBegin, held.rawEnd - held.breakBegin)};
}

void BatchRowSender::send(qsizetype from, qsizetype to) {
    if (m_halted) {
        for (qsizetype k = from; k < to; ++k)
            m_outcomes.notSent(outcomeOf(k));
        return;
    }
    const qsizetype begin = m_held[from].valuesBegin;
    m_statement.resize(0);
    m_statement.reserve(m_head.size() + m_held[to - 1].valuesEnd - begin + 1);
    m_statement += m_head;
    m_statement += QStringView(m_values).sliced(begin, m_held[to - 1].valuesEnd - begin);
    m_statement += u';';
    try {
        m_connection.execute(m_statement);
    } catch (const std::exception& e) {
        const DatabaseError error = AsDatabaseError(e);
        switch (ReachOf(error)) {
        case FailureReach::Statement:
            break;
        case FailureReach::Connection: {
            // The statement went out and no answer came back: its rows may or may not be stored.
            m_halted = true;
            const TellingMany telling(m_outcomes);
            for (qsizetype k = from; k < to; ++k)
                m_outcomes.inDoubt(outcomeOf(k), error);
            return;
        }
        case FailureReach::Storage:
            // The database answered that it is full: the statement stored none of its rows. Its
            // first row carries the one report, as the row that meets a full database does in the
            // one-row load; the others are counted with the rows the file could not send.
            m_halted = true;
            m_outcomes.refused(outcomeOf(from), error);
            for (qsizetype k = from + 1; k < to; ++k)
                m_outcomes.notSent(outcomeOf(k));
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
        return;
    }
    const TellingMany telling(m_outcomes);
    for (qsizetype k = from; k < to; ++k)
        m_outcomes.sent(outcomeOf(k));
}

} // namespace quenlow
