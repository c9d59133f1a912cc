#pragma once

#include "core/ErrorReport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// How a connection's database keeps text, asked once per connection.
struct TextStorage {
    // String literals are written N'...': without the prefix the server turns every literal into
    // its code page's text before it reaches the column, even a Unicode one.
    bool unicodeLiterals = false;
    // The code page of the database's non-Unicode text (TEXT, CHAR and VARCHAR columns); none when
    // every column keeps every character (the embedded default's UTF-8 text).
    std::optional<int> codePage;

    bool operator==(const TextStorage&) const = default;
};

// One column of a query's result.
struct ColumnDescription {
    QString name;
    // A column of code-page text (CHAR, VARCHAR, TEXT) holds only the characters of the database's
    // code page (TextStorage::codePage); Unicode and non-text columns are not of this kind.
    bool codePageText = false;

    bool operator==(const ColumnDescription&) const = default;
};

// A statement sent with Connection::send(): the database may still be running it.
class PendingStatement {
public:
    virtual ~PendingStatement() = default;
    // Waits for the database's answer; a failure raises as Connection::execute() raises it.
    // Called once. A statement dropped without it is waited for all the same, its failure unheard.
    virtual void answer() = 0;
};

// Rows of values on their way to one table as parameters of a prepared INSERT: row after row,
// `width` values each, every value UTF-8 text or NULL. A value is never SQL text, so nothing in it
// is escaped or quoted. Held by shared pointer while a database call may still read it.
class ValueRows {
public:
    // `head`: the INSERT up to its values, "INSERT INTO [t] VALUES".
    explicit ValueRows(QString head = {}, int width = 0) : m_head(std::move(head)), m_width(width) {}
    const QString& head() const { return m_head; }
    int width() const { return m_width; }
    qsizetype rowCount() const { return m_width > 0 ? valueCount() / m_width : 0; }
    // The value at `column` of `row`, ended by a NUL byte (which no value holds); null for NULL.
    const char* value(qsizetype row, int column) const {
        const qsizetype at = m_values[std::size_t(row * m_width + column)];
        return at < 0 ? nullptr : m_text.constData() + at;
    }
    // Every value's bytes, with their ends.
    qsizetype bytes() const { return m_text.size(); }

    // A value written into the rows' own storage: take room for it (its end included), write the
    // bytes, keep what was written.
    char* beginValue(qsizetype room) {
        m_text.resize(m_text.size() + room + 1);
        return m_text.data() + m_text.size() - room - 1;
    }
    void endValue(qsizetype room, qsizetype written) {
        const qsizetype begin = m_text.size() - room - 1;
        m_text.resize(begin + written + 1);
        m_text.data()[begin + written] = '\0';
        m_values.push_back(begin);
    }
    // A value begun with beginValue() that is NULL after all.
    void endNull(qsizetype room) {
        m_text.resize(m_text.size() - room - 1);
        m_values.push_back(-1);
    }
    // Takes back what was written after the first `values` values and `bytes` bytes.
    void truncate(qsizetype values, qsizetype bytes) {
        m_values.resize(std::size_t(values));
        m_text.resize(bytes);
    }
    qsizetype valueCount() const { return qsizetype(m_values.size()); }
    void clear() {
        m_values.clear();
        m_text.resize(0);
    }

private:
    QString m_head;
    int m_width = 0;
    QByteArray m_text;
    std::vector<qsizetype> m_values; // where each value begins in m_text; -1: NULL
};

// The most values one call of Connection::insertRows takes: SQLite's own limit on a statement's
// parameters, as it is built by default.
inline constexpr qsizetype kMostRowParameters = 32766;

// Rows [from, to) of some value rows: what one call of Connection::insertRows stores.
struct RowsToInsert {
    std::shared_ptr<const ValueRows> rows;
    qsizetype from = 0;
    qsizetype to = 0;
};

// One open connection. Every failure raises DatabaseError.
class Connection {
public:
    virtual ~Connection() = default;
    // Runs one statement, sent as it stands; rows it returns are ignored.
    virtual void execute(const QString& statement) = 0;
    // execute() for a statement already in UTF-8, the bytes a driver of narrow text reads: a long
    // row's statement then reaches the driver without a UTF-16 text and its UTF-8 copy held side by
    // side. A connection that takes text only as QString decodes it and runs it through execute(),
    // so a stand-in that watches execute() sees these statements too.
    virtual void executeUtf8(const QByteArray& statement) { execute(QString::fromUtf8(statement)); }
    // Sends one statement as execute() does, and where the connection can wait for the answer
    // beside its caller, returns before the answer comes: the caller goes on with its own work and
    // takes the answer from the result. Until then the caller makes no other call on the
    // connection. A connection that cannot runs the statement here, through execute(), and keeps
    // its failure for answer().
    virtual std::unique_ptr<PendingStatement> send(const QString& statement);
    // The number of columns of a query's result, without fetching its rows.
    virtual int columnCount(const QString& query) = 0;
    // The columns of a query's result, without fetching its rows. A connection that cannot tell
    // column kinds apart describes every column as not holding code-page text, unnamed.
    virtual std::vector<ColumnDescription> describeColumns(const QString& query) {
        return std::vector<ColumnDescription>(static_cast<std::size_t>(columnCount(query)));
    }
    // How the database keeps text; asked of the server at the first call, then remembered.
    virtual TextStorage textStorage() { return {}; }
    // Every row a query gives, each value as text (a null QString for NULL), read whole: for the
    // few rows of the program's own bookkeeping, never for a user's table.
    virtual QList<QStringList> queryRows(const QString& query);
    // Starts reading the table catalogue (every table of every type, no restriction).
    virtual std::unique_ptr<CatalogCursor> tables() = 0;
    // Ends the connection; a closed connection refuses further work. The destructor closes too.
    virtual void close() = 0;
    // True when the connection stores rows through insertRows() faster than as statement texts
    // of many rows. A connection that cannot (or a stand-in that does not say it can) takes rows
    // as statement texts only.
    virtual bool insertsRows() { return false; }
    // Stores rows [from, to) of `rows` into the table as one statement of many rows, its values
    // bound as parameters: all of them, or, when the database refuses one, none of them (a
    // DatabaseError), as a statement text of the same rows would. The rows' width is the table's.
    virtual void insertRows(const RowsToInsert& rows);
    // insertRows() as send() is to execute(): returns while the database stores the rows, where the
    // connection can wait for the answer beside its caller.
    virtual std::unique_ptr<PendingStatement> sendRows(const RowsToInsert& rows);
    // Asks the call in progress on this connection, if any, to give up; that call then fails. Made
    // to be called from another thread while the call waits (a server that holds a lock, a
    // statement that runs long); never at the same time as close(). A connection that cannot
    // interrupt its calls ignores it.
    virtual void cancel() noexcept {}
};

inline QList<QStringList> Connection::queryRows(const QString&) {
    throw DatabaseError(QStringLiteral("This connection cannot read rows."));
}

// A statement sent by running it to its end: `call` runs now, and answer() gives its failure, if
// any. What a connection that cannot wait beside its caller sends.
template <class Call> std::unique_ptr<PendingStatement> RunToItsAnswer(Call&& call) {
    class Answered : public PendingStatement {
    public:
        explicit Answered(std::exception_ptr failure) : m_failure(std::move(failure)) {}
        void answer() override {
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
        }

    private:
        std::exception_ptr m_failure;
    };
    std::exception_ptr failure;
    try {
        std::forward<Call>(call)();
    } catch (...) {
        failure = std::current_exception();
    }
    return std::make_unique<Answered>(std::move(failure));
}

inline std::unique_ptr<PendingStatement> Connection::send(const QString& statement) {
    return RunToItsAnswer([&] { execute(statement); });
}

inline void Connection::insertRows(const RowsToInsert&) {
    throw DatabaseError(QStringLiteral("This connection does not store rows through parameters."));
}

inline std::unique_ptr<PendingStatement> Connection::sendRows(const RowsToInsert& rows) {
    return RunToItsAnswer([&] { insertRows(rows); });
}

// The driver that stands behind the driver name "SQL Server": the connection strings and the SQL
// text it needs differ.
enum class ServerDriver {
    Other,   // the product's own strings, byte for byte (the embedded default among them)
    FreeTds, // FreeTDS: the port and character set in its own keys
};

struct OpenOptions {
    // The import's read/write access mode, set before the connection opens.
    bool readWrite = false;
    // A time limit for each statement, in seconds; none keeps the driver's default.
    std::optional<int> statementTimeoutSeconds;
    // How long the connect waits for the server to answer, in seconds; none keeps the driver's
    // default, which for a host that does not answer is the whole TCP time-out or longer.
    std::optional<int> loginTimeoutSeconds = 15;
    // The driver the connection string was built for.
    ServerDriver driver{};
};

// Opens connections from connection strings ("DRIVER={SQL Server};SERVER=...").
// Production: OdbcDatabase. Every connection is the caller's alone; nothing is shared or pooled.
class Database {
public:
    virtual ~Database() = default;
    // Which driver the next connection will reach, looked up anew at every call so that a change
    // of the registration takes effect without a restart.
    virtual ServerDriver serverDriver() { return ServerDriver::Other; }
    virtual std::unique_ptr<Connection> open(const QString& connectionString,
                                             const OpenOptions& options = {}) = 0;
};

} // namespace quenlow
