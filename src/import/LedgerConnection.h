#pragma once

#include "db/Database.h"
#include "import/ColumnTypes.h"

#include <functional>
#include <memory>
#include <mutex>

namespace quenlow {

// The connection of a file loaded with the load ledger. Each statement that stores rows goes to
// the server in one transaction with the ledger's record of the last line it carries, so the
// ledger says exactly which lines are in the table. When the connection is lost under such a
// statement, a new one is opened (a few tries over some seconds) and the ledger read: the
// statement was committed, or it is sent again. No row is left in doubt; if the server stays
// away, the failure goes on to the run, and the ledger still says where the file stands.
//
// A statement that is refused, or whose answer is lost while the connection stands (its time
// limit, a cancel), is rolled back: its rows are certainly not in the table. A refused statement of
// one row still records its line as done, since its outcome is known.
class LedgerConnection : public Connection {
public:
    struct Retry {
        // Tries at opening a new connection after one was lost, the first at once.
        int tries = 3;
        // Waits the given milliseconds between tries, keeping the window live; none: no wait.
        std::function<void(int ms)> pause;
        // A stop asked for: no more tries.
        std::function<bool()> stopped;
    };
    using Reopen = std::function<std::unique_ptr<Connection>()>;

    LedgerConnection(std::unique_ptr<Connection> real, Reopen reopen, Retry retry);

    // From now on, statements announced with nextStatement() keep this load's ledger row, in the
    // database the dialect names.
    void setLoad(const QString& loadId, TypeDialect dialect) {
        m_loadId = loadId;
        m_dialect = dialect;
    }
    const QString& loadId() const { return m_loadId; }
    // The next statement stores rows, `rows` of them, the last one starting on `line`.
    void nextStatement(qint64 line, int rows) {
        m_pendingLine = line;
        m_pendingRows = rows;
    }
    // Connections opened anew after one was lost.
    int reconnects() const { return m_reconnects; }

    void execute(const QString& statement) override;
    void executeUtf8(const QByteArray& statement) override;
    // A fast load's statement runs beside its caller as it does without the ledger: the transaction
    // begins here, and the ledger's line and the commit follow the statement's answer.
    std::unique_ptr<PendingStatement> send(const QString& statement) override;
    // Rows stored through parameters keep the ledger as a statement of rows does.
    bool insertsRows() override { return real().insertsRows(); }
    void insertRows(const RowsToInsert& rows) override;
    std::unique_ptr<PendingStatement> sendRows(const RowsToInsert& rows) override;
    int columnCount(const QString& query) override { return real().columnCount(query); }
    std::vector<ColumnDescription> describeColumns(const QString& query) override {
        return real().describeColumns(query);
    }
    TextStorage textStorage() override { return real().textStorage(); }
    QList<QStringList> queryRows(const QString& query) override { return real().queryRows(query); }
    std::unique_ptr<CatalogCursor> tables() override { return real().tables(); }
    void close() override { real().close(); }
    void cancel() noexcept override;

private:
    Connection& real() { return *m_real; }
    // Runs the statement, announced or not, through `send` (which sends it on the connection it is
    // given).
    void keep(const std::function<void(Connection&)>& send);
    class Pending;
    void begin();
    // The rows and the ledger's line in one transaction.
    void inTransaction(const std::function<void(Connection&)>& send, qint64 line, int rows);
    // The statement of rows failed while the connection stood: rolled back, a refused row's line
    // recorded as done. A lost connection is left to recover().
    void statementFailed(const DatabaseError& e, qint64 line, int rows);
    // The ledger's line and the commit, after the statement of rows succeeded.
    void commitWith(qint64 line);
    // The connection was lost under the transaction of a statement: opened anew, and the
    // statement sent again unless the ledger says it was committed. Throws `lost` when the server
    // stays away.
    void recover(const std::function<void(Connection&)>& send, qint64 line, int rows, const DatabaseError& lost);
    // send() and sendRows(): `send` sends the rows on the connection it is given, `sendNow`
    // returns while they are stored.
    std::unique_ptr<PendingStatement> sendBeside(std::function<void(Connection&)> send,
                                                 const std::function<std::unique_ptr<PendingStatement>()>& sendNow);
    void rollbackQuietly() noexcept;
    // The last line the ledger holds for the load.
    qint64 storedLine();
    bool reconnect();

    std::unique_ptr<Connection> m_real;
    Reopen m_reopen;
    TypeDialect m_dialect = TypeDialect::Embedded;
    Retry m_retry;
    QString m_loadId;
    qint64 m_pendingLine = 0;
    int m_pendingRows = 0;
    int m_reconnects = 0;
    std::mutex m_swap; // the connection replaced while cancel() may reach for it
};

} // namespace quenlow
