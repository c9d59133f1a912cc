#include "import/RowSender.h"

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
        BuildInsert(m_statement, m_table, row.fields, m_unicodeLiterals, row.keepsQuotes);
        m_connection.execute(m_statement);
    } catch (const std::exception& e) {
        m_outcomes.refused(of, AsDatabaseError(e));
        return;
    }
    m_outcomes.sent(of);
}

} // namespace quenlow
