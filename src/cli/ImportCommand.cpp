#include "cli/ImportCommand.h"

#include "cli/CommandLine.h"
#include "cli/CommandLineUserPort.h"
#include "cli/ConsoleText.h"
#include "cli/StoredChoices.h"
#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "db/Database.h"
#include "db/DatabaseThread.h"
#include "db/TableList.h"
#include "filelist/FileEntries.h"
#include "import/FilePreview.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "import/RunResume.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <optional>

namespace quenlow {

namespace {

// The progress line is redrawn at most this often.
constexpr qint64 kRedrawIntervalMs = 100;

QString Me() {
    return QLatin1String(kImportCommandName);
}

// Standard output and standard error, and the progress line that failure lines must not run into.
class Console {
public:
    Console(const ImportCommandContext& context, bool showProgress)
        : m_context(context), m_showProgress(showProgress && context.errorIsTerminal) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void out(const QString& line) {
        clearProgress();
        write(m_context.writeOut, OneLine(line));
    }
    void err(const QString& line) {
        clearProgress();
        write(m_context.writeErr, OneLine(line));
    }
    // A text of several lines as it stands (the help).
    void outText(const QString& text) {
        if (m_context.writeOut)
            m_context.writeOut(text.toUtf8());
    }

    void progress(const ImportProgress& progress, bool checking) {
        if (!m_showProgress || progress.finished || !m_context.writeErr)
            return;
        if (m_drawn.isValid() && m_drawn.elapsed() < kRedrawIntervalMs)
            return;
        m_drawn.start();
        QString text = OneLine(ProgressLine(progress, checking, m_context.terminalColumns - 1));
        const qsizetype shown = text.size();
        // Blanks over what a longer line before left on the screen.
        if (shown < m_shownWidth)
            text += QString(m_shownWidth - shown, QLatin1Char(' '));
        m_context.writeErr(QByteArray("\r") + text.toUtf8());
        m_shownWidth = shown;
        m_shown = true;
    }

    void clearProgress() {
        if (!m_shown)
            return;
        m_context.writeErr(QByteArray("\r") + QByteArray(m_shownWidth, ' ') + QByteArray("\r"));
        m_shown = false;
        m_shownWidth = 0;
    }

private:
    static void write(const std::function<void(QByteArrayView)>& to, const QString& line) {
        if (to)
            to(line.toUtf8() + '\n');
    }

    const ImportCommandContext& m_context;
    bool m_showProgress;
    bool m_shown = false;
    qsizetype m_shownWidth = 0;
    QElapsedTimer m_drawn;
};


// Hands everything the run tells to the collector, and writes each failure as one line on standard
// error as it happens (unless errors are collected). A failure of a whole file is followed by the
// file's skip reason, which mostly repeats it: the failure's line stands for both, and gets the
// line number when the file stopped at a line.
class PrintingReport : public RunReportSink {
public:
    PrintingReport(RunReportCollector& collector, Console& console, QStringList givenPaths, bool print,
                   bool checking, std::function<void()> newFile)
        : m_collector(collector), m_console(console), m_given(std::move(givenPaths)), m_print(print),
          m_checking(checking), m_newFile(std::move(newFile)) {}

    bool inFile() const { return m_inFile; }
    bool finished() const { return m_finished; }
    // From now on where a file stops is written even when errors are collected.
    void stopping() { m_stopping = true; }

    void runStarted(bool checkOnly) override { m_collector.runStarted(checkOnly); }
    void fileStarted(int index, const QString& path, TableMode mode, const QString& separator) override {
        flush();
        m_collector.fileStarted(index, path, mode, separator);
        m_path = m_given.value(index - 1, path);
        m_inFile = true;
        m_width = 0;
        if (m_newFile)
            m_newFile();
    }
    void firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                   bool isHeader) override {
        m_collector.firstLine(mark, raw, lineBreak, width, isHeader);
        m_width = width;
    }
    void tableChosen(const QString& table, const QStringList& columns) override {
        m_collector.tableChosen(table, columns);
    }
    void tableColumnTypes(const QStringList& types) override { m_collector.tableColumnTypes(types); }
    void ledgerLoad(const QString& loadId) override { m_collector.ledgerLoad(loadId); }
    void tableColumnCount(std::optional<int> count, const QString& whyUnknown) override {
        m_collector.tableColumnCount(count, whyUnknown);
        if (!count && !whyUnknown.isEmpty())
            line(m_path, 0, whyUnknown);
    }
    void lineSkipped(qint64 lineNumber, SkippedLine kind) override {
        m_collector.lineSkipped(lineNumber, kind);
    }
    void rowFitted(qint64 lineNumber, RowFit fit) override {
        m_collector.rowFitted(lineNumber, fit);
        // What a check is for: the lines whose values would not all arrive.
        if (m_checking && fit == RowFit::Cut)
            line(m_path, lineNumber,
                 QStringLiteral(
                     "The line has more fields than the first line's %1: the rest would be dropped.")
                     .arg(m_width));
    }
    void rowCutFields(qint64 lineNumber, qsizetype fields) override {
        // The values the window's report lists as cut are lost: an import says so as it goes.
        if (!m_checking)
            line(m_path, lineNumber,
                 QStringLiteral("the row has %1 fields, the first line %2; the last %3 were dropped.")
                     .arg(fields)
                     .arg(m_width)
                     .arg(fields - m_width));
    }
    void fileQuoting(bool quoted) override { m_collector.fileQuoting(quoted); }
    void lineMalformedQuote(qint64 lineNumber) override { m_collector.lineMalformedQuote(lineNumber); }
    void rowRejected(qint64 lineNumber, const QString& reason, QByteArrayView raw,
                     QByteArrayView lineBreak) override {
        m_collector.rowRejected(lineNumber, reason, raw, lineBreak);
        flush();
        line(m_path, lineNumber, reason);
    }
    void fileSkipped(const QString& reason) override {
        m_collector.fileSkipped(reason);
        if (m_pending) {
            flush();
            return;
        }
        line(m_path, 0, reason);
    }
    void fileEndedEarly(qint64 lineNumber, const QString& reason,
                        std::optional<qint64> rowsNotSent) override {
        m_collector.fileEndedEarly(lineNumber, reason, rowsNotSent);
        const QString text = m_pending.value_or(reason);
        m_pending.reset();
        line(m_path, lineNumber, text, m_stopping);
    }
    void rowInDoubt(qint64 lineNumber, const QString& reason) override {
        m_collector.rowInDoubt(lineNumber, reason);
        flush();
        line(m_path, lineNumber,
             QStringLiteral("Sent without an answer, so it may or may not be in the table: %1").arg(reason));
    }
    void rowSent(qint64 lineNumber) override { m_collector.rowSent(lineNumber); }
    void runStopping() override { m_collector.runStopping(); }
    void note(const QString& text) override { m_collector.note(text); }
    void failure(int label, const QString& description) override {
        m_collector.failure(label, description);
        if (!m_inFile) {
            line(Me(), 0, description);
            return;
        }
        flush();
        m_pending = description;
    }
    void fileFinished(const FileEnd& end) override {
        flush();
        m_collector.fileFinished(end);
        m_inFile = false;
    }
    void runFinished() override {
        flush();
        m_collector.runFinished();
        m_finished = true;
    }
    void fastLoadChosen(bool batched) override { m_collector.fastLoadChosen(batched); }
    void gatherOutcomes(bool gather) override { m_collector.gatherOutcomes(gather); }
    void rowsGoingOut(const QList<qint64>& lines) override { m_collector.rowsGoingOut(lines); }
    void tableMade() override { m_collector.tableMade(); }
    void linesDoneBefore(qint64 lineNumber) override { m_collector.linesDoneBefore(lineNumber); }
    std::unique_ptr<RunReportSink> fileJournal(int index, const QString& path) override {
        return m_collector.fileJournal(index, path);
    }

private:
    void flush() {
        if (!m_pending)
            return;
        const QString text = *m_pending;
        m_pending.reset();
        line(m_path, 0, text);
    }
    void line(const QString& where, qint64 lineNumber, const QString& description, bool always = false) {
        if (!m_print && !always)
            return;
        const QString at = lineNumber > 0 ? QStringLiteral("%1:%2").arg(where).arg(lineNumber) : where;
        m_console.err(at + QStringLiteral(": ") + description);
    }

    RunReportCollector& m_collector;
    Console& m_console;
    QStringList m_given;
    bool m_print;
    bool m_checking;
    std::function<void()> m_newFile;
    QString m_path;
    bool m_inFile = false;
    bool m_finished = false;
    bool m_stopping = false;
    int m_width = 0;
    std::optional<QString> m_pending; // a failure of the current file not written yet
};

// A stored choice the command line must make up for: the description says which option does.
class MissingChoice : public Error {
public:
    using Error::Error;
};

// The stored choices with the command line's over them, not yet checked.
ImportOptions GivenOptions(const ImportCommandLine& line, const UnreadableSetting& unreadable) {
    const bool tableGiven = line.createPattern || line.appendTable;
    ImportOptions options;
    const bool storedRead = !line.separator || !tableGiven;
    if (storedRead)
        options = StoredImportOptions(unreadable);
    if (line.fastLoad)
        options.fastLoad = *line.fastLoad;
    else if (!storedRead)
        options.fastLoad = StoredFastLoad(unreadable);
    // Finishing stopped loads, or loading a file again, is the ledger's work: they turn it on.
    if (line.keepLedger)
        options.keepLedger = *line.keepLedger;
    else if (line.loadAgain || line.finishStopped)
        options.keepLedger = true;
    else if (!storedRead)
        options.keepLedger = StoredKeepLedger(unreadable);
    if (line.filesAtOnce)
        options.filesAtOnce = *line.filesAtOnce;
    else if (!storedRead)
        options.filesAtOnce = StoredFilesAtOnce(unreadable);
    if (line.separator) {
        options.separatorChoice = *line.separator;
        if (*line.separator == SeparatorChoice::Other)
            options.otherSeparator = line.otherSeparator;
    }
    if (line.createPattern) {
        options.tableMode = TableMode::CreateNew;
        options.tableNamePattern = *line.createPattern;
        options.columnNaming = line.columns ? ColumnNaming::AskUser : ColumnNaming::FirstLine;
    } else if (line.appendTable) {
        options.tableMode = TableMode::AppendExisting;
        options.appendTable = *line.appendTable;
    } else if (line.columns) {
        options.columnNaming = ColumnNaming::AskUser;
    }
    options.skipFirstLine = line.skipFirstLine;
    // When the stored options were not read above, the check boxes are read alone.
    if (line.quotedFields)
        options.quotedFields = *line.quotedFields;
    else if (line.separator && tableGiven)
        options.quotedFields = StoredQuotedFields(unreadable);
    if (line.unicodeColumns)
        options.unicodeColumns = *line.unicodeColumns;
    else if (line.separator && tableGiven)
        options.unicodeColumns = StoredUnicodeColumns(unreadable);
    if (line.detectTypes)
        options.detectTypes = *line.detectTypes;
    else if (line.separator && tableGiven)
        options.detectTypes = StoredDetectTypes(unreadable);
    return options;
}

void RequireSeparator(const ImportOptions& options) {
    switch (options.separatorChoice) {
    case SeparatorChoice::None:
        throw MissingChoice(
            QStringLiteral("No separator is chosen in the window: give --comma, --comma-space or "
                           "--separator TEXT."));
    case SeparatorChoice::Other:
        if (options.otherSeparator.isEmpty())
            throw MissingChoice(QStringLiteral("The separator stored by the window is empty: give --comma, "
                                               "--comma-space or --separator TEXT."));
        break;
    case SeparatorChoice::CommaSpace:
    case SeparatorChoice::Comma:
        break;
    }
}

ImportOptions ChosenOptions(const ImportCommandLine& line, const UnreadableSetting& unreadable) {
    ImportOptions options = GivenOptions(line, unreadable);
    RequireSeparator(options);
    switch (options.tableMode) {
    case TableMode::None:
        throw MissingChoice(
            QStringLiteral("No table option is chosen in the window: give --create PATTERN or "
                           "--append TABLE."));
    case TableMode::AppendExisting:
        if (line.columns)
            throw MissingChoice(QStringLiteral("--columns names the columns of new tables, and the window's "
                                               "choice is to append: give --create PATTERN too."));
        if (!options.appendTable)
            throw MissingChoice(QStringLiteral("The window's choice is to append to an existing table: name "
                                               "it with --append TABLE."));
        break;
    case TableMode::CreateNew:
        if (line.skipFirstLine)
            throw MissingChoice(QStringLiteral("--skip-first-line goes with --append, and the window's "
                                               "choice is to create new tables."));
        if (options.tableNamePattern.isEmpty())
            throw MissingChoice(QStringLiteral("The table name pattern stored by the window is empty: give "
                                               "--create PATTERN."));
        if (options.columnNaming == ColumnNaming::AskUser && !line.columns)
            throw MissingChoice(QStringLiteral("The window's choice is to type the column names: give them "
                                               "with --columns NAME,..., or name the columns from the first "
                                               "line with --create PATTERN."));
        if (options.columnNaming == ColumnNaming::None)
            throw MissingChoice(QStringLiteral("No way of naming the columns is chosen in the window: give "
                                               "--columns NAME,... or --create PATTERN."));
        break;
    }
    return options;
}

ConnectionSettings ChosenConnection(const ImportCommandLine& line, const UnreadableSetting& unreadable) {
    const bool allGiven = line.server && (line.port || line.localConnection) && line.user && line.database;
    ConnectionSettings settings = allGiven ? ConnectionSettings{} : StoredConnectionSettings(unreadable);
    if (line.server)
        settings.server = *line.server;
    if (line.port) {
        settings.port = *line.port;
        settings.localConnection = false;
    }
    if (line.localConnection)
        settings.localConnection = true;
    if (line.user)
        settings.user = *line.user;
    if (line.database)
        settings.database = *line.database;
    return settings;
}

// The password: from standard input when asked, otherwise the one the window keeps.
QString ChosenPassword(const ImportCommandLine& line, const ConnectionSettings& settings,
                       ImportCommandContext& context) {
    if (line.passwordFromStandardInput) {
        if (context.standardInputIsTerminal)
            throw MissingChoice(QStringLiteral("--password-stdin reads the password from a pipe or a file, "
                                               "and standard input is a terminal."));
        QByteArray bytes = context.readStandardInput ? context.readStandardInput() : QByteArray();
        // What `echo` or a password file adds after the password.
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return QString::fromUtf8(bytes);
    }
    // Older versions of the window kept the password in the settings file; the window moves it to
    // the secret store at its next start, and until then it is the user's password.
    const QString absent = QStringLiteral("\x01absent");
    const QString plain = GetSetting(QLatin1String(kPasswordKey), absent);
    if (plain != absent)
        return plain;
    SecretStore::ReadResult stored;
    if (context.secrets)
        stored = context.secrets->read(QLatin1String(kPasswordKey));
    if (stored.status == SecretStore::Status::Ok)
        return stored.value;
    // A login without a password is what the embedded default is used with.
    if (settings.user.isEmpty())
        return {};
    const QString why = stored.status == SecretStore::Status::NotFound
                            ? QStringLiteral("the desktop's secret store holds none")
                            : QStringLiteral("no secret store answers here");
    throw MissingChoice(QStringLiteral("No password for the login %1 (%2): give it on standard input with "
                                       "--password-stdin, or log in once in the Quenlow window so that the "
                                       "desktop's secret store keeps it.")
                            .arg(settings.user, why));
}

// Refuses a report file that could not be written at the end, before anything is sent.
void CheckReportPath(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        throw MissingChoice(QStringLiteral("--report %1 is a folder; give the path of a file.").arg(path));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw MissingChoice(QStringLiteral("--report %1: the folder %2 does not exist or cannot be written.")
                                .arg(path, folder.filePath()));
}

// --preview: the table on standard output, what the file is and the hint on standard error.
int PreviewFile(const ImportCommandLine& line, const ImportOptions& options, Console& console) {
    const QString given = *line.previewFile;
    PreviewRequest request{options, {}, line.columns};
    const FilePreview preview = BuildFilePreview(QFileInfo(given).absoluteFilePath(), request);
    if (!preview.problem.isEmpty()) {
        console.err(given + QStringLiteral(": ") + preview.problem);
        return kImportFailed;
    }
    console.outText(PreviewTableText(preview));
    console.err(given + QStringLiteral(": ") + PreviewSummary(preview));
    if (preview.hint)
        console.err(given + QStringLiteral(": ") + SeparatorHintText(*preview.hint));
    if (preview.quotedHint)
        console.err(given + QStringLiteral(": ") + QuotedHintText() + QStringLiteral(" Give --quoted."));
    return kImportClean;
}

} // namespace

ImportOptions ImportOptionsOf(const ImportCommandLine& line, const UnreadableSetting& unreadable) {
    return ChosenOptions(line, unreadable);
}

int RunImportCommand(const QStringList& arguments, ImportCommandContext& context) {
    ImportCommandLine line;
    {
        Console console(context, false);
        try {
            line = ParseImportCommandLine(arguments);
        } catch (const UsageError& e) {
            console.err(Me() + QStringLiteral(": ") + e.description() + QStringLiteral(" See ") + Me() +
                        QStringLiteral(" --help."));
            return kImportFailed;
        }
        if (line.action == ImportCommandLine::Action::Help) {
            console.outText(ImportCommandHelp());
            return kImportClean;
        }
        if (line.action == ImportCommandLine::Action::Version) {
            console.outText(ImportCommandVersion());
            return kImportClean;
        }
    }

    Console console(context, !line.quiet);
    const auto fail = [&](const QString& description) {
        console.err(Me() + QStringLiteral(": ") + description);
        return kImportFailed;
    };
    // The window shows an error report for a stored entry it cannot read, and goes on with the
    // option as it starts: so does the command, once per description.
    QStringList unreadable;
    const UnreadableSetting warn = [&](const QString& description) {
        if (unreadable.contains(description))
            return;
        unreadable.append(description);
        console.err(Me() + QStringLiteral(": ") + description);
    };

    if (line.previewFile) {
        ImportOptions options;
        try {
            options = GivenOptions(line, warn);
            RequireSeparator(options);
        } catch (const std::exception& e) {
            return fail(DescriptionOf(e));
        }
        return PreviewFile(line, options, console);
    }

    // --resume: the files and options of the interrupted run, each file checked to be the same.
    std::optional<RunResume> resume;
    if (line.resumeReport) {
        try {
            resume = PrepareRunResume(LoadRunReport(*line.resumeReport), *line.resumeReport);
        } catch (const std::exception& e) {
            return fail(DescriptionOf(e));
        }
    }

    ImportOptions options;
    ConnectionSettings connection;
    try {
        options = resume ? resume->options : ChosenOptions(line, warn);
        connection = ChosenConnection(line, warn);
        connection.password = ChosenPassword(line, connection, context);
        if (!line.reportPath.isEmpty())
            CheckReportPath(line.reportPath);
    } catch (const std::exception& e) {
        return fail(DescriptionOf(e));
    }

    // As "Next >" does before the main window opens: the table list the run checks names against.
    Database& database = context.database;
    StringTableList tables;
    try {
        ListUserTables(tables, database, connection);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("No connection: %1").arg(DescriptionOf(e)));
    }

    const QStringList given = resume ? resume->files : line.files;
    QStringList paths;
    for (const QString& file : given)
        paths.append(QFileInfo(file).absoluteFilePath());
    PathList files(paths); // the files of the command line, in order
    SimpleBusyState busy;
    RunReportCollector collector(context.reportsFolder);
    // What finishing this run later would take, should it stop early: the run measures every
    // file on its reading thread.
    std::function<void(const QList<RunPlanFile>&)> measured;
    if (!line.checkOnly)
        measured = [&collector, &options](const QList<RunPlanFile>& found) {
            collector.setPlan(RunPlan{options, found});
        };
    PrintingReport* report = nullptr;
    // One of the run's first checks, or an error report before the files: the run stops. Within a
    // file a box is followed by the file's skip reason, which is written; the closing message is
    // written from the run's outcome.
    const auto showOutsideFiles = [&](const QString& text) {
        if (report && (report->finished() || report->inFile()))
            return;
        console.err(Me() + QStringLiteral(": ") + text);
    };
    CommandLineUserPort user([&](const QString& text, const QString&, MessageIcon) { showOutsideFiles(text); },
                             line.columns.value_or(QStringList{}),
                             [&](const QString& description) { showOutsideFiles(description); });
    PrintingReport printing(collector, console, given, !line.collectErrors, line.checkOnly,
                            [&] { user.restartAnswers(); });
    report = &printing;

    RunSettings runSettings{&printing, true, line.checkOnly, resume ? resume->points : QList<ResumePoint>{},
                            measured};
    runSettings.loadAgain = line.loadAgain;
    runSettings.onlyStoppedLoads = line.finishStopped;
    if (line.staleClaimSeconds)
        runSettings.staleClaimSeconds = *line.staleClaimSeconds;
    ImportRun run(
        ImportContext{database,
                      user,
                      files,
                      tables,
                      busy,
                      [&] { return options; },
                      [&] { return connection; },
                      [&](const ImportProgress& progress) { console.progress(progress, line.checkOnly); },
                      {},
                      WatchServerWait,
                      GiveUpWhenStopped},
        runSettings);
    // A stop signal stops the run at its next row, its statement in progress cancelled; the
    // report is written and the status tells the signal.
    int stopSignal = 0;
    std::shared_ptr<void> signalWatch;
    if (context.watchStopSignals)
        signalWatch = context.watchStopSignals([&](int signal) {
            if (stopSignal == 0)
                stopSignal = signal;
            printing.stopping();
            run.requestStop();
        });
    const RunOutcome outcome = run.run();
    signalWatch.reset();
    console.clearProgress();
    // The closing lines and the exit status are the outcome's: the report is a record for people
    // and scripts, and may be partial or not kept at all.
    if (outcome.end == RunOutcome::End::NotStarted)
        return kImportFailed; // the run stopped at its first checks, with their message
    for (const QString& part : outcome.closingMessage)
        console.out(part);

    // A cut row lost values: it counts as a problem as a rejected one does.
    bool problems = outcome.rowsRefused() > 0 || outcome.anySkipped() || outcome.errorReports > 0 ||
                    outcome.rowsCut() > 0;
    int status = kImportClean;
    if (line.checkOnly) {
        // The names typed for a check are not asked for: a file wider than them would be skipped.
        if (line.columns && options.columnNaming == ColumnNaming::AskUser) {
            for (const FileOutcome& file : outcome.files) {
                if (file.kind != FileOutcome::Kind::Skipped && file.stop == FileStop::None &&
                    file.width > line.columns->size()) {
                    problems = true;
                    if (!line.collectErrors)
                        console.err(line.files.value(file.index - 1, file.path) +
                                    QStringLiteral(": The file has %1 columns and --columns names %2: it "
                                                   "would be skipped.")
                                        .arg(file.width)
                                        .arg(line.columns->size()));
                }
            }
        }
        console.out(QStringLiteral("Check finished: %1 file(s), %2 row(s) would be sent, %3 cut, %4 padded, "
                                   "%5 file(s) skipped. Nothing was sent.")
                        .arg(outcome.files.size())
                        .arg(outcome.rowsSent())
                        .arg(outcome.rowsCut())
                        .arg(outcome.rowsPadded())
                        .arg(outcome.filesSkipped()));
        status = problems ? kImportIncomplete : kImportClean;
    } else {
        status = !problems ? kImportClean : outcome.rowsSent() > 0 ? kImportIncomplete : kImportFailed;
    }
    if (outcome.connectionFailed())
        status = kImportFailed;
    if (outcome.end == RunOutcome::End::Stopped) {
        // Where the run stopped for each file it did not finish: the file it was in said so as it
        // stopped; the files after it were not started.
        for (qsizetype k = outcome.files.size(); k < given.size(); ++k)
            console.err(given[k] + QStringLiteral(": Not started: the import was stopped."));
        status = stopSignal > 0 ? kImportSignalled + stopSignal : kImportIncomplete;
    }

    // The rows the interrupted run left in doubt were not sent again: the user has to look.
    if (resume && outcome.rowsInDoubt() > 0) {
        console.err(Me() + QStringLiteral(": %1 line(s) the interrupted run sent without an answer were not sent "
                                          "again; check whether they are in the table (the report's "
                                          "\"in_doubt\").")
                               .arg(outcome.rowsInDoubt()));
        if (status == kImportClean)
            status = kImportIncomplete;
    }

    const RunReport& result = collector.report();
    if (!line.reportPath.isEmpty()) {
        try {
            SaveRunReportJson(result, line.reportPath);
        } catch (const std::exception& e) {
            fail(DescriptionOf(e));
            status = kImportFailed;
        }
    }
    if (!result.saveProblem.isEmpty())
        console.err(Me() + QStringLiteral(": The run report could not be kept: ") + result.saveProblem);
    else if (status != kImportClean && !result.savedTo.isEmpty())
        console.err(Me() + QStringLiteral(": The run report is kept in ") + result.savedTo);
    return status;
}

} // namespace quenlow
