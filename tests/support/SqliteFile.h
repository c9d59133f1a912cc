#pragma once

// A test's own look at a database file, through SQLite's own library rather than the product's
// ODBC layer: what a run left in it, and the set-up a case needs. Link
// PkgConfig::QUENLOW_IMPORT_SQLITE3.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <sqlite3.h>

namespace quenlow::test {

// A set-up that fails ends the test program with the SQL and SQLite's words.
inline void SqliteExec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s: %s", qPrintable(sql), error ? error : sqlite3_errmsg(db));
    sqlite3_close(db);
}

// The values of every row a query gives, in its order, NULL written as <NULL>; none when it does
// not run (a table that was never made).
inline QList<QStringList> SqliteQuery(const QString& path, const QString& query) {
    QList<QStringList> rows;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                        ? QStringLiteral("<NULL>")
                        : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                            sqlite3_column_bytes(stmt, c)));
        rows << row;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Every row of a table in the order it was stored.
inline QList<QStringList> SqliteRows(const QString& path, const QString& table) {
    return SqliteQuery(path, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
}

// The names of the file's tables, in alphabetical order.
inline QStringList SqliteTables(const QString& path) {
    QStringList names;
    for (const QStringList& row :
         SqliteQuery(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")))
        names << row.value(0);
    return names;
}

} // namespace quenlow::test
