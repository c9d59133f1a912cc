#pragma once

#include "db/ConnectionSettings.h"
#include "import/ImportOptions.h"
#include "import/ImportOutcome.h"
#include "import/RunReport.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenlow {

class BusyState;
class Connection;
class Database;
class FileEntries;
class RunReportSink;
class TableList;
class UserPort;

// What the main window shows while an import runs: file i of n and its name, rows sent,
// statements failed. It changes nothing of the run.
struct ImportProgress {
    int fileIndex = 0; // 1-based; 0 before the first file
    int fileCount = 0;
    QString path;
    qint64 rowsSent = 0;
    int statementsFailed = 0; // every error report of the run so far, one per failed step
    // Rows left out because their file stopped when the connection was lost or the database full.
    qint64 rowsNotSent = 0;
    // How long the statement in progress has waited for the server, in whole seconds; 0 when it
    // has not waited a second.
    int waitingSeconds = 0;
    bool finished = false;
    // For the share done and the time left: the bytes of all listed files as the run found them at
    // its start, the bytes of the files done and of the current one so far, and the time since the
    // first file began.
    qint64 bytesTotal = 0;
    qint64 bytesDone = 0;
    qint64 elapsedMs = 0;
    // How long the run has waited for the current file (opened, read, its size asked), in whole
    // seconds; 0 when it has not waited a second.
    int fileWaitingSeconds = 0;
    // While the current file is read once to choose its column types: the share of it read.
    std::optional<int> typeDetectionPercent;
    // A run loading several files at once: how many are loading now (the file above being the
    // first of them in the list); 1 for a run of one file at a time.
    int filesLoading = 1;
};

// Everything "Start Importing" works with. The window hands in its own parts; the tests hand in
// SQLite behind the ODBC driver name, a scripted user port and plain lists.
struct ImportContext {
    Database& database;
    UserPort& user;
    FileEntries& files;
    TableList& tables;
    BusyState& busy;
    std::function<ImportOptions()> options;              // read from the window when the run asks
    std::function<ConnectionSettings()> connection;      // the login window's current values
    std::function<void(const ImportProgress&)> progress; // may be empty
    // Gives the caller's event loop a turn between rows, as often as it sees fit; empty: the
    // calling thread's own event loop, a few milliseconds apart (YieldToEventLoop).
    std::function<void()> yield = {};
    // Starts telling `show`, once a second, how long the statement in progress has waited for the
    // server, until the value returned is dropped; empty: the wait is not shown.
    std::function<std::shared_ptr<void>(std::function<void(int seconds)> show)> watchServerWait = {};
    // From the run's start until the value returned is dropped, a statement still waiting a moment
    // after `stopped` answers true (its cancel not heeded) is given up, the connection counted as
    // lost and the row in doubt; empty: a stop waits for the statement's answer.
    std::function<std::shared_ptr<void>(std::function<bool()> stopped)> giveUpWhenStopped = {};
    // One file of a run loading several at once: returns once every file before it in the list is
    // done. Empty: a run of one file at a time, where they all are.
    std::function<void()> waitForTurn = {};
    // One file of a run loading several at once: its claim in the load ledger waits for those of
    // the files before it in the list (beforeClaim), and lets later files claim once it has
    // (afterClaim). Empty: a run of one file at a time, whose claims come in list order anyway.
    std::function<void()> beforeClaim = {};
    std::function<void()> afterClaim = {};
};

// Where a run that finishes an earlier one takes up a file.
struct ResumePoint {
    // The lines up to this one had their outcome in the earlier run: they are read, not sent.
    qint64 afterLine = 0;
    // Lines the earlier run sent without an answer: never sent again, each reported in doubt.
    LineNumbers inDoubt;
    // The table the earlier run made for the file: the rows are appended to it, the file's first
    // line being its header, instead of making the table again.
    std::optional<QString> madeTable;
    // The file's row in the load ledger, when the earlier run kept one: that load is taken over at
    // once and finished from the ledger's last line, which is the truth where the two differ.
    QString ledgerLoad;
};

// What a run does beyond the plain import; the defaults are the plain import.
struct RunSettings {
    // Told what became of every file and line; none keeps no report.
    RunReportSink* report = nullptr;
    // Failures go into the report instead of one error report each; the closing message still
    // counts them. Needs a report.
    bool collectErrors = false;
    // "Check Files": every listed file is read, split and fitted with the current options, and
    // nothing is sent. No connection is opened for a new table; for an append the table's column
    // count is asked for, and the report says when the server did not answer. Failures are
    // collected and there is no closing message.
    bool checkOnly = false;
    // A run that finishes an earlier one: where each file (by its place in the list, from 0) is
    // taken up. A file beyond the list starts at its beginning, as in a plain run.
    QList<ResumePoint> resume = {};
    // Told, before the first file, every listed file as the run found it at its start: its size,
    // modification time and a hash of its head, what a run finishing this one checks the files
    // against. A file that cannot be measured (missing, unreadable, a pipe) is told unmeasured.
    // Empty: only the sizes are asked for.
    std::function<void(const QList<RunPlanFile>& files)> measured = {};
    // With the load ledger (ImportOptions::keepLedger): a file whose content was loaded into the
    // same table before is loaded once more (otherwise it is skipped, or the user is asked when
    // `askBeforeLoadingAgain`), and a claim whose load has not moved for `staleClaimSeconds` is
    // taken for that of a loader that died and is taken over.
    bool loadAgain = false;
    bool askBeforeLoadingAgain = false;
    int staleClaimSeconds = 600;
    // Only loads the ledger holds as stopped (or whose loader died) are finished; a file without
    // one is skipped.
    bool onlyStoppedLoads = false;
};

// "Start Importing" (Form2.PushButton1_Click): checks the choices, then imports every listed
// file, in list order, into a new table or the chosen one, and ends with one message box.
//
// With "Load up to N files at a time" (ImportOptions::filesAtOnce), up to N files load at once,
// each on a thread of its own over a connection of its own, begun in list order. The table names
// are decided in list order (a name an earlier file of the list takes is taken for a later one),
// and the reports, messages, questions and table list changes of a file come after those of every
// earlier file, as a run of one file at a time gives them; the journal of each file is written as
// its rows go. A check of the files ("Check Files") goes one file at a time.
//
// The files are opened, measured and read on a thread of their own that reads ahead, while the
// run waits with its event loop turning: a file on a share that stops answering leaves the
// window live, the wait is shown, and a stop ends the run within a moment however long the read
// hangs.
class ImportRun {
public:
    explicit ImportRun(ImportContext context, RunSettings settings = {});
    // Imports and tells what became of every file. Does nothing (End::NotStarted) while this run
    // is already in progress: the window stays live, so "Start Importing" can be clicked again.
    RunOutcome run();

    // True while run() is in progress.
    bool isRunning() const { return m_running.load(); }
    // Asks the run to stop at its next row: the statement waiting for the server, if any, is
    // cancelled, the current file's connection is closed, no further file is started and no
    // closing message is shown; the outcome (End::Stopped) carries the words of one. Rows already
    // sent stay. Made to be called from an event handled while the run waits, or from another
    // thread.
    void requestStop() { m_stop.request(); }

    // The stop of one run, shared with the run in progress: the request, and the connections
    // whose statements in progress a request cancels (one for each file loading).
    class StopSwitch {
    public:
        void request() noexcept;
        bool requested() const noexcept { return m_requested.load(std::memory_order_relaxed); }
        void reset() noexcept { m_requested.store(false); }
        // A request cancels this connection's statement in progress until it is forgotten.
        void watch(Connection* connection);
        void forget(Connection* connection) noexcept;
        void forgetAll() noexcept;

    private:
        std::atomic<bool> m_requested{false};
        std::mutex m_lock;
        std::vector<Connection*> m_connections;
    };

private:
    ImportContext m_context;
    RunSettings m_settings;
    std::atomic<bool> m_running{false};
    StopSwitch m_stop;
};

// The column count of `table` as a check of an append reads it: on a connection of its own, opened
// and closed for it, with the run's time limit on the statement. `opened` (when given) tells a
// failure to connect from one of the table. Failures raise DatabaseError (or Error).
int CountTableColumns(Database& database, const ConnectionSettings& settings, const QString& table,
                      bool* opened = nullptr);

} // namespace quenlow
