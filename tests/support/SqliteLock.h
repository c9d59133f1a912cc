#pragma once

// Another program's hold on a SQLite database file, for tests of what the product does while a
// statement waits: an exclusive lock taken through SQLite's own library, on a connection of its
// own, independent of the ODBC layer under test. Link the test with sqlite3.

#include <QFile>
#include <QString>
#include <QTest>
#include <sqlite3.h>

namespace quenlow::test {

class SqliteLock {
public:
    // Takes the lock now, waiting for a statement of the product in progress to finish first. A
    // writer's lock (`writersOnly`) lets readers in, so a statement waits in its execution rather
    // than while it is prepared.
    explicit SqliteLock(const QString& path, bool writersOnly = false) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
        sqlite3_busy_timeout(m_db, 10000);
        if (sqlite3_exec(m_db, writersOnly ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            qFatal("cannot lock %s: %s", qPrintable(path), sqlite3_errmsg(m_db));
        m_held = true;
    }
    ~SqliteLock() {
        release();
        sqlite3_close(m_db);
    }
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;

    void release() {
        if (m_held)
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_held = false;
    }
    bool held() const { return m_held; }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

} // namespace quenlow::test
