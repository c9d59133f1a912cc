#pragma once

// Helpers for tests that talk to SQLite database files through the product's ODBC stack, where
// the driver name "SQL Server" stands for the SQLite ODBC driver and "Database=" is the file's path.
// Fixtures are checked with the sqlite3 command-line shell, which reads the file independently of
// the ODBC layer under test.

#include "db/ConnectionSettings.h"

#include <QProcess>
#include <QString>
#include <stdexcept>

namespace quenlow::test {

// Login values as a user would type them, with the database file's path as the database.
inline ConnectionSettings SqliteSettings(const QString& path) {
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.port = QStringLiteral("1433");
    settings.user = QStringLiteral("loader");
    settings.password = QStringLiteral("secret");
    settings.database = path;
    return settings;
}

// Runs SQL in the sqlite3 shell against the file and returns what it printed, without the final
// line break.
inline QString SqliteShell(const QString& path, const QString& sql) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    if (!shell.waitForFinished(30000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + shell.readAllStandardError().toStdString());
    QString out = QString::fromUtf8(shell.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace quenlow::test
