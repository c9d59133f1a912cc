#pragma once

#include "cli/StoredChoices.h"
#include "import/ImportOptions.h"
#include "import/RunReportCollector.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace quenlow {

class Database;
struct ImportCommandLine;
class SecretStore;

// The exit status of quenlow-import.
enum ImportCommandStatus : int {
    // Every data row is in the database; a check found nothing that would be skipped or cut.
    kImportClean = 0,
    // Rows were rejected or files skipped (or would be, in a check), and some rows arrived.
    kImportIncomplete = 1,
    // A usage error, a missing password, a connection that could not be opened, a run that stopped
    // at its first checks, a report file that could not be written, or problems and no row in the
    // database.
    kImportFailed = 2,
    // A run stopped by a signal ends with 128 + the signal's number (130 for SIGINT, 143 for
    // SIGTERM, 129 for SIGHUP), as shells expect.
    kImportSignalled = 128,
};

// What quenlow-import works with besides its arguments. main() hands in the real database, the
// desktop's secret store and the process's standard streams; the tests hand in a recording
// database and capture what is written.
struct ImportCommandContext {
    Database& database;
    // Asked for the password only when it is needed and not given; none means no store answers.
    SecretStore* secrets = nullptr;
    // All of standard input, read for --password-stdin, which refuses a terminal.
    std::function<QByteArray()> readStandardInput = {};
    bool standardInputIsTerminal = false;
    std::function<void(QByteArrayView)> writeOut = {};
    std::function<void(QByteArrayView)> writeErr = {};
    // Standard error is a terminal of this many columns: the progress line is drawn there.
    bool errorIsTerminal = false;
    int terminalColumns = 80;
    // Where the run's report is kept, beside the window's; empty keeps it in memory only.
    QString reportsFolder = RunReportsFolder();
    // Starts telling `stop` the number of each stop signal (SIGINT, SIGTERM, SIGHUP) the process
    // receives, from its event loop, until the value returned is dropped; empty: signals are left
    // to their defaults.
    std::function<std::shared_ptr<void>(std::function<void(int signal)> stop)> watchStopSignals = {};
};

// quenlow-import: the arguments after the program's name, run as "Start Importing" (or "Check
// Files") runs them in the window, with the choices not given taken from the user's stored ones.
// Returns the exit status.
int RunImportCommand(const QStringList& arguments, ImportCommandContext& context);

// The options an import (not a preview, not a resume) of `line` runs with: the user's stored
// choices with the command line's over them. Throws an Error that names the option to give when
// a stored choice cannot serve; each stored entry that cannot be read is told to `unreadable`.
ImportOptions ImportOptionsOf(const ImportCommandLine& line, const UnreadableSetting& unreadable);

} // namespace quenlow
