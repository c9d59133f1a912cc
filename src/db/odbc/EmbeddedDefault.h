#pragma once

#include <QString>

namespace quenlow {

// The driver name every connection string asks for.
inline constexpr const char* kServerDriverName = "SQL Server";

// True when the driver manager's configuration (the system's odbcinst.ini, in ODBCSYSINI's folder
// when that is set, or the user's ~/.odbcinst.ini) registers a driver under `driverName`. Read
// from the files themselves: the driver manager keeps the configuration it has read for the life
// of the process, so asking it would fix the answer before the embedded default could be chosen.
bool OdbcDriverRegistered(const QString& driverName);

// The embedded default: when the machine has no driver registered as "SQL Server" and nobody has
// chosen an ODBC configuration (ODBCSYSINI unset), the program uses the configuration in its own
// folder ("odbc/odbcinst.ini"), in which "SQL Server" is a SQLite database file named by the
// login window's "Database:" box. Must run before the first ODBC call. True when it switched.
bool UseEmbeddedDefaultWhenNoServerDriver(const QString& programFolder);

} // namespace quenlow
