#include "import/RowSender.h"

#include "db/DatabaseFailure.h"
#include "import/SqlText.h"

#include <QFile>
#include <new>

namespace quenlow {

namespace {

const QString kTooLongForMemory =
    QStringLiteral("The row was not sent: its line is too long for the memory this computer has free.");

// Rows shorter than this are sent without asking how much memory is free.
constexpr qsizetype kLongRowCharacters = 16 * 1024 * 1024;

// The memory the system can still give, in bytes; none where it cannot be told.
std::optional<qint64> MemoryAvailable() {
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (QByteArray line = info.readLine(); !line.isEmpty(); line = info.readLine()) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        bool ok = false;
        const qint64 kb = line.mid(13).trimmed().chopped(2).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(kb * 1024) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void RequireMemoryFor(const QList<QStringView>& fields) {
    qsizetype characters = 0;
    for (QStringView field : fields)
        characters += field.size();
    if (characters < kLongRowCharacters)
        return;
    // On its way out the row's text is written into the statement in the UTF-8 the driver reads
    // (one to three bytes a character), and copied by the driver and the database: about eight
    // bytes a character beyond the line already read, most of them the driver's. Asked for when the
    // memory is not there, the system would rather end the program than refuse.
    const std::optional<qint64> available = MemoryAvailable();
    if (available && *available / 8 < characters)
        throw std::bad_alloc();
}

DatabaseError AsDatabaseError(const std::exception& e) {
    if (const auto* database = dynamic_cast<const DatabaseError*>(&e))
        return *database;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return DatabaseError(kTooLongForMemory);
    return DatabaseError(DescriptionOf(e));
}

StatementRowSender::StatementRowSender(Connection& connection, QString table, bool unicodeLiterals,
                                       RowOutcomes& outcomes)
    : m_connection(connection), m_table(std::move(table)), m_unicodeLiterals(unicodeLiterals),
      m_outcomes(outcomes) {}

void StatementRowSender::add(const RowToSend& row) {
    const RowOfOutcome of{row.line, row.raw, row.rawBreak};
    try {
        RequireMemoryFor(row.fields);
        BuildInsert(m_statement, m_table, row.fields, m_unicodeLiterals, row.keepsQuotes, m_literals);
        m_connection.executeUtf8(m_statement);
        dropIfLong();
    } catch (const std::exception& e) {
        dropIfLong();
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

void StatementRowSender::dropIfLong() {
    // Kept from row to row for the rows of ordinary length, not for the rest of the file after a
    // long line.
    if (m_statement.capacity() > kLongRowCharacters)
        m_statement = QByteArray();
}

} // namespace quenlow
