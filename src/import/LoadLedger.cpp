/*
 * Keeps the load ledger, a table with one row per load of a file's content into a table: who holds
 * it, its state, heartbeat and the last line stored. FingerprintFile hashes a file with SHA-256,
 * and that hash with the lower-cased table name is the claim key. The Ledger*Text functions build
 * each statement as text, passing every text value through Literal. LoadLedger runs them on a
 * connection it borrows but does not own. claim inserts a row and lets the unique ClaimKey decide
 * between loaders; when refused, it reads the standing row and takes it over only if it is
 * stopped, named by the caller, or stale.
 */
#include "import/LoadLedger.h"

#include "core/ErrorReport.h"
#include "db/Database.h"
#include "db/DatabaseFailure.h"
#include "import/SqlText.h"

#include <memory>
#include <openssl/evp.h>
#include <QFile>
#include <QUuid>

namespace quenlow {

namespace {

// Read in blocks of this size: large enough to keep the disk busy, small enough to stop promptly.
constexpr qint64 kFingerprintBlock = 1 << 20;

// The columns in the order every select gives them.
const char* const kColumns =
    "[LoadId], [ClaimKey], [FilePath], [FileSize], [FileSha256], [TableName], [MadeTable], [RunId], "
    "[Machine], [StartedAt], [EndedAt], [Heartbeat], [State], [LastLine]";

// A text literal for the ledger's own statements: apostrophes doubled, N'' where the server needs
// it to keep every character (a path may hold any).
QString Literal(const QString& text, TypeDialect dialect) {
    // Apostrophes are doubled, so O'Brien becomes N'O''Brien' on SQL Server and 'O''Brien' on the
    // embedded database.
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("''"));
    return (dialect == TypeDialect::SqlServer ? QStringLiteral("N'") : QStringLiteral("'")) + escaped + u'\'';
}

// Every statement names the ledger through this bracketed name, so a name with spaces or odd
// characters still reads as one identifier.
QString Table() {
    return u'[' + QLatin1String(kLedgerTable) + u']';
}

} // namespace

// Reads in 1 MiB blocks and asks `stopped` before each one, so a stop ends the hash within one
// block; the size is counted from the bytes actually read, not asked of the file system.
FileFingerprint FingerprintFile(const QString& path, const std::function<bool()>& stopped) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // The whole file is hashed before its first row goes: with the processor's own SHA-256
    // instructions where it has them, several times the speed of Qt's portable code, so the ledger
    // costs a large file little more than reading it once more.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        throw Error(QStringLiteral("Cannot hash %1: the SHA-256 of the system's cryptography library is "
                                   "not available.")
                        .arg(path));
    FileFingerprint fingerprint;
    // Left uninitialized because each read fills it; only the first `read` bytes are hashed.
    QByteArray block(kFingerprintBlock, Qt::Uninitialized);
    for (;;) {
        if (stopped && stopped())
            throw Error(QStringLiteral("Reading %1 was stopped.").arg(path));
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        // A read of 0 is the end of the file; an empty file gets size 0 and the hash of no bytes.
        if (read == 0)
            break;
        EVP_DigestUpdate(hash.get(), block.constData(), size_t(read));
        fingerprint.size += read;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 gives 32 bytes, whose hex is the 64 characters the CHAR(64) column holds.
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    fingerprint.sha256 =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    return fingerprint;
}

// Any state other than Loading and Done is written "stopped"; LedgerLoadFromRow reads these three
// words back and takes any unknown word for Stopped.
QString LoadStateName(LoadState state) {
    switch (state) {
    case LoadState::Loading:
        return QStringLiteral("loading");
    case LoadState::Done:
        return QStringLiteral("done");
    case LoadState::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

// The table name is lower-cased, so content loaded into "Sales" and into "sales" claims the same
// key.
QString LedgerClaimKey(const QString& sha256, const QString& table) {
    return sha256 + u'|' + table.toLower();
}

// Always UTC with milliseconds, in the format stale() parses back, so heartbeats written on
// different machines compare directly.
QString LedgerTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString LedgerCreateTableText(TypeDialect dialect) {
    // Text columns hold any character on both databases; the times are ISO 8601 texts, which sort
    // as the times do and read the same on every machine.
    const QString columns = QStringLiteral(
        "([LoadId] NVARCHAR(40) NOT NULL PRIMARY KEY, [ClaimKey] NVARCHAR(400) NOT NULL UNIQUE, "
        "[FilePath] NVARCHAR(4000) NOT NULL, [FileSize] BIGINT NOT NULL, [FileSha256] CHAR(64) NOT NULL, "
        "[TableName] NVARCHAR(256) NOT NULL, [MadeTable] INT NOT NULL, [RunId] NVARCHAR(40) NOT NULL, "
        "[Machine] NVARCHAR(256) NOT NULL, [StartedAt] NVARCHAR(32) NOT NULL, [EndedAt] NVARCHAR(32) NULL, "
        "[Heartbeat] NVARCHAR(32) NOT NULL, [State] NVARCHAR(16) NOT NULL, [LastLine] BIGINT NOT NULL);");
    // On SQL Server the table is made only when OBJECT_ID finds no user table of that name; the
    // embedded database uses CREATE TABLE IF NOT EXISTS.
    if (dialect == TypeDialect::SqlServer)
        return QStringLiteral("IF OBJECT_ID(N'%1', N'U') IS NULL CREATE TABLE ").arg(QLatin1String(kLedgerTable)) +
               Table() + columns;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + Table() + columns;
}

// The values follow kColumns one to one; EndedAt starts NULL and MadeTable is stored as 1 or 0.
QString LedgerClaimText(const LedgerLoad& load, TypeDialect dialect) {
    // Joined, not filled in with arg(): a path may hold "%1" of its own.
    const QStringList values{Literal(load.loadId, dialect),
                             Literal(load.claimKey, dialect),
                             Literal(load.filePath, dialect),
                             QString::number(load.fileSize),
                             Literal(load.sha256, dialect),
                             Literal(load.table, dialect),
                             QString::number(load.madeTable ? 1 : 0),
                             Literal(load.runId, dialect),
                             Literal(load.machine, dialect),
                             Literal(load.startedAt, dialect),
                             QStringLiteral("NULL"),
                             Literal(load.heartbeat, dialect),
                             Literal(LoadStateName(load.state), dialect),
                             QString::number(load.lastLine)};
    return QStringLiteral("INSERT INTO ") + Table() + u'(' + QLatin1String(kColumns) + QStringLiteral(") VALUES(") +
           values.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// `column` goes into the brackets as given, unescaped; only `value` is made a literal.
QString LedgerSelectText(const QString& column, const QString& value, TypeDialect dialect) {
    return QStringLiteral("SELECT %1 FROM %2 WHERE [%3] = %4;")
        .arg(QLatin1String(kColumns), Table(), column, Literal(value, dialect));
}

// Each progress record also moves the heartbeat, which is what keeps stale() from taking a live
// load for a dead loader's.
QString LedgerProgressText(const QString& loadId, qint64 lastLine, const QString& heartbeat, TypeDialect dialect) {
    return QStringLiteral("UPDATE %1 SET [LastLine] = %2, [Heartbeat] = %3 WHERE [LoadId] = %4;")
        .arg(Table(), QString::number(lastLine), Literal(heartbeat, dialect), Literal(loadId, dialect));
}

// The update matches only while the row still has the heartbeat and state seen when it was read;
// if another loader moved or took the load in between, no row changes, and claim reads the row
// back to learn who holds it.
QString LedgerTakeOverText(const LedgerLoad& seen, const QString& runId, const QString& machine,
                           const QString& heartbeat, TypeDialect dialect) {
    return QStringLiteral("UPDATE %1 SET [RunId] = %2, [Machine] = %3, [Heartbeat] = %4, [State] = %5, "
                          "[EndedAt] = NULL WHERE [LoadId] = %6 AND [Heartbeat] = %7 AND [State] = %8;")
        .arg(Table(), Literal(runId, dialect), Literal(machine, dialect), Literal(heartbeat, dialect),
             Literal(LoadStateName(LoadState::Loading), dialect), Literal(seen.loadId, dialect),
             Literal(seen.heartbeat, dialect), Literal(LoadStateName(seen.state), dialect));
}

// The CASE keeps the larger line: with LastLine at 500 in the table, finishing with 300 leaves
// 500.
QString LedgerFinishText(const QString& loadId, LoadState state, qint64 lastLine, const QString& endedAt,
                         TypeDialect dialect) {
    // Never back: a load taken over and stopped before it reached its last line keeps that line.
    return QStringLiteral("UPDATE %1 SET [State] = %2, [LastLine] = CASE WHEN [LastLine] > %3 THEN [LastLine] ELSE "
                          "%3 END, [EndedAt] = %4, [Heartbeat] = %4 WHERE [LoadId] = %5;")
        .arg(Table(), Literal(LoadStateName(state), dialect), QString::number(lastLine), Literal(endedAt, dialect),
             Literal(loadId, dialect));
}

// Expects the columns in kColumns order; fewer than 14 means the table is not the ledger. The hash
// is trimmed because a CHAR column may come back padded.
LedgerLoad LedgerLoadFromRow(const QStringList& row) {
    if (row.size() < 14)
        throw DatabaseError(QStringLiteral("The table %1 does not have the ledger's columns.")
                                .arg(QLatin1String(kLedgerTable)));
    LedgerLoad load;
    load.loadId = row[0];
    load.claimKey = row[1];
    load.filePath = row[2];
    load.fileSize = row[3].toLongLong();
    load.sha256 = row[4].trimmed();
    load.table = row[5];
    load.madeTable = row[6].toInt() != 0;
    load.runId = row[7];
    load.machine = row[8];
    load.startedAt = row[9];
    load.endedAt = row[10];
    load.heartbeat = row[11];
    const QString state = row[12];
    load.state = state == QLatin1String("done")      ? LoadState::Done
                 : state == QLatin1String("loading") ? LoadState::Loading
                                                      : LoadState::Stopped;
    load.lastLine = row[13].toLongLong();
    return load;
}

// The connection is held by reference and must outlive the ledger.
LoadLedger::LoadLedger(Connection& connection, TypeDialect dialect, QString runId, QString machine,
                       int staleSeconds)
    : m_connection(connection), m_dialect(dialect), m_runId(std::move(runId)), m_machine(std::move(machine)),
      m_staleSeconds(staleSeconds) {}

// A refusal of the statement itself is taken for a loader that made the table at the same moment;
// the count then checks that the table exists, and throws if it does not.
void LoadLedger::ensureTable() {
    try {
        m_connection.execute(LedgerCreateTableText(m_dialect));
    } catch (const DatabaseError& e) {
        // Two loaders that make it at the same moment: one of them is told it exists.
        if (ReachOf(e) != FailureReach::Statement)
            throw;
        m_connection.queryRows(QStringLiteral("SELECT COUNT(*) FROM %1;").arg(Table()));
    }
}

// Only the first row is read; LoadId is the primary key and ClaimKey is unique, so at most one row
// matches either.
std::optional<LedgerLoad> LoadLedger::loadWhere(const QString& column, const QString& value) {
    const QList<QStringList> rows = m_connection.queryRows(LedgerSelectText(column, value, m_dialect));
    if (rows.isEmpty())
        return std::nullopt;
    return LedgerLoadFromRow(rows.first());
}

std::optional<LedgerLoad> LoadLedger::load(const QString& loadId) {
    return loadWhere(QStringLiteral("LoadId"), loadId);
}

// A heartbeat that does not parse counts as stale; with 600 seconds, a heartbeat 600 or more
// seconds old is stale.
bool LoadLedger::stale(const LedgerLoad& load) const {
    const QDateTime heartbeat = QDateTime::fromString(load.heartbeat, Qt::ISODateWithMs);
    return !heartbeat.isValid() || heartbeat.secsTo(QDateTime::currentDateTimeUtc()) >= m_staleSeconds;
}

LedgerClaim LoadLedger::claim(const QString& path, const FileFingerprint& fingerprint, const QString& table,
                              bool madeTable, const ClaimRules& rules) {
    // Finishing only stopped loads overrides loading again, so such a run never inserts a second
    // claim.
    const bool loadAgain = rules.loadAgain && !rules.onlyStopped;
    LedgerLoad mine;
    mine.loadId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString key = LedgerClaimKey(fingerprint.sha256, table);
    // Loaded again, the content gets a claim of its own; the first load's still stands against a
    // plain run.
    mine.claimKey = loadAgain ? key + u'|' + mine.loadId : key;
    mine.filePath = path;
    mine.fileSize = fingerprint.size;
    mine.sha256 = fingerprint.sha256;
    mine.table = table;
    mine.madeTable = madeTable;
    mine.runId = m_runId;
    mine.machine = m_machine;
    mine.startedAt = LedgerTime(QDateTime::currentDateTimeUtc());
    mine.heartbeat = mine.startedAt;
    std::optional<LedgerLoad> existing;
    // No row is inserted here: only a load already in the ledger for this content and table can be
    // finished, and with none the unused `mine` goes back.
    if (rules.onlyStopped) {
        existing = loadWhere(QStringLiteral("ClaimKey"), key);
        if (!existing)
            return {LedgerClaim::Kind::NoneStopped, mine};
    } else {
        try {
            // The database arbitrates: of two loaders that claim the same content and table, one
            // insert stands and the other is refused for the key.
            m_connection.execute(LedgerClaimText(mine, m_dialect));
            return {LedgerClaim::Kind::Fresh, mine};
        } catch (const DatabaseError& e) {
            // Any failure other than a refused statement goes up; a refused insert with no row
            // under the key was refused for some other reason and goes up as well.
            if (ReachOf(e) != FailureReach::Statement || loadAgain)
                throw;
            existing = loadWhere(QStringLiteral("ClaimKey"), key);
            if (!existing)
                throw;
        }
    }
    // A done load is never taken over, whatever the rules.
    if (existing->state == LoadState::Done)
        return {LedgerClaim::Kind::AlreadyLoaded, *existing};
    // Free when stopped, when it is the very load the caller was asked to finish, or when its
    // heartbeat is stale.
    const bool free = existing->state == LoadState::Stopped ||
                      (!rules.finishesLoad.isEmpty() && existing->loadId == rules.finishesLoad) || stale(*existing);
    if (!free)
        return {LedgerClaim::Kind::BeingLoaded, *existing};
    m_connection.execute(
        LedgerTakeOverText(*existing, m_runId, m_machine, LedgerTime(QDateTime::currentDateTimeUtc()), m_dialect));
    // Whoever the row names now won.
    const std::optional<LedgerLoad> after = load(existing->loadId);
    if (!after)
        throw DatabaseError(QStringLiteral("The load %1 left the ledger while it was taken over.").arg(existing->loadId));
    // Won only when the row now names this run and is loading; otherwise another loader took it
    // first, and the claim reports what it made of the row.
    if (after->runId == m_runId && after->state == LoadState::Loading)
        return {LedgerClaim::Kind::TakenOver, *after};
    return {after->state == LoadState::Done ? LedgerClaim::Kind::AlreadyLoaded : LedgerClaim::Kind::BeingLoaded,
            *after};
}

// Deleting the row frees its claim key, so a later load of the same content into the same table is
// claimed afresh.
void LoadLedger::release(const QString& loadId) {
    m_connection.execute(
        QStringLiteral("DELETE FROM %1 WHERE [LoadId] = %2;").arg(Table(), Literal(loadId, m_dialect)));
}

// The current time is written as both EndedAt and the heartbeat.
void LoadLedger::finish(const QString& loadId, LoadState state, qint64 lastLine) {
    m_connection.execute(
        LedgerFinishText(loadId, state, lastLine, LedgerTime(QDateTime::currentDateTimeUtc()), m_dialect));
}

} // namespace quenlow
