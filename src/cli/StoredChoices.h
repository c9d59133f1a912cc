#pragma once

#include "db/ConnectionSettings.h"
#include "import/ImportOptions.h"

#include <QString>
#include <functional>

namespace quenlow {

// Told the description of each stored entry that cannot be read.
using UnreadableSetting = std::function<void(const QString& description)>;

// The import choices the main window restores when it opens, read from the same settings store
// with the same keys and defaults, and settled the same way: within a group of options the first
// one stored as True is the selected one, and one stored as False before it is cleared even when
// it was selected. An entry that cannot be read leaves its option as the window starts with it
// ("Comma-space", "Create New Table", the first line naming the columns), as the window does
// after its error report. The append target and "Ignore first line" are not stored; they keep
// their defaults (none, off).
ImportOptions StoredImportOptions(const UnreadableSetting& unreadable);

// The window's check boxes "Fields may be in double quotes (CSV)" and "Unicode text columns
// (NVARCHAR(MAX))" as stored (both off when not stored or unreadable); StoredImportOptions reads
// them too.
bool StoredQuotedFields(const UnreadableSetting& unreadable);
bool StoredUnicodeColumns(const UnreadableSetting& unreadable);
// "Detect column types from the data", off when not stored or unreadable.
bool StoredDetectTypes(const UnreadableSetting& unreadable);
// The window's "Fast load" box as it restores it: off when absent or unreadable.
bool StoredFastLoad(const UnreadableSetting& unreadable);
// The window's "Keep a load ledger in the database" box: off when absent or unreadable.
bool StoredKeepLedger(const UnreadableSetting& unreadable);
// The window's "Load up to N files at a time": 1 when absent or unreadable, and a number beyond
// what the window offers taken as the nearest it does.
int StoredFilesAtOnce(const UnreadableSetting& unreadable);

// The login values the login window restores when it opens (server, port, user, database and
// "Local Connection"), without the password, which the secret store keeps. An entry that cannot
// be read stays empty, as the window's box does.
ConnectionSettings StoredConnectionSettings(const UnreadableSetting& unreadable);

} // namespace quenlow
