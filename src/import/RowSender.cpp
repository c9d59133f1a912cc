#include "import/RowSender.h"

#include "db/DatabaseFailure.h"
#include "import/SqlText.h"

namespace quenlow {

DatabaseError AsDatabaseError(const std::exception& e) {
    if (const auto* database = dynamic_cast<const DatabaseError*>(&e))
        return *database;
    return DatabaseError(DescriptionOf(e));
}

StatementRowSender::StatementRowSender(Connection& connection, QString table, bool unicodeLiterals,
                                       RowOutcomes& outcomes)
    : m_connection(connection), m_table(std::move(table)), m_unicodeLiterals(unicodeLiterals),
      m_outcomes(outcomes) {}

void StatementRowSender::add(const RowToSend& row) {
    const RowOfOutcome of{row.line, row.raw, row.rawBreak};
    try {
        BuildInsert(m_statement, m_table, row.fields, m_unicodeLiterals, row.keepsQuotes, m_literals);
        m_connection.execute(m_statement);
    } catch (const std::exception& e) {
        const DatabaseError error = AsDatabaseError(e);
        // Without an answer the row may be in the table: it must not be loaded again as refused.
        if (AnswerLost(error))
            m_outcomes.inDoubt(of, error);
        else
            m_outcomes.refused(of, error);
        return;
    }
    m_outcomes.sent(of);
}

} // namespace quenlow
