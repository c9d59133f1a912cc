// How fast the database port sends the import's statements, against a bare ODBC loop that sends
// the same statements (already encoded) through one statement handle. The import sends one
// INSERT per data line, so the port must keep up with the driver itself.
//
//   ODBCSYSINI=build/odbc ODBCINI=build/odbc/odbc.ini build/bin/odbc_execute_bench [rows] [folder]
//
// Both loops write to fresh SQLite files in the folder (default: a temporary folder; /dev/shm
// takes the disk out of the figures and makes the comparison strictest).

#include "BenchSupport.h"
#include "db/ConnectionSettings.h"
#include "db/odbc/OdbcDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <time.h>
#include <vector>

using namespace quenlow;
using quenlow::bench::Require;

const char* const quenlow::bench::kBenchName = "odbc_execute_bench";

namespace {

// The thread's processor time: on a machine busy with other work it still measures what the
// loop itself costs, where the wall clock measures the neighbours too.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

QString ConnectionStringFor(const QString& path) {
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.user = QStringLiteral("loader");
    settings.database = path;
    return BuildConnectionString(settings, ConnectionStringStyle::UpperCase);
}

QStringList Statements(int rows) {
    QStringList statements;
    statements.reserve(rows);
    for (int i = 0; i < rows; ++i)
        statements << QStringLiteral("INSERT INTO [People] VALUES('Zoë O''Brien %1','Città','%2');")
                          .arg(i)
                          .arg(QString(40, QLatin1Char('x')));
    return statements;
}

const char* const kCreate = "CREATE TABLE [People]([Name] TEXT, [Town] TEXT, [Note] TEXT);";

double BareLoop(const QString& path, const std::vector<std::string>& statements) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "environment");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)), "connection handle");
    QByteArray text = ConnectionStringFor(path).toUtf8();
    Require(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                           static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT)),
            "connect");
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)), "statement handle");
    Require(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)kCreate, SQL_NTS)), "create");
    SQLFreeStmt(stmt, SQL_CLOSE);

    const double start = CpuSeconds();
    for (const std::string& statement : statements) {
        const SQLRETURN rc =
            SQLExecDirect(stmt, (SQLCHAR*)statement.data(), static_cast<SQLINTEGER>(statement.size()));
        Require(SQL_SUCCEEDED(rc), "insert");
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    const double seconds = CpuSeconds() - start;

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return seconds;
}

double PortLoop(const QString& path, const QStringList& statements) {
    OdbcDatabase database;
    auto connection = database.open(ConnectionStringFor(path), OpenOptions{true, 300});
    connection->execute(QString::fromLatin1(kCreate));
    const double start = CpuSeconds();
    for (const QString& statement : statements)
        connection->execute(statement);
    const double seconds = CpuSeconds() - start;
    connection->close();
    return seconds;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/odbc-bench-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/odbc-bench-XXXXXX"));
    Require(dir.isValid(), "temporary folder");

    const QStringList statements = Statements(rows);
    std::vector<std::string> encoded;
    for (const QString& statement : statements)
        encoded.push_back(statement.toStdString());

    // Alternating rounds, best of each, so a slow moment of the machine hurts neither side alone.
    double bare = 1e300, port = 1e300;
    for (int round = 0; round < 7; ++round) {
        bare = std::min(bare, BareLoop(dir.filePath(QStringLiteral("bare%1.db").arg(round)), encoded));
        port = std::min(port, PortLoop(dir.filePath(QStringLiteral("port%1.db").arg(round)), statements));
    }
    std::printf("rows %d (rates per second of processor time, best of 7 rounds)\nbare ODBC loop   %10.0f "
                "statements/s\ndatabase port    %10.0f statements/s\n"
                "port / bare      %10.1f %%\n",
                rows, rows / bare, rows / port, 100.0 * bare / port);
    return 0;
}
