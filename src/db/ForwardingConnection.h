#pragma once

#include "db/Database.h"

#include <memory>

namespace quenlow {

// A connection that hands every call to another one. A stand-in that changes one or two calls
// (records them, times them, fails them) derives from it, so every call it does not mention still
// reaches the real connection: one that forgot, say, describeColumns would silently lose the
// column kinds the import checks the code page by.
class ForwardingConnection : public Connection {
public:
    explicit ForwardingConnection(std::unique_ptr<Connection> real) : m_real(std::move(real)) {}

    void execute(const QString& statement) override { m_real->execute(statement); }
    // send() is not handed on: it runs through execute(), so a stand-in's own execute() sees
    // every statement.
    // Rows through parameters are not handed on either: a stand-in takes every row as statement
    // text through its execute(), unless it says otherwise.
    int columnCount(const QString& query) override { return m_real->columnCount(query); }
    std::vector<ColumnDescription> describeColumns(const QString& query) override {
        return m_real->describeColumns(query);
    }
    TextStorage textStorage() override { return m_real->textStorage(); }
    QList<QStringList> queryRows(const QString& query) override { return m_real->queryRows(query); }
    std::unique_ptr<CatalogCursor> tables() override { return m_real->tables(); }
    void close() override { m_real->close(); }
    void cancel() noexcept override { m_real->cancel(); }

protected:
    // The connection every call is handed to, for a stand-in that hands on a call of its own.
    Connection& real() { return *m_real; }

private:
    std::unique_ptr<Connection> m_real;
};

} // namespace quenlow
