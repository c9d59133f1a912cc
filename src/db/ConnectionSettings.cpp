#include "db/ConnectionSettings.h"

#include "db/Database.h"

namespace quenlow {

namespace {

// A value that holds ";", "{" or "}" would end its keyword early or open a quoted value, and so
// change what the driver reads (a password "p;ss=x" would add a keyword "ss"). Such a value is
// sent quoted as ODBC defines it: in braces, every "}" doubled. Every other value, blanks
// included, is sent exactly as typed.
QString Quoted(const QString& value) {
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

} // namespace

QString BuildConnectionString(const ConnectionSettings& settings, ConnectionStringStyle style) {
    const bool upper = style == ConnectionStringStyle::UpperCase;
    // The port travels inside the server's value, joined with a comma.
    QString server = settings.server;
    if (!settings.localConnection)
        server += QLatin1Char(',') + settings.port;

    QString text =
        upper ? QStringLiteral("DRIVER={SQL Server};SERVER=") : QStringLiteral("Driver={SQL Server};Server=");
    text += Quoted(server);
    text += upper ? QLatin1String(";DATABASE=") : QLatin1String(";Database=");
    text += Quoted(settings.database);
    text += upper ? QLatin1String(";UID=") : QLatin1String(";Uid=");
    text += Quoted(settings.user);
    text += upper ? QLatin1String(";PWD=") : QLatin1String(";Pwd=");
    text += Quoted(settings.password);
    text += QLatin1Char(';');
    return text;
}

bool ProbeConnection(Database& database, const ConnectionSettings& settings) {
    try {
        // The connection is dropped at once: the probe only asks whether the login works.
        database.open(BuildConnectionString(settings, ConnectionStringStyle::MixedCase));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace quenlow
