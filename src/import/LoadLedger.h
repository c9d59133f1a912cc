#pragma once

#include "import/ColumnTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace quenlow {

class Connection;

// The load ledger: a table in the target database that keeps one row per file load, written in
// the same transactions as the rows themselves, so that the database, not a file on one machine,
// says which lines of a file are in its table. It makes every line land exactly once, whatever
// breaks: a run that loses its connection reads the ledger to learn whether its last statement was
// committed; a stopped or killed load is finished from the ledger's last line, on any machine; a
// file whose content was loaded into the same table before is not loaded again unless asked; and
// several loaders on the same files each claim a file before loading it, the database deciding.

// The ledger's table in the target database.
inline constexpr char kLedgerTable[] = "QuenlowLoads";

// A claim whose load has not moved for this long is taken for that of a loader that died, and
// another may take it over. A statement may wait five minutes for the server; twice that leaves
// room for a slow one, and a loader that died is noticed the same evening.
inline constexpr int kDefaultStaleClaimSeconds = 600;

// What the ledger knows a file's content by.
struct FileFingerprint {
    qint64 size = 0;
    QString sha256; // 64 lower-case hexadecimal digits
};

// Reads the whole file; throws Error when it cannot. `stopped` is asked between blocks.
FileFingerprint FingerprintFile(const QString& path, const std::function<bool()>& stopped = {});

enum class LoadState { Loading, Done, Stopped };
QString LoadStateName(LoadState state);

// One row of the ledger.
struct LedgerLoad {
    QString loadId;
    // The file's content and its table, as the claim the database arbitrates: one load of a
    // content into a table at a time, and a done one stands against loading it again.
    QString claimKey;
    QString filePath;
    qint64 fileSize = 0;
    QString sha256;
    QString table;
    bool madeTable = false; // the load makes its table (a new table), rather than appending
    QString runId;
    QString machine;
    QString startedAt; // UTC, ISO 8601 with milliseconds, as written
    QString endedAt;
    QString heartbeat; // the last time the load moved
    LoadState state = LoadState::Loading;
    // The last line whose outcome is known and kept (the first line of the last row stored or
    // refused); the lines after it are still to be loaded.
    qint64 lastLine = 0;

    bool operator==(const LedgerLoad&) const = default;
};

// The claim key of a content and a table: the server compares table names without regard to case.
QString LedgerClaimKey(const QString& sha256, const QString& table);
// The time as the ledger writes it.
QString LedgerTime(const QDateTime& time);

// The ledger's statements, for the database the dialect names.
QString LedgerCreateTableText(TypeDialect dialect);
QString LedgerClaimText(const LedgerLoad& load, TypeDialect dialect);
QString LedgerSelectText(const QString& column, const QString& value, TypeDialect dialect);
QString LedgerProgressText(const QString& loadId, qint64 lastLine, const QString& heartbeat, TypeDialect dialect);
// Takes a load over for another run, only if it is still as it was read (its heartbeat and state
// unchanged): two loaders that try at once cannot both win.
QString LedgerTakeOverText(const LedgerLoad& seen, const QString& runId, const QString& machine,
                           const QString& heartbeat, TypeDialect dialect);
QString LedgerFinishText(const QString& loadId, LoadState state, qint64 lastLine, const QString& endedAt,
                         TypeDialect dialect);

// A load as the ledger's row gives it (the columns in the order of LedgerSelectText).
LedgerLoad LedgerLoadFromRow(const QStringList& row);

// What a claim found.
struct LedgerClaim {
    enum class Kind {
        Fresh,         // a new load: nothing of this content was loaded into the table before
        TakenOver,     // a load that stopped, or whose loader died, is this run's to finish
        AlreadyLoaded, // the content is in the table: `load` tells when and by which run
        BeingLoaded,   // another loader is at it now
        NoneStopped,   // only stopped loads were to be finished, and this content has none
    };
    Kind kind = Kind::Fresh;
    LedgerLoad load;
};

// The ledger as one run uses it, over a connection of the target database.
class LoadLedger {
public:
    LoadLedger(Connection& connection, TypeDialect dialect, QString runId, QString machine,
               int staleSeconds = kDefaultStaleClaimSeconds);

    // Makes the ledger's table when the database has none.
    void ensureTable();
    struct ClaimRules {
        // A content loaded before is loaded once more, as a load of its own.
        bool loadAgain = false;
        // Nothing new is claimed: only a stopped load (or one whose loader died) is taken over.
        bool onlyStopped = false;
        // The load of the run this one finishes, taken over at once however fresh its claim,
        // since that run has ended.
        QString finishesLoad;
    };
    // Claims the load of a file's content into `table`.
    LedgerClaim claim(const QString& path, const FileFingerprint& fingerprint, const QString& table,
                      bool madeTable, const ClaimRules& rules);
    // Lets go of a fresh claim under which nothing was stored (the file was skipped after all).
    void release(const QString& loadId);
    std::optional<LedgerLoad> load(const QString& loadId);
    void finish(const QString& loadId, LoadState state, qint64 lastLine);

    TypeDialect dialect() const { return m_dialect; }
    const QString& runId() const { return m_runId; }

private:
    std::optional<LedgerLoad> loadWhere(const QString& column, const QString& value);
    bool stale(const LedgerLoad& load) const;

    Connection& m_connection;
    TypeDialect m_dialect;
    QString m_runId;
    QString m_machine;
    int m_staleSeconds;
};

} // namespace quenlow
