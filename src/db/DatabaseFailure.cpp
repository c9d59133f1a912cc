#include "db/DatabaseFailure.h"

#include "db/Database.h"

namespace quenlow {

namespace {

// SQLite's result code for a full database or disk (SQLITE_FULL), which its ODBC driver passes on
// as the native code of a general error.
constexpr int kSqliteFull = 13;

// SQL Server: no room left in a filegroup for a new page (1101) or an object (1105), or a full
// transaction log (9002).
constexpr int kServerOutOfRoom[] = {1101, 1105, 9002};

// FreeTDS's own codes for a connection that failed under a call, which it reports with a state
// outside class 08 (a general warning or error, or the time limit's): the server closed the
// connection (20017, "Unexpected EOF from the server", given as 01000), reading from or writing
// to it failed (20004, 20006), the socket failed (20005, 20008) or the connection is dead (20047).
// Told apart from the server's own message numbers of the same range by the state the driver
// gives them.
constexpr int kFreeTdsLinkLost[] = {20004, 20005, 20006, 20008, 20017, 20047};

bool IsFreeTdsLinkLoss(const DatabaseError& error) {
    const QString& state = error.sqlState();
    if (!(state == QLatin1String("01000") || state == QLatin1String("HY000") ||
          state == QLatin1String("S1000") || state == QLatin1String("HYT00") ||
          state == QLatin1String("S1T00")))
        return false;
    for (const int code : kFreeTdsLinkLost)
        if (error.nativeCode() == code)
            return true;
    return false;
}

bool IsGeneralError(const QString& state) {
    return state == QLatin1String("HY000") || state == QLatin1String("S1000");
}

} // namespace

FailureReach ReachOf(const DatabaseError& error) {
    const QString& state = error.sqlState();
    // Class 08 is ODBC's connection exception: link failure (08S01), not open (08003), closed by
    // the server (08007), and the like. HYT01 is a connection that stopped answering.
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("HYT01") || IsFreeTdsLinkLoss(error))
        return FailureReach::Connection;
    for (const int code : kServerOutOfRoom)
        if (error.nativeCode() == code)
            return FailureReach::Storage;
    if (error.nativeCode() == kSqliteFull && IsGeneralError(state))
        return FailureReach::Storage;
    return FailureReach::Statement;
}

bool AnswerLost(const DatabaseError& error) {
    if (ReachOf(error) == FailureReach::Connection)
        return true;
    const QString& state = error.sqlState();
    // The statement's time limit (HYT00, S1T00 in the older spelling) and a cancel (HY008, S1008).
    return state == QLatin1String("HYT00") || state == QLatin1String("S1T00") ||
           state == QLatin1String("HY008") || state == QLatin1String("S1008");
}

} // namespace quenlow
