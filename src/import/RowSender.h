#pragma once

#include "db/Database.h"
#include "import/ColumnTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <exception>
#include <vector>

namespace quenlow {

class Connection;

// A row on its way to the table: fitted to the table's width and checked, in the file's order.
// Everything it points at is valid only during the call that hands it over.
struct RowToSend {
    qint64 line = 0; // the file's line the row starts on
    const QList<QStringView>& fields;
    QByteArrayView raw;       // the row's bytes as read, for the rejected-rows file
    QByteArrayView rawBreak;  // and its break
    bool keepsQuotes = false; // see Record::keepsQuotes
};

// The line and bytes of a row whose outcome is being told; valid during the call.
struct RowOfOutcome {
    qint64 line = 0;
    QByteArrayView raw;
    QByteArrayView rawBreak;
};

// What became of each row handed to a sender, told in the file's order as soon as it is known.
// The run report, the error report and the run's counts all learn it here.
class RowOutcomes {
public:
    virtual ~RowOutcomes() = default;
    // The row is in the table (for a check: it would have been sent).
    virtual void sent(const RowOfOutcome& row) = 0;
    // The database refused the row; `error` is what it said of this row alone.
    virtual void refused(const RowOfOutcome& row, const DatabaseError& error) = 0;
    // The row's statement went out and no answer came back: it may or may not be in the table.
    virtual void inDoubt(const RowOfOutcome& row, const DatabaseError& error) = 0;
    // The row was handed over but never went out, because the file's connection stopped first.
    virtual void notSent(const RowOfOutcome& row) = 0;
    // The outcomes told between these two calls were all settled by one answer of the database
    // (a statement of many rows); allTold() comes before the next statement goes out.
    virtual void tellingMany() {}
    virtual void allTold() {}
    // The rows of these lines go out now in one statement of many rows; their outcomes follow.
    // A record that must outlive the program keeps them, since all of them are in doubt until the
    // answer comes.
    virtual void goingOut(const QList<qint64>& /*lines*/) {}
};

// How rows reach the table. The run hands every row over with add() and calls flush() at the end
// of the file; the sender decides when statements go out, and tells every row's outcome.
class RowSender {
public:
    virtual ~RowSender() = default;
    virtual void add(const RowToSend& row) = 0;
    // Sends whatever is held; every row added so far has had its outcome told when it returns.
    virtual void flush() = 0;
};

// A failure as the code that decides sees it: a DatabaseError keeps its SQLSTATE and native code;
// memory that ran out becomes the row's own report (its line is too long for the memory free);
// any other failure becomes one with its description only.
DatabaseError AsDatabaseError(const std::exception& e);

// Throws std::bad_alloc when a row this long could not be written into its statement and sent
// with the memory the system has free; a row of ordinary length passes without asking.
void RequireMemoryFor(const QList<QStringView>& fields);

// The product's way: one INSERT statement per row, sent at once.
class StatementRowSender : public RowSender {
public:
    StatementRowSender(Connection& connection, QString table, bool unicodeLiterals, RowOutcomes& outcomes);
    // How each position's value is written for a table of typed columns; none: all as text.
    void setLiterals(std::vector<LiteralKind> literals) { m_literals = std::move(literals); }
    void add(const RowToSend& row) override;
    void flush() override {}

private:
    Connection& m_connection;
    QString m_table;
    bool m_unicodeLiterals;
    std::vector<LiteralKind> m_literals;
    RowOutcomes& m_outcomes;
    void dropIfLong();
    // Written straight into the UTF-8 the driver reads, and reused from row to row.
    QByteArray m_statement;
};

// "Check Files": every row counts as sent, and nothing goes to the database.
class CountingRowSender : public RowSender {
public:
    explicit CountingRowSender(RowOutcomes& outcomes) : m_outcomes(outcomes) {}
    void add(const RowToSend& row) override { m_outcomes.sent({row.line, row.raw, row.rawBreak}); }
    void flush() override {}

private:
    RowOutcomes& m_outcomes;
};

} // namespace quenlow
