#pragma once

#include <QString>
#include <optional>

namespace quenlow {

enum class SeparatorChoice { None, CommaSpace, Comma, Other };
enum class TableMode { None, CreateNew, AppendExisting };
enum class ColumnNaming { None, FirstLine, AskUser };

// The import choices of the main window, read from its controls at the moment the import asks.
struct ImportOptions {
    SeparatorChoice separatorChoice = SeparatorChoice::CommaSpace;  // Option5 / Option6 / Option7
    QString otherSeparator = QStringLiteral(",");                   // Text3, used unchanged
    TableMode tableMode = TableMode::CreateNew;                     // Option1 / Option2
    ColumnNaming columnNaming = ColumnNaming::FirstLine;            // Option3 / Option4
    QString tableNamePattern = QStringLiteral("NewTable[counter]"); // Text2
    std::optional<QString> appendTable;                             // the List1 selection
    bool skipFirstLine = false;                                     // Check2
    // "Fields may be in double quotes (CSV)": a field in double quotes may hold the separator,
    // quotes ("") and line breaks (QuotedRecordReader).
    bool quotedFields = false;
    // "Unicode text columns (NVARCHAR(MAX))": new tables get columns that keep every character,
    // instead of TEXT, which keeps the database's code page only.
    bool unicodeColumns = false;
    // "Detect column types from the data": a new table's columns get the narrowest types that keep
    // every value of the whole file exactly (whole numbers, decimals, dates, date-times, times,
    // Unicode text sized to the longest value), read before the table is made.
    bool detectTypes = false;
    // Fast load: rows go in statements of many rows, each refused statement sent again in smaller
    // pieces until every refused row is found. Off: one statement per row.
    bool fastLoad = false;
    // "Keep a load ledger in the database": each file's load is recorded in the table
    // QuenlowLoads of the target database, in the same transactions as its rows (LoadLedger).
    bool keepLedger = false;
    // "Load up to N files at a time": the run loads this many listed files at once, each over a
    // connection of its own, while names, reports, messages and the closing message stay those of
    // a run of one file at a time. 1: one file at a time.
    int filesAtOnce = 1;
    static constexpr int kMaxFilesAtOnce = 16;

    // ", " for comma-space, "," for comma, the user's own text for other, empty when none is set.
    QString separatorText() const {
        switch (separatorChoice) {
        case SeparatorChoice::CommaSpace:
            return QStringLiteral(", ");
        case SeparatorChoice::Comma:
            return QStringLiteral(",");
        case SeparatorChoice::Other:
            return otherSeparator;
        case SeparatorChoice::None:
            break;
        }
        return {};
    }

    bool operator==(const ImportOptions&) const = default;
};

} // namespace quenlow
