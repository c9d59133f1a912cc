#include "db/odbc/OdbcDatabase.h"

#include "db/odbc/DriverRegistration.h"
#include "db/odbc/EmbeddedDefault.h"
#include "db/odbc/OdbcHandles.h"

#include <QStringEncoder>
#include <algorithm>
#include <limits>
#include <sqlucode.h>
#include <string>
#include <mutex>
#include <vector>

namespace quenlow {

using odbc::Handle;

namespace {

const char* const kClosedText = "The connection is closed.";
// What ODBC itself answers for a connection that is not open.
const char* const kClosedState = "08003";

// Sets a statement or connection option that a driver may decline. A driver that changes the
// value answers with information (01S02), one that lacks the option with HYC00 ("optional feature
// not implemented"): in both cases the work goes on as it would have without the option. Any
// other answer is a real failure.
void SetOptionalAttribute(const Handle& handle, SQLRETURN rc, const char* operation) {
    if (odbc::Succeeded(rc))
        return;
    DatabaseError error = handle.diagnostics(operation);
    if (error.sqlState() == QLatin1String("HYC00"))
        return;
    throw error;
}

// The connection's handles, shared with its catalogue cursors so that closing the connection
// frees their statements first and a cursor that outlives it fails cleanly.
struct ConnectionState {
    std::shared_ptr<odbc::Environment> environment;
    Handle connection;
    bool connected = false;
    ServerDriver driver = ServerDriver::Other;
    bool sqliteDriver = false; // the SQLite driver, as it names itself
    std::optional<TextStorage> textStorage; // asked at the first need
    std::optional<int> statementTimeout;
    Handle statement; // reused by execute and columnCount
    std::vector<std::weak_ptr<Handle>> cursors;
    // The statement whose call is in progress, for cancel() from another thread; the lock keeps
    // the handle from being let go of while it is being cancelled.
    std::mutex inFlightLock;
    SQLHSTMT inFlight = SQL_NULL_HSTMT;

    ~ConnectionState() noexcept { close(); }

    void close() noexcept {
        {
            // cancel() may come from another thread at any time (the end of the program): it
            // either cancels a statement that is still there or finds none in progress.
            const std::lock_guard lock(inFlightLock);
            inFlight = SQL_NULL_HSTMT;
            statement.free();
            for (const auto& weak : cursors)
                if (auto cursor = weak.lock())
                    cursor->free();
        }
        cursors.clear();
        // Outside the lock: saying goodbye to a server that has gone quiet can take long, and a
        // cancel meanwhile has no statement left to reach.
        if (connected)
            SQLDisconnect(connection.get());
        connected = false;
        connection.free();
    }

    void requireOpen() const {
        if (!connected)
            throw DatabaseError(QString::fromLatin1(kClosedText), QLatin1String(kClosedState));
    }

    Handle newStatement() {
        Handle handle(SQL_HANDLE_STMT, connection.get());
        handle.setWide(connection.wide());
        if (statementTimeout) {
            const auto seconds = static_cast<SQLULEN>(*statementTimeout);
            SetOptionalAttribute(handle,
                                 SQLSetStmtAttr(handle.get(), SQL_ATTR_QUERY_TIMEOUT,
                                                reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER),
                                 "SQLSetStmtAttr(SQL_ATTR_QUERY_TIMEOUT)");
        }
        return handle;
    }

    const Handle& reusableStatement() {
        requireOpen();
        if (!statement)
            statement = newStatement();
        return statement;
    }
};

// Marks a statement as the one in progress for as long as a call on it lasts.
class InFlight {
public:
    InFlight(ConnectionState& state, const Handle& statement) : m_state(state) {
        const std::lock_guard lock(m_state.inFlightLock);
        m_state.inFlight = statement.get();
    }
    ~InFlight() {
        const std::lock_guard lock(m_state.inFlightLock);
        m_state.inFlight = SQL_NULL_HSTMT;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    ConnectionState& m_state;
};

class OdbcCatalogCursor : public CatalogCursor {
public:
    OdbcCatalogCursor(std::shared_ptr<ConnectionState> state, std::shared_ptr<Handle> statement)
        : m_state(std::move(state)), m_statement(std::move(statement)) {}

    std::optional<CatalogRow> next() override {
        if (m_finished)
            return std::nullopt;
        if (!*m_statement)
            throw DatabaseError(QString::fromLatin1(kClosedText), QLatin1String(kClosedState));
        const InFlight inFlight(*m_state, *m_statement);
        const SQLRETURN rc = SQLFetch(m_statement->get());
        if (rc == SQL_NO_DATA) {
            m_finished = true;
            SQLFreeStmt(m_statement->get(), SQL_CLOSE);
            return std::nullopt;
        }
        m_statement->check(rc, "SQLFetch");
        CatalogRow row;
        row.name = odbc::GetText(*m_statement, 3, m_buffer); // TABLE_NAME
        row.type = odbc::GetText(*m_statement, 4, m_buffer); // TABLE_TYPE
        return row;
    }

private:
    std::shared_ptr<ConnectionState> m_state;
    std::shared_ptr<Handle> m_statement;
    QByteArray m_buffer;
    bool m_finished = false;
};

// Failures leave the statement ready for the next call.
void CheckOrClose(const Handle& handle, SQLRETURN rc, const char* operation) {
    if (odbc::Succeeded(rc))
        return;
    DatabaseError error = handle.diagnostics(operation);
    SQLFreeStmt(handle.get(), SQL_CLOSE);
    throw error;
}

// Rows stored as one INSERT of many rows whose values are parameters, for the SQLite driver.
// That driver keeps what it has prepared only for a statement that reads as a query (one that
// begins with SELECT or WITH): any other statement it parses again at every execution, and again
// for every row of a parameter array, which is slower than the statement texts themselves. Behind
// a WITH clause that nothing uses, the INSERT is parsed once for each number of rows, and a batch
// then costs its values' binding and one execution: no text to write, escape or parse. As one
// statement, the batch stores all its rows or none, as the statement text of the same rows would.
class RowInserter {
public:
    explicit RowInserter(std::shared_ptr<ConnectionState> state) : m_state(std::move(state)) {}

    void insert(const RowsToInsert& rows) {
        const qsizetype count = rows.to - rows.from;
        if (count <= 0)
            return;
        const ValueRows& values = *rows.rows;
        const int width = values.width();
        if (width <= 0 || count * width > kMostRowParameters)
            throw DatabaseError(QStringLiteral("Too many values for one statement: %1 rows of %2.")
                                    .arg(count)
                                    .arg(width));
        const Handle& handle = prepared(values.head(), width, count);
        m_lengths.resize(std::size_t(count * width));
        SQLUSMALLINT number = 1;
        for (qsizetype row = rows.from; row < rows.to; ++row) {
            for (int column = 0; column < width; ++column, ++number) {
                const char* value = values.value(row, column);
                // Each value ends in a NUL byte: the driver reads it where it lies, without the
                // copy it makes of a value given with its length.
                SQLLEN& length = m_lengths[std::size_t(number - 1)];
                length = value ? SQL_NTS : SQL_NULL_DATA;
                CheckOrClose(handle,
                             SQLBindParameter(handle.get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                              const_cast<char*>(value ? value : ""), 0, &length),
                             "SQLBindParameter");
            }
        }
        SQLRETURN rc = SQL_ERROR;
        {
            const InFlight inFlight(*m_state, handle);
            rc = SQLExecute(handle.get());
        }
        CheckOrClose(handle, rc == SQL_NO_DATA ? SQL_SUCCESS : rc, "SQLExecute");
        SQLFreeStmt(handle.get(), SQL_CLOSE);
    }

private:
    struct Prepared {
        std::shared_ptr<Handle> handle;
        QString head;
        int width = 0;
        qsizetype rows = 0;
        quint64 used = 0;
    };

    // The statement for `rows` rows of `width` values: one prepared before, or a new one in place
    // of the one used longest ago. A few are kept: the batch's usual size, the last batch's, and
    // the halves of a batch taken apart.
    const Handle& prepared(const QString& head, int width, qsizetype rows) {
        m_state->requireOpen();
        ++m_uses;
        Prepared* oldest = &m_prepared[0];
        for (Prepared& p : m_prepared) {
            if (p.handle && *p.handle && p.rows == rows && p.width == width && p.head == head) {
                p.used = m_uses;
                return *p.handle;
            }
            if (p.used < oldest->used)
                oldest = &p;
        }
        Prepared& p = *oldest;
        if (p.handle)
            p.handle->free();
        p = Prepared{};
        auto statement = std::make_shared<Handle>(m_state->newStatement());
        // Among the connection's cursors, so that closing the connection frees it first.
        m_state->cursors.push_back(statement);
        const QByteArray text = Text(head, width, rows);
        {
            const InFlight inFlight(*m_state, *statement);
            statement->check(SQLPrepare(statement->get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data())),
                                        static_cast<SQLINTEGER>(text.size())),
                             "SQLPrepare");
        }
        p.handle = std::move(statement);
        p.head = head;
        p.width = width;
        p.rows = rows;
        p.used = m_uses;
        return *p.handle;
    }

    // "WITH [rows] AS (SELECT 1) INSERT INTO [t] VALUES(?,?),(?,?);" The clause's name shadows no
    // table here: the INSERT's own table is never looked for among them.
    static QByteArray Text(const QString& head, int width, qsizetype rows) {
        QByteArray group = "(?";
        for (int k = 1; k < width; ++k)
            group += ",?";
        group += ')';
        QByteArray text = "WITH [rows] AS (SELECT 1) " + head.toUtf8();
        text.reserve(text.size() + rows * (group.size() + 1) + 1);
        for (qsizetype row = 0; row < rows; ++row) {
            if (row > 0)
                text += ',';
            text += group;
        }
        text += ';';
        return text;
    }

    std::shared_ptr<ConnectionState> m_state;
    Prepared m_prepared[4];
    quint64 m_uses = 0;
    // The values' lengths (NUL-ended or NULL), bound with them: they live as long as the call.
    std::vector<SQLLEN> m_lengths;
};

class OdbcConnection : public Connection {
public:
    explicit OdbcConnection(std::shared_ptr<ConnectionState> state) : m_state(std::move(state)) {}
    // Dropping the connection ends it, even while a catalogue cursor of it is still held.
    ~OdbcConnection() override { m_state->close(); }

    void execute(const QString& statement) override {
        const Handle& handle = m_state->reusableStatement();
        const InFlight inFlight(*m_state, handle);
        finishExecute(handle, execDirect(handle, statement));
    }

    void executeUtf8(const QByteArray& statement) override {
        const Handle& handle = m_state->reusableStatement();
        // A wide connection takes UTF-16 only.
        if (handle.wide()) {
            execute(QString::fromUtf8(statement));
            return;
        }
        const InFlight inFlight(*m_state, handle);
        // The driver only reads the text; the entry point's parameter is not const.
        finishExecute(handle,
                      SQLExecDirect(handle.get(),
                                    reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.constData())),
                                    static_cast<SQLINTEGER>(statement.size())));
    }

    int columnCount(const QString& query) override { return static_cast<int>(describeColumns(query).size()); }

    std::vector<ColumnDescription> describeColumns(const QString& query) override {
        const Handle& handle = m_state->reusableStatement();
        const InFlight inFlight(*m_state, handle);
        CheckOrClose(handle, prepare(handle, query), "SQLPrepare");
        SQLSMALLINT count = 0;
        CheckOrClose(handle, SQLNumResultCols(handle.get(), &count), "SQLNumResultCols");
        std::vector<ColumnDescription> columns(static_cast<std::size_t>(count));
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            SQLSMALLINT type = 0;
            ColumnDescription& column = columns[i - 1];
            column.name = describeColumn(handle, i, type);
            // CHAR, VARCHAR and TEXT keep the code page's characters only; NCHAR, NVARCHAR and NTEXT
            // (SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR) keep every character.
            column.codePageText = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
        }
        SQLFreeStmt(handle.get(), SQL_CLOSE);
        return columns;
    }

    QList<QStringList> queryRows(const QString& query) override {
        const Handle& handle = m_state->reusableStatement();
        const InFlight inFlight(*m_state, handle);
        CheckOrClose(handle, execDirect(handle, query), "SQLExecDirect");
        QList<QStringList> rows;
        try {
            SQLSMALLINT count = 0;
            handle.check(SQLNumResultCols(handle.get(), &count), "SQLNumResultCols");
            for (;;) {
                const SQLRETURN fetched = SQLFetch(handle.get());
                if (fetched == SQL_NO_DATA)
                    break;
                handle.check(fetched, "SQLFetch");
                QStringList row;
                for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(count); ++column)
                    row << odbc::GetText(handle, column, m_rowBuffer);
                rows << row;
            }
        } catch (...) {
            SQLFreeStmt(handle.get(), SQL_CLOSE);
            throw;
        }
        SQLFreeStmt(handle.get(), SQL_CLOSE);
        return rows;
    }

    TextStorage textStorage() override {
        m_state->requireOpen();
        if (!m_state->textStorage)
            m_state->textStorage = askTextStorage();
        return *m_state->textStorage;
    }

    std::unique_ptr<CatalogCursor> tables() override {
        m_state->requireOpen();
        auto statement = std::make_shared<Handle>(m_state->newStatement());
        const InFlight inFlight(*m_state, *statement);
        // No restriction at all: every table of every type, as the driver lists them.
        statement->check(SQLTables(statement->get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                         "SQLTables");
        m_state->cursors.push_back(statement);
        return std::make_unique<OdbcCatalogCursor>(m_state, std::move(statement));
    }

    // The SQLite driver only (the embedded default, and the tests' "SQL Server"): its statement
    // texts cost more to parse than their rows to store. A SQL Server behind FreeTDS, and any
    // other driver, keeps the statements of many rows, one round trip and one commit for a
    // thousand rows.
    bool insertsRows() override { return m_state->connected && m_state->sqliteDriver; }

    void insertRows(const RowsToInsert& rows) override {
        if (!m_inserter)
            m_inserter = std::make_unique<RowInserter>(m_state);
        m_inserter->insert(rows);
    }

    void close() override { m_state->close(); }

    void cancel() noexcept override {
        const std::lock_guard lock(m_state->inFlightLock);
        if (m_state->inFlight != SQL_NULL_HSTMT)
            SQLCancel(m_state->inFlight);
    }

private:
    // The statement's text through the connection's entry point: UTF-16 as it stands for a wide
    // connection, UTF-8 for the others.
    SQLRETURN execDirect(const Handle& handle, const QString& text) {
        if (handle.wide())
            return SQLExecDirectW(handle.get(), Wide(text), static_cast<SQLINTEGER>(text.size()));
        encode(text);
        return SQLExecDirect(handle.get(), reinterpret_cast<SQLCHAR*>(m_text.data()),
                             static_cast<SQLINTEGER>(m_text.size()));
    }

    // What follows a statement's execution, whichever entry point it went through.
    void finishExecute(const Handle& handle, SQLRETURN rc) {
        // SQL_NO_DATA: a searched UPDATE or DELETE that touched no row, not a failure.
        if (rc != SQL_NO_DATA)
            CheckOrClose(handle, rc, "SQLExecDirect");
        // A batch may fail in a later statement; that failure only shows on the way through
        // its results, so walk them all (their rows are of no interest).
        while (odbc::Succeeded(rc = SQLMoreResults(handle.get()))) {
        }
        if (rc != SQL_NO_DATA)
            CheckOrClose(handle, rc, "SQLMoreResults");
        SQLFreeStmt(handle.get(), SQL_CLOSE);
    }

    SQLRETURN prepare(const Handle& handle, const QString& text) {
        if (handle.wide())
            return SQLPrepareW(handle.get(), Wide(text), static_cast<SQLINTEGER>(text.size()));
        encode(text);
        return SQLPrepare(handle.get(), reinterpret_cast<SQLCHAR*>(m_text.data()),
                          static_cast<SQLINTEGER>(m_text.size()));
    }

    // The name and SQL type of a prepared statement's result column.
    QString describeColumn(const Handle& handle, SQLUSMALLINT column, SQLSMALLINT& type) {
        SQLSMALLINT length = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (handle.wide()) {
            SQLWCHAR name[256] = {};
            CheckOrClose(
                handle,
                SQLDescribeColW(handle.get(), column, name, 256, &length, &type, &size, &digits, &nullable),
                "SQLDescribeCol");
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(name),
                                      std::clamp<int>(length, 0, 255));
        }
        SQLCHAR name[256] = {};
        CheckOrClose(
            handle,
            SQLDescribeCol(handle.get(), column, name, 256, &length, &type, &size, &digits, &nullable),
            "SQLDescribeCol");
        return QString::fromUtf8(reinterpret_cast<const char*>(name), std::clamp<int>(length, 0, 255));
    }

    static SQLWCHAR* Wide(const QString& text) {
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        // The driver only reads the text; the entry point's parameter is not const.
        return reinterpret_cast<SQLWCHAR*>(
            const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())));
    }

    TextStorage askTextStorage() {
        TextStorage storage;
        if (m_state->driver != ServerDriver::FreeTds)
            return storage; // the embedded default and other drivers: the product's literals as they are
        storage.unicodeLiterals = true;
        const int codePage = queryInteger(QStringLiteral(
            "SELECT CONVERT(int, COLLATIONPROPERTY(CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), "
            "'Collation')), 'CodePage'))"));
        // 0: a collation of Unicode text only; 65001: UTF-8 text. Either keeps every character.
        if (codePage != 0 && codePage != 65001)
            storage.codePage = codePage;
        return storage;
    }

    // The first column of the first row of a query that answers with one integer.
    int queryInteger(const QString& query) {
        const Handle& handle = m_state->reusableStatement();
        const InFlight inFlight(*m_state, handle);
        CheckOrClose(handle, execDirect(handle, query), "SQLExecDirect");
        const SQLRETURN fetched = SQLFetch(handle.get());
        if (fetched == SQL_NO_DATA) {
            SQLFreeStmt(handle.get(), SQL_CLOSE);
            throw DatabaseError(QStringLiteral("The server answered \"%1\" with no row.").arg(query));
        }
        CheckOrClose(handle, fetched, "SQLFetch");
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        CheckOrClose(handle, SQLGetData(handle.get(), 1, SQL_C_SLONG, &value, 0, &indicator), "SQLGetData");
        SQLFreeStmt(handle.get(), SQL_CLOSE);
        if (indicator == SQL_NULL_DATA)
            throw DatabaseError(QStringLiteral("The server answered \"%1\" with no value.").arg(query));
        return value;
    }

    // The text in UTF-8, in a buffer that lives as long as the connection, so that sending one
    // statement after another costs no allocation once the buffer has grown to the longest one.
    void encode(const QString& text) {
        // Not kept for the connection's life after one long statement.
        constexpr qsizetype kKeep = 16 * 1024 * 1024;
        if (m_text.capacity() > kKeep && 3 * text.size() <= kKeep)
            m_text = QByteArray();
        m_text.resize(m_encoder.requiredSpace(text.size()));
        char* end = m_encoder.appendToBuffer(m_text.data(), text);
        m_text.resize(end - m_text.data());
    }

    std::shared_ptr<ConnectionState> m_state;
    std::unique_ptr<RowInserter> m_inserter; // made at the first rows stored through parameters
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    QByteArray m_text;
    QByteArray m_rowBuffer; // the values of the rows a query reads back
};

// The driver a connection reached, as it names itself; the registration's answer when it does not.
ServerDriver ConfirmedDriver(const Handle& dbc) {
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!odbc::Succeeded(SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length)) || length <= 0)
        return DriverKindOfLibrary(RegisteredDriverLibrary(QLatin1String(kServerDriverName)));
    return DriverKindOfLibrary(QString::fromUtf8(name, qMin<qsizetype>(length, sizeof name - 1)));
}

// Whether the connection reached the SQLite driver, which names itself "sqlite3odbc.so" (its
// library is libsqlite3odbc.so).
bool IsSqliteDriver(const Handle& dbc) {
    char name[256] = {};
    SQLSMALLINT length = 0;
    if (!odbc::Succeeded(SQLGetInfo(dbc.get(), SQL_DRIVER_NAME, name, sizeof name, &length)) || length <= 0)
        return false;
    return QString::fromUtf8(name, qMin<qsizetype>(length, sizeof name - 1))
        .contains(QLatin1String("sqlite3odbc"), Qt::CaseInsensitive);
}

} // namespace

OdbcDatabase::OdbcDatabase() = default;
OdbcDatabase::~OdbcDatabase() = default;

ServerDriver OdbcDatabase::serverDriver() {
    return DriverKindOfLibrary(RegisteredDriverLibrary(QLatin1String(kServerDriverName)));
}

std::shared_ptr<odbc::Environment> OdbcDatabase::environment() {
    // One lock for every instance, not one each: the driver manager's making of an environment
    // is not safe against another one made at the same time (the first time, it fills a static
    // buffer of its own without a lock), and two instances on two threads each make one.
    static std::mutex lock;
    const std::lock_guard held(lock);
    if (!m_environment)
        m_environment = std::make_shared<odbc::Environment>();
    return m_environment;
}

std::unique_ptr<Connection> OdbcDatabase::open(const QString& connectionString, const OpenOptions& options) {
    auto state = std::make_shared<ConnectionState>();
    state->environment = environment();
    state->statementTimeout = options.statementTimeoutSeconds;
    state->connection = Handle(SQL_HANDLE_DBC, state->environment->get());
    const Handle& dbc = state->connection;

    if (options.readWrite)
        SetOptionalAttribute(
            dbc,
            SQLSetConnectAttr(dbc.get(), SQL_ATTR_ACCESS_MODE,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_MODE_READ_WRITE)),
                              SQL_IS_UINTEGER),
            "SQLSetConnectAttr(SQL_ATTR_ACCESS_MODE)");
    if (options.loginTimeoutSeconds)
        SetOptionalAttribute(dbc,
                             SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                               reinterpret_cast<SQLPOINTER>(
                                                   static_cast<SQLULEN>(*options.loginTimeoutSeconds)),
                                               SQL_IS_UINTEGER),
                             "SQLSetConnectAttr(SQL_ATTR_LOGIN_TIMEOUT)");

    SQLSMALLINT completedLength = 0;
    if (options.driver == ServerDriver::FreeTds) {
        // FreeTDS reads a narrow connection string before it knows the client character set the
        // string asks for, so the user, password and database would reach the server's login
        // double-encoded; and once connected through the wide entry point it reads narrow
        // statements in the wrong character set. Everything goes through the wide entry points,
        // in UTF-16, which FreeTDS hands to the server as it is.
        state->connection.setWide(true);
        const QString& text = connectionString;
        if (text.size() > std::numeric_limits<SQLSMALLINT>::max())
            throw DatabaseError(QStringLiteral("The connection string is too long."));
        static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
        std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
        dbc.check(SQLDriverConnectW(dbc.get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                    static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, &completedLength,
                                    SQL_DRIVER_NOPROMPT),
                  "SQLDriverConnect");
    } else {
        QByteArray text = connectionString.toUtf8();
        AppendEmbeddedDefaultSettings(text);
        if (text.size() > std::numeric_limits<SQLSMALLINT>::max())
            throw DatabaseError(QStringLiteral("The connection string is too long."));
        dbc.check(SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                   static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &completedLength,
                                   SQL_DRIVER_NOPROMPT),
                  "SQLDriverConnect");
    }
    state->connected = true;
    state->driver = ConfirmedDriver(dbc);
    state->sqliteDriver = IsSqliteDriver(dbc);
    return std::make_unique<OdbcConnection>(std::move(state));
}

} // namespace quenlow
