#pragma once

#include <QString>

namespace quenlow {

// The login values, as typed in the login window. Every connection copies them when it connects.
struct ConnectionSettings {
    QString server;
    QString port = QStringLiteral("1433");
    QString user;
    QString password;
    QString database;
    bool localConnection = false; // drops the port from the connection string

    bool operator==(const ConnectionSettings&) const = default;
};

enum class ConnectionStringStyle {
    UpperCase, // "DRIVER={SQL Server};SERVER=...": "Test Connection" and the import
    MixedCase, // "Driver={SQL Server};Server=...": the probe and the table catalogue
};

QString BuildConnectionString(const ConnectionSettings& settings, ConnectionStringStyle style);

class Database;
// Opens a connection with the mixed-case string and drops it: true when that worked. Silent.
bool ProbeConnection(Database& database, const ConnectionSettings& settings);

} // namespace quenlow
