#pragma once

#include "import/RowSender.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quenlow {

// Fast load: rows are gathered into statements of many rows, "INSERT INTO [t] VALUES(...),(...);",
// each one round trip and, without a transaction of the run's own, one commit. A statement either
// stores all its rows or none, so a refused statement is sent again in halves, and those in halves,
// down to single rows: every good row arrives exactly once, and every bad row is refused on its own,
// with the text the one-row-per-statement load sends for it and so with the database's own words
// for it. Outcomes are told in the file's order. The run flushes before the sender goes.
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

    BatchRowSender(Connection& connection, const QString& table, bool unicodeLiterals, RowOutcomes& outcomes,
                   Limits limits);
    BatchRowSender(Connection& connection, const QString& table, bool unicodeLiterals, RowOutcomes& outcomes)
        : BatchRowSender(connection, table, unicodeLiterals, outcomes, Limits{}) {}

    void add(const RowToSend& row) override;
    void flush() override;

    // How many rows the next statement may take: the limit, or fewer while rows are being refused,
    // so a file with many bad rows spends little on taking refused statements apart.
    int batchRows() const { return m_batchRows; }

private:
    struct Held {
        qint64 line = 0;
        qsizetype valuesBegin = 0; // the row's "(...)" in m_values
        qsizetype valuesEnd = 0;
        qsizetype rawBegin = 0; // its bytes, then its break, in m_raw
        qsizetype breakBegin = 0;
        qsizetype rawEnd = 0;
    };

    // Sends rows [from, to) of those held and tells their outcomes.
    void send(qsizetype from, qsizetype to);
    RowOfOutcome outcomeOf(qsizetype k) const;

    Connection& m_connection;
    bool m_unicodeLiterals;
    RowOutcomes& m_outcomes;
    Limits m_limits;
    QString m_head; // "INSERT INTO [t] VALUES"
    QList<Held> m_held;
    QString m_values; // the held rows' "(...)", separated by ","
    QByteArray m_raw;
    QString m_row;       // a row that starts the next batch, on its way there
    QString m_statement; // reused
    int m_batchRows;
    // The connection stopped during this batch: nothing more is sent on it.
    bool m_halted = false;
    qsizetype m_refusedInBatch = 0;
    // Rows sent and refused lately, for the size of the next batch.
    static constexpr double kRecentRows = 20000;
    double m_recentRows = 0;
    double m_recentRefused = 0;
};

} // namespace quenlow
