#include "import/LedgerConnection.h"

#include "db/DatabaseFailure.h"
#include "import/LoadLedger.h"

#include <QDateTime>
#include <utility>

namespace quenlow {

namespace {

// Both databases read these as they stand, but for the beginning: the embedded default takes its
// write lock at once, so two loaders on one database file wait for each other in turn instead of
// one of them failing when both would write.
const QString kBegin = QStringLiteral("BEGIN TRANSACTION;");
const QString kBeginEmbedded = QStringLiteral("BEGIN IMMEDIATE TRANSACTION;");
const QString kCommit = QStringLiteral("COMMIT TRANSACTION;");
const QString kRollback = QStringLiteral("ROLLBACK TRANSACTION;");

// Between tries at a new connection: at once, after a second, after three more.
constexpr int kRetryPauseMs[] = {0, 1000, 3000, 5000};

} // namespace

LedgerConnection::LedgerConnection(std::unique_ptr<Connection> real, Reopen reopen, Retry retry)
    : m_real(std::move(real)), m_reopen(std::move(reopen)), m_retry(std::move(retry)) {}

void LedgerConnection::cancel() noexcept {
    const std::lock_guard lock(m_swap);
    if (m_real)
        m_real->cancel();
}

void LedgerConnection::execute(const QString& statement) {
    keep([&](Connection& connection) { connection.execute(statement); });
}

void LedgerConnection::executeUtf8(const QByteArray& statement) {
    keep([&](Connection& connection) { connection.executeUtf8(statement); });
}

void LedgerConnection::insertRows(const RowsToInsert& rows) {
    keep([&](Connection& connection) { connection.insertRows(rows); });
}

void LedgerConnection::keep(const std::function<void(Connection&)>& send) {
    const qint64 line = std::exchange(m_pendingLine, 0);
    const int rows = std::exchange(m_pendingRows, 0);
    if (m_loadId.isEmpty() || line <= 0) {
        send(real());
        return;
    }
    for (int attempt = 0;; ++attempt) {
        try {
            inTransaction(send, line, rows);
            return;
        } catch (const DatabaseError& e) {
            if (ReachOf(e) != FailureReach::Connection)
                throw;
            // The link went somewhere between the first word and the commit's answer: the ledger,
            // committed with the rows or not at all, tells which.
            if (attempt >= m_retry.tries || !reconnect())
                throw;
            if (storedLine() >= line)
                return;
        }
    }
}

void LedgerConnection::begin() {
    real().execute(m_dialect == TypeDialect::SqlServer ? kBegin : kBeginEmbedded);
}

void LedgerConnection::inTransaction(const std::function<void(Connection&)>& send, qint64 line, int rows) {
    begin();
    try {
        send(real());
    } catch (const DatabaseError& e) {
        statementFailed(e, line, rows);
        throw;
    }
    commitWith(line);
}

void LedgerConnection::statementFailed(const DatabaseError& e, qint64 line, int rows) {
    if (ReachOf(e) == FailureReach::Connection)
        return;
    rollbackQuietly();
    // A refused row's outcome is known: its line is done. A refused statement of many rows is
    // taken apart and sent again, so its lines are not.
    if (rows == 1 && !AnswerLost(e)) {
        try {
            real().execute(LedgerProgressText(m_loadId, line, LedgerTime(QDateTime::currentDateTimeUtc()), m_dialect));
        } catch (const DatabaseError&) {
            // The next statement's record covers this line too.
        }
    }
}

void LedgerConnection::commitWith(qint64 line) {
    real().execute(LedgerProgressText(m_loadId, line, LedgerTime(QDateTime::currentDateTimeUtc()), m_dialect));
    try {
        real().execute(kCommit);
    } catch (const DatabaseError& e) {
        if (ReachOf(e) == FailureReach::Connection)
            throw;
        // The commit's answer lost while the connection stands: the ledger tells whether it held.
        rollbackQuietly();
        if (AnswerLost(e) && storedLine() >= line)
            return;
        throw;
    }
}

void LedgerConnection::recover(const std::function<void(Connection&)>& send, qint64 line, int rows,
                               const DatabaseError& lost) {
    if (!reconnect())
        throw lost;
    if (storedLine() >= line)
        return;
    // Not committed: sent again, with the same care as the first time.
    nextStatement(line, rows);
    keep(send);
}

// A statement of rows that runs beside the caller: the transaction was begun, the statement went
// out, and its answer, the ledger's line and the commit come when the caller asks for them.
class LedgerConnection::Pending : public PendingStatement {
public:
    Pending(LedgerConnection& owner, std::function<void(Connection&)> send, qint64 line, int rows,
            std::unique_ptr<PendingStatement> pending)
        : m_owner(owner), m_send(std::move(send)), m_line(line), m_rows(rows), m_pending(std::move(pending)) {}

    void answer() override {
        try {
            m_pending->answer();
        } catch (const DatabaseError& e) {
            if (ReachOf(e) != FailureReach::Connection) {
                m_owner.statementFailed(e, m_line, m_rows);
                throw;
            }
            m_owner.recover(m_send, m_line, m_rows, e);
            return;
        }
        try {
            m_owner.commitWith(m_line);
        } catch (const DatabaseError& e) {
            if (ReachOf(e) != FailureReach::Connection)
                throw;
            m_owner.recover(m_send, m_line, m_rows, e);
        }
    }

private:
    LedgerConnection& m_owner;
    std::function<void(Connection&)> m_send; // sends the rows again on a new connection
    qint64 m_line;
    int m_rows;
    std::unique_ptr<PendingStatement> m_pending;
};

std::unique_ptr<PendingStatement> LedgerConnection::send(const QString& statement) {
    return sendBeside([statement](Connection& connection) { connection.execute(statement); },
                      [&] { return real().send(statement); });
}

std::unique_ptr<PendingStatement> LedgerConnection::sendRows(const RowsToInsert& rows) {
    return sendBeside([rows](Connection& connection) { connection.insertRows(rows); },
                      [&] { return real().sendRows(rows); });
}

std::unique_ptr<PendingStatement>
LedgerConnection::sendBeside(std::function<void(Connection&)> send,
                             const std::function<std::unique_ptr<PendingStatement>()>& sendNow) {
    const qint64 line = m_pendingLine;
    const int rows = m_pendingRows;
    if (m_loadId.isEmpty() || line <= 0)
        return sendNow();
    try {
        begin();
    } catch (const DatabaseError& e) {
        // Not even the transaction began: the whole of it is done here, with its recovery.
        if (ReachOf(e) != FailureReach::Connection)
            throw;
        return RunToItsAnswer([&] { keep(send); });
    }
    m_pendingLine = 0;
    m_pendingRows = 0;
    // The statement goes out beside the caller, who builds the next one meanwhile, as without the
    // ledger; its record and the commit follow its answer.
    return std::make_unique<Pending>(*this, std::move(send), line, rows, sendNow());
}

void LedgerConnection::rollbackQuietly() noexcept {
    try {
        real().execute(kRollback);
    } catch (...) {
        // Nothing open to roll back (a server that ended the transaction itself): nothing is kept.
    }
}

qint64 LedgerConnection::storedLine() {
    const QList<QStringList> rows = real().queryRows(
        QStringLiteral("SELECT [LastLine] FROM [%1] WHERE [LoadId] = '%2';")
            .arg(QLatin1String(kLedgerTable), QString(m_loadId).replace(u'\'', QStringLiteral("''"))));
    if (rows.isEmpty() || rows.first().isEmpty())
        throw DatabaseError(QStringLiteral("The load %1 is not in the ledger.").arg(m_loadId));
    return rows.first().first().toLongLong();
}

bool LedgerConnection::reconnect() {
    for (int t = 0; t < m_retry.tries; ++t) {
        if (m_retry.stopped && m_retry.stopped())
            return false;
        const int pause = kRetryPauseMs[std::min<std::size_t>(std::size_t(t), std::size(kRetryPauseMs) - 1)];
        if (pause > 0 && m_retry.pause)
            m_retry.pause(pause);
        if (m_retry.stopped && m_retry.stopped())
            return false;
        try {
            std::unique_ptr<Connection> fresh = m_reopen();
            std::unique_ptr<Connection> lost;
            {
                const std::lock_guard lock(m_swap);
                lost = std::exchange(m_real, std::move(fresh));
            }
            ++m_reconnects;
            return true;
        } catch (const std::exception&) {
            // The server is not back yet.
        }
    }
    return false;
}

} // namespace quenlow
