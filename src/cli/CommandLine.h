#pragma once

#include "core/ErrorReport.h"
#include "import/ImportOptions.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quenlow {

// The program's name on the command line, at the start of every line it writes that is about no
// file in particular.
inline constexpr const char* kImportCommandName = "quenlow-import";

// A command line that cannot be run as it stands; the description says what to change.
class UsageError : public Error {
public:
    using Error::Error;
};

// What quenlow-import was asked to do, exactly as the command line says it. Whatever is not given
// here stays empty and comes from the user's stored choices when the import runs.
struct ImportCommandLine {
    enum class Action { Import, Help, Version };
    Action action = Action::Import;

    QStringList files; // as given, in order

    std::optional<QString> server;
    std::optional<QString> port;
    bool localConnection = false; // --local; --port turns it off for this run
    std::optional<QString> user;
    std::optional<QString> database;
    bool passwordFromStandardInput = false;

    std::optional<QString> createPattern;
    std::optional<QStringList> columns; // the names as typed into the column prompts
    std::optional<QString> appendTable;
    bool skipFirstLine = false;

    std::optional<SeparatorChoice> separator;
    QString otherSeparator; // with SeparatorChoice::Other

    bool collectErrors = false;
    bool checkOnly = false;
    bool quiet = false;
    QString reportPath; // empty: no report file asked for

    // --preview FILE: the file's first rows as the import would cut them; nothing connects.
    std::optional<QString> previewFile;

    // --quoted / --unquoted and --unicode-columns / --text-columns; none: the stored choice.
    std::optional<bool> quotedFields;
    std::optional<bool> unicodeColumns;
    // --detect-types / --no-detect-types; none: the stored choice.
    std::optional<bool> detectTypes;

    std::optional<bool> fastLoad; // --fast or --no-fast; none: the stored choice

    // --ledger / --no-ledger; none: the stored choice. --load-again loads a file the ledger holds
    // as loaded once more; --finish-stopped finishes the listed files' stopped loads only;
    // --stale-claims SECONDS: how long a claim may stand still before another run takes it over.
    std::optional<bool> keepLedger;
    bool loadAgain = false;
    bool finishStopped = false;
    std::optional<int> staleClaimSeconds;

    // --parallel N: load up to N files at a time, 1 to ImportOptions::kMaxFilesAtOnce; none: the
    // stored choice.
    std::optional<int> filesAtOnce;

    // --resume REPORT.json: finish the run that report names, with its files, options and tables.
    std::optional<QString> resumeReport;

    bool operator==(const ImportCommandLine&) const = default;
};

// Reads the arguments after the program's name. Values follow their option as the next argument
// or after "=" ("--server db01", "--server=db01"); "--" ends the options, so a file may start with
// a dash. "--help" or "--version" anywhere wins over everything else. Throws UsageError for an
// unknown option, a missing or empty value, a value option given twice, options that exclude each
// other, a port that is no number from 1 to 65535, a number of files at a time beyond what the
// window offers, an empty column name, or no file at all (a preview names its one file after
// --preview, and no other).
ImportCommandLine ParseImportCommandLine(const QStringList& arguments);

// The text of --help: every option, what is taken from the stored choices, what is written where,
// and the exit status.
QString ImportCommandHelp();
// The text of --version: "quenlow-import (Quenlow) <version>".
QString ImportCommandVersion();

} // namespace quenlow
