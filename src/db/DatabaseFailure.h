#pragma once

namespace quenlow {

class DatabaseError;

// What a failed statement says about the statements that would follow it on the same connection.
enum class FailureReach {
    Statement,  // the server rejected this statement; the next one may well succeed
    Connection, // the connection is gone: every further statement on it fails the same way
    Storage,    // the database has run out of room: every further row fails the same way
};

// Tells the failures that end a connection's usefulness from those that cost one statement.
// Decided by the SQLSTATE and the driver's native code, never by the message text.
FailureReach ReachOf(const DatabaseError& error);

// True when a statement's answer never came: the connection failed under it, its time limit ran
// out, or it was cancelled. The server may have carried it out all the same, so its rows are in
// doubt, never refused. Decided by the SQLSTATE and the driver's native code.
bool AnswerLost(const DatabaseError& error);

} // namespace quenlow
