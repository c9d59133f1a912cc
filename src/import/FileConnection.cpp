#include "import/FileConnection.h"

#include "db/DatabaseFailure.h"

namespace quenlow {

FileConnection::FileConnection(std::unique_ptr<Connection> real) : m_real(std::move(real)) {}

template <class Body> auto FileConnection::watched(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const DatabaseError& error) {
        if (ReachOf(error) != FailureReach::Statement && !m_stopped) {
            m_stopped = true;
            m_stopError = error;
        }
        throw;
    }
}

void FileConnection::execute(const QString& statement) {
    watched([&] { m_real->execute(statement); });
}

int FileConnection::columnCount(const QString& query) {
    return watched([&] { return m_real->columnCount(query); });
}

std::vector<ColumnDescription> FileConnection::describeColumns(const QString& query) {
    return watched([&] { return m_real->describeColumns(query); });
}

TextStorage FileConnection::textStorage() {
    return watched([&] { return m_real->textStorage(); });
}

std::unique_ptr<CatalogCursor> FileConnection::tables() {
    return watched([&] { return m_real->tables(); });
}

void FileConnection::close() {
    m_real->close();
}

void FileConnection::cancel() noexcept {
    m_real->cancel();
}

} // namespace quenlow
