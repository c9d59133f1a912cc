#pragma once

// Another program's hold on a SQLite database file, for tests of what the product does while a
// statement waits: an exclusive lock taken through SQLite's own library, on a connection of its
// own, independent of the ODBC layer under test. Link the test with sqlite3.

#include <QElapsedTimer>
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
        // Asked again and again rather than waited for with SQLite's busy handler: an import that
        // sends its next statement the moment the last one is committed leaves gaps far shorter
        // than the handler's sleeps, and would hold the lock against it for good.
        QElapsedTimer patience;
        patience.start();
        int rc = SQLITE_BUSY;
        while ((rc = sqlite3_exec(m_db, writersOnly ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE", nullptr, nullptr,
                                  nullptr)) == SQLITE_BUSY &&
               patience.elapsed() < 30000) {
        }
        if (rc != SQLITE_OK)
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
