#pragma once

#include "db/Database.h"

#include <memory>
#include <optional>

namespace quenlow {

// The connection of one file of an import. A failure that leaves no hope for the statements
// after it (the connection is gone, the database is full) stops the file: its one report then
// stands for every row the file has left, instead of one report per row.
class FileConnection : public Connection {
public:
    explicit FileConnection(std::unique_ptr<Connection> real);

    // True once a call failed in a way every further statement would.
    bool stopped() const { return m_stopped; }
    // The failure that stopped it, with its SQLSTATE and native code.
    const std::optional<DatabaseError>& stopError() const { return m_stopError; }
    // How long its calls have waited for the server so far, every call from its start to its
    // answer (a statement sent ahead: the sending and the wait for the answer), in nanoseconds.
    qint64 serverNanoseconds() const { return m_serverNanoseconds; }

    void execute(const QString& statement) override;
    void executeUtf8(const QByteArray& statement) override;
    // The answer's failure is watched when it comes.
    std::unique_ptr<PendingStatement> send(const QString& statement) override;
    bool insertsRows() override;
    void insertRows(const RowsToInsert& rows) override;
    std::unique_ptr<PendingStatement> sendRows(const RowsToInsert& rows) override;
    int columnCount(const QString& query) override;
    std::vector<ColumnDescription> describeColumns(const QString& query) override;
    TextStorage textStorage() override;
    QList<QStringList> queryRows(const QString& query) override;
    std::unique_ptr<CatalogCursor> tables() override;
    void close() override;
    void cancel() noexcept override;

private:
    class Watched;
    template <class Body> auto watched(Body&& body) -> decltype(body());

    std::unique_ptr<Connection> m_real;
    bool m_stopped = false;
    qint64 m_serverNanoseconds = 0;
    std::optional<DatabaseError> m_stopError;
};

} // namespace quenlow
