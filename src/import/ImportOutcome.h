#pragma once

#include "db/Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quenlow {

// Why a listed file sent nothing at all.
enum class FileSkip {
    None,
    NotListed,       // its entry could not be read from the list
    NoConnection,    // its connection could not be opened
    Unreadable,      // the file could not be opened or its first line read
    EmptyFirstLine,  // nothing to name the columns after or fit the rows to
    NoTableMode,     // neither a new table nor an append is chosen
    TableListed,     // the new table's name is already in the table list
    EmptyTableName,  // the table name box is empty
    NoColumnNaming,  // no way of naming the columns is chosen
    NoColumnName,    // a column name was not given when asked for
    TableRefused,    // the server refused to make the new table
    NoTableSelected, // an append without a table
    ColumnsUnknown,  // the appended table's columns could not be counted
    WidthMismatch,   // the file's width is not the appended table's
    OneLine,         // a file of one line sends no rows
    UnclosedQuote,   // fields in quotes: the first line opens a quote that is never closed
    AlreadyLoaded,   // the load ledger: the file's content is in the table already
    BeingLoaded,     // the load ledger: another loader is loading it now
    NoLoadToFinish,  // the load ledger: finishing stopped loads, and this file has none
    LedgerFailed,    // the load ledger could not be made or read
};

// Why a file stopped before its last line.
enum class FileStop {
    None,
    ConnectionLost, // the connection is gone: every further statement would fail the same way
    StorageFull,    // the database has run out of room
    ReadFailed,     // the file could not be read any further
    RunStopped,     // the run was asked to stop
};

// What became of one listed file.
struct FileOutcome {
    enum class Kind { Created, Appended, Checked, Skipped };
    int index = 0; // 1-based, in list order
    QString path;
    QString table;
    Kind kind = Kind::Skipped;
    FileSkip skip = FileSkip::None;
    FileStop stop = FileStop::None;
    qint64 stopLine = 0; // the line the file stopped at, when it stopped
    // The failure behind a skip or a stop, as the database or the run described it.
    std::optional<DatabaseError> failure;
    qint64 rowsSent = 0;    // for a check: the rows that would be sent
    qint64 rowsRefused = 0; // refused by the database, or kept back by the run
    qint64 rowsNotSent = 0; // left out because the file stopped
    qint64 rowsInDoubt = 0; // sent without an answer
    // Rows wider than the first line, their extra values dropped, and narrower ones, padded; a
    // check counts the rows it would cut or pad.
    qint64 rowsCut = 0;
    qint64 rowsPadded = 0;
    int width = 0; // fields of the first line, once read
    // The file's connection, or the connection a check opened to count the table's columns,
    // could not be opened.
    bool connectionFailed = false;
    // The file's row in the load ledger, when the run kept one.
    QString ledgerLoad;
};

// What a run did, for a front end to decide its closing words and exit status from.
struct RunOutcome {
    enum class End {
        NotStarted, // another run was in progress, or the first checks stopped it with their message
        Finished,   // every listed file was taken in turn
        Stopped,    // asked to stop before its end
    };
    End end = End::NotStarted;
    QList<FileOutcome> files;
    int errorReports = 0; // every failed step of the run, shown or collected
    // The lines of the closing message the run showed; none when it showed none.
    QStringList closingMessage;

    qint64 rowsSent() const;
    qint64 rowsRefused() const;
    qint64 rowsNotSent() const;
    qint64 rowsInDoubt() const;
    qint64 rowsCut() const;
    qint64 rowsPadded() const;
    // A file skipped for a reason that needs the user; not one the load ledger has in hand.
    bool anySkipped() const;
    // Files not loaded whole: skipped, or stopped before their last line (as the run report counts
    // the files it gives a reason for).
    int filesSkipped() const;
    // True when a file's connection could not be opened.
    bool connectionFailed() const;
};

} // namespace quenlow
