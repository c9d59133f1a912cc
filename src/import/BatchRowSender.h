#pragma once

#include "import/RowSender.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <exception>
#include <functional>
#include <memory>

namespace quenlow {

// Fast load: rows are gathered into statements of many rows, "INSERT INTO [t] VALUES(...),(...);",
// each one round trip and, without a transaction of the run's own, one commit. A statement either
// stores all its rows or none, so a refused statement is sent again in halves, and those in halves,
// down to single rows: every good row arrives exactly once, and every bad row is refused on its own,
// with the text the one-row-per-statement load sends for it and so with the database's own words
// for it. Outcomes are told in the file's order. The run flushes before the sender goes.
//
// While the database runs one statement, the rows of the next are read and written beside it, and
// the sender waits for the answer only before the next statement goes out: a refused statement
// is taken apart then, before any later row is sent; a connection lost leaves in doubt the rows of
// the one statement that had gone out, and the rows gathered since are not sent.
//
// Where the connection stores rows through parameters (Connection::insertsRows), a batch is not a
// statement text but its rows' values, stored as one statement of many rows: the database then
// parses no text of values. The rules stay the same: the values are the ones the statement text
// would carry (double quotes removed unless the record keeps them, an empty value NULL except a
// text column's first position, a typed column's empty value NULL), a refused batch is taken
// apart, and a statement of one row goes as its text, so a refused row is refused with the
// database's own words for that text. A row whose text would not mean its values (a NUL character,
// which ends the text where it stands; a "whole number" that is no number) goes as its text too.
//
// A statement whose answer is lost (its time limit ran out, it was cancelled, the link failed) may
// have stored its rows all the same: they are in doubt, as one row is, and never sent again, whole
// or in halves. Once the run is asked to stop nothing more goes out: the answer to the statement
// in flight is still taken, and the rows gathered for the next statement are counted as not sent.
class BatchRowSender : public RowSender {
public:
    struct Limits {
        // A SQL Server takes at most 1,000 rows in one VALUES list.
        int rows = 1000;
        // Characters (UTF-16 units) of one statement. 250,000 stays below a million bytes in any
        // encoding a driver sends (three bytes at most per unit), SQLite's default longest
        // statement, and far below what a SQL Server accepts in one batch. A row longer than this
        // on its own goes alone, as the one-row load would send it.
        qsizetype characters = 250000;
    };

    // `stopRequested` answers whether the run was asked to stop; empty: it never is.
    BatchRowSender(Connection& connection, const QString& table, bool unicodeLiterals, RowOutcomes& outcomes,
                   Limits limits, std::function<bool()> stopRequested = {});
    BatchRowSender(Connection& connection, const QString& table, bool unicodeLiterals, RowOutcomes& outcomes)
        : BatchRowSender(connection, table, unicodeLiterals, outcomes, Limits{}) {}

    // How each position's value is written for a table of typed columns; none: all as text.
    void setLiterals(std::vector<LiteralKind> literals);
    void add(const RowToSend& row) override;
    void flush() override;

    // How many rows the next statement may take: the limit, or fewer while rows are being refused,
    // so a file with many bad rows spends little on taking refused statements apart.
    int batchRows() const { return m_batchRows; }
    // True when the rows go as parameters rather than as statement texts.
    bool parameters() const { return m_parameters; }

private:
    struct Held {
        qint64 line = 0;
        qsizetype valuesBegin = 0; // the row's "(...)" in values, after the head
        qsizetype valuesEnd = 0;
        qsizetype rawBegin = 0; // its bytes, then its break, in raw
        qsizetype breakBegin = 0;
        qsizetype rawEnd = 0;
    };
    // The rows of one statement.
    struct Batch {
        QList<Held> held;
        // The statement's head, then the rows' "(...)", separated by ",", and once it is sent, ";".
        QString values;
        bool closed = false; // the ";" is written
        QByteArray raw;
        // The values, when rows go as parameters; shared with the call storing them.
        std::shared_ptr<ValueRows> rows;
        // Takes the row in, its bytes and break kept for the rejected-rows file.
        void hold(Held row, QByteArrayView bytes, QByteArrayView lineBreak) {
            row.rawBegin = raw.size();
            raw.append(bytes.data(), bytes.size());
            row.breakBegin = raw.size();
            raw.append(lineBreak.data(), lineBreak.size());
            row.rawEnd = raw.size();
            held.append(row);
        }
        // Emptied, not freed: the next batch reuses the storage, unless a long line grew it far
        // beyond what a statement holds.
        void clear(qsizetype keep) {
            held.resize(0);
            if (values.capacity() > keep)
                values = QString();
            values.resize(0);
            closed = false;
            if (raw.capacity() > keep)
                raw = QByteArray();
            raw.resize(0);
            // A call given up on may still read the rows: they are left to it.
            if (rows && (rows.use_count() > 1 || rows->bytes() > keep))
                rows.reset();
            else if (rows)
                rows->clear();
        }
    };

    // Sends the rows being gathered as one statement, once the statement before it is settled,
    // and returns while the database runs it: the next rows are read and written meanwhile.
    void dispatch();
    // Sends a row too long for a statement of many rows on its own, and tells its outcome.
    void sendAlone(const RowToSend& row);
    // Waits for the answer to the statement sent last and tells its rows' outcomes.
    void settle();
    // Sends rows [from, to) of the batch sent, waits for the answer and tells their outcomes.
    void send(qsizetype from, qsizetype to);
    // The statement of rows [from, to) failed: tells the outcomes, or sends the rows again in halves.
    void failed(qsizetype from, qsizetype to, const std::exception& e);
    // Tells the outcomes the lines of rows [from, to) that go out now.
    void announce(qsizetype from, qsizetype to);
    void tellSent(qsizetype from, qsizetype to);
    void tellNotSent(qsizetype from, qsizetype to);
    // m_statement: the statement of rows [from, to) of the batch sent.
    void writeStatement(qsizetype from, qsizetype to);
    RowOfOutcome outcomeOf(qsizetype k) const;
    // add() for rows that go as parameters.
    void addValues(const RowToSend& row);
    // The row's values into the rows; false, with nothing written, when its statement text would
    // not carry them as they are.
    bool writeValues(ValueRows& rows, const RowToSend& row);
    // m_utf8: the one-row statement of row k of the batch sent, from its values.
    void writeRowText(qsizetype k);
    // Rows [from, to) of the batch sent, as parameters.
    RowsToInsert rowsOf(qsizetype from, qsizetype to) const { return RowsToInsert{m_sent.rows, from, to}; }
    // Whether rows can go as parameters: a connection that stores them so, and literals the
    // values can stand for.
    bool parametersFit() const;
    // Nothing more may go out: the connection stopped, or the run was asked to stop.
    bool halted() const;

    Connection& m_connection;
    bool m_unicodeLiterals;
    std::vector<LiteralKind> m_literals;
    RowOutcomes& m_outcomes;
    Limits m_limits;
    QString m_table;
    QString m_head;    // "INSERT INTO [t] VALUES"
    Batch m_gathering; // the rows of the next statement
    Batch m_sent;      // the rows of the statement sent, until their outcomes are told
    // The answer to the statement of m_sent, or the failure that kept it from going out.
    std::unique_ptr<PendingStatement> m_pending;
    std::exception_ptr m_sendFailure;
    QString m_row;       // a row that starts the next batch, on its way there
    QString m_statement; // reused
    QByteArray m_utf8;   // a statement of one row, from its values
    bool m_parameters = false;
    bool m_connectionInsertsRows = false;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    int m_batchRows;
    std::function<bool()> m_stopRequested;
    // The connection stopped during this batch: nothing more is sent on it.
    bool m_halted = false;
    qsizetype m_refusedInBatch = 0;
    // Rows sent and refused lately, for the size of the next batch.
    static constexpr double kRecentRows = 20000;
    double m_recentRows = 0;
    double m_recentRefused = 0;
};

} // namespace quenlow
