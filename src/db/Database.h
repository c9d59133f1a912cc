#pragma once

#include "app/ErrorReport.h"

#include <QString>

#include <memory>
#include <optional>

namespace quenlow {

// A failure reported by the database driver or server. The description is the driver's own text
// (every diagnostic record), shown to the user unchanged; the SQLSTATE and native code stay beside
// it for code that must tell failures apart.
class DatabaseError : public Error {
public:
    DatabaseError(const QString& description, QString sqlState = {}, int nativeCode = 0)
        : Error(description), m_sqlState(std::move(sqlState)), m_nativeCode(nativeCode) {}
    const QString& sqlState() const { return m_sqlState; }
    int nativeCode() const { return m_nativeCode; }

private:
    QString m_sqlState;
    int m_nativeCode = 0;
};

// One row of the server's table catalogue.
struct CatalogRow {
    QString name; // TABLE_NAME as delivered
    QString type; // TABLE_TYPE as delivered ("TABLE", "VIEW", "SYSTEM TABLE", ...)
};

// The catalogue, read row by row in the order the driver delivers it.
class CatalogCursor {
public:
    virtual ~CatalogCursor() = default;
    // The next row, or nothing at the end. Failures raise DatabaseError.
    virtual std::optional<CatalogRow> next() = 0;
};

// One open connection. Every failure raises DatabaseError.
class Connection {
public:
    virtual ~Connection() = default;
    // Runs one statement, sent as it stands; rows it returns are ignored.
    virtual void execute(const QString& statement) = 0;
    // The number of columns of a query's result, without fetching its rows.
    virtual int columnCount(const QString& query) = 0;
    // Starts reading the table catalogue (every table of every type, no restriction).
    virtual std::unique_ptr<CatalogCursor> tables() = 0;
    // Ends the connection; a closed connection refuses further work. The destructor closes too.
    virtual void close() = 0;
};

struct OpenOptions {
    // The import's read/write access mode, set before the connection opens.
    bool readWrite = false;
    // A time limit for each statement, in seconds; none keeps the driver's default.
    std::optional<int> statementTimeoutSeconds;
};

// Opens connections from connection strings ("DRIVER={SQL Server};SERVER=...").
// Production: OdbcDatabase. Every connection is the caller's alone; nothing is shared or pooled.
class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options = {}) = 0;
};

} // namespace quenlow
