#pragma once

#include "db/Database.h"

#include <memory>

namespace quenlow {

namespace odbc {
class Environment;
}

// The database port over the ODBC driver manager. Connection strings name their driver
// ("DRIVER={SQL Server};..."); statements travel as UTF-8 through the narrow entry points, which
// keep every character with the drivers this product meets, and names and messages come back as
// UTF-8 the same way.
class OdbcDatabase : public Database {
public:
    OdbcDatabase();
    ~OdbcDatabase() override;
    // Read from the driver manager's registration of "SQL Server" at every call.
    ServerDriver serverDriver() override;
    std::unique_ptr<Connection> open(const QString& connectionString,
                                     const OpenOptions& options = {}) override;

private:
    // The environment, created at the first open so that a failure to create it is a failure of
    // that open (and the next open tries again).
    std::shared_ptr<odbc::Environment> environment();

    // Two opens may run at once (the database thread serves a second call while a first one
    // waits); both must get the one environment. Made under a lock of the whole process.
    std::shared_ptr<odbc::Environment> m_environment;
};

} // namespace quenlow
