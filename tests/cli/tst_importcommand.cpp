// quenlow-import's parts in-process: its command line, the stored choices it shares with the
// window, the statements it sends next to the window's own run, the password it is given, and
// what it writes to a terminal. A real SQLite database behind the driver name "SQL Server", real
// files, the real settings store in a fresh home folder and, for the password, a real Secret
// Service (the test runs under tests/support/with-keyring.sh).

#include "cli/CommandLine.h"
#include "cli/ConsoleText.h"
#include "cli/ImportCommand.h"
#include "cli/StoredChoices.h"
#include "core/BusyState.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "db/SqliteFile.h"
#include "db/TableList.h"
#include "db/odbc/EmbeddedDefault.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FileEntries.h"
#include "gui/Form2.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "support/RecordingDatabase.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>

using namespace quenlow;
using quenlow::test::RecordingDatabase;
using quenlow::test::ScriptedUserPort;

namespace {

using Stored = QList<QPair<QString, QString>>;
using Contents = QList<QByteArray>;

// Builds the path of the settings store's INI file from XDG_CONFIG_HOME, the fresh home folder the
// test runs in; init deletes this file before each row, and optionsGivenAreNotStored compares its
// bytes before and after a run.
QString SettingsFile() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Zandrel.ini");
}

// Gives the whole file, or an empty array when the file cannot be opened, so a file that is not
// there reads as empty instead of stopping the test; callers that need real content check for
// emptiness themselves.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// What the command wrote, and the command's context around a database.
struct Captured {
    // Everything passed to writeOut, joined in the order it came.
    QByteArray out;
    // Everything passed to writeErr, joined; errWrites keeps the same bytes split per call.
    QByteArray err;
    // Every write to standard error with the time it came, for the progress line.
    QList<QPair<qint64, QByteArray>> errWrites;
    // Started by ContextFor, so each time in errWrites counts milliseconds from the moment the
    // context was built.
    QElapsedTimer clock;
};

// The lambdas hold captured by reference, so captured must outlive every run made with the
// returned context; fields the caller does not set, such as standard input, the secret store and
// the terminal flags, keep ImportCommandContext's defaults.
ImportCommandContext ContextFor(Database& database, Captured& captured, const QString& reportsFolder) {
    ImportCommandContext context{database};
    captured.clock.start();
    context.writeOut = [&captured](QByteArrayView bytes) { captured.out += bytes; };
    context.writeErr = [&captured](QByteArrayView bytes) {
        captured.err += bytes;
        // Each write is recorded with its arrival time, so progressLineOnATerminalOnly can measure
        // the gap between redraws and tell redraws from failure lines by their leading and
        // trailing carriage returns.
        captured.errWrites.append({captured.clock.elapsed(), bytes.toByteArray()});
    };
    // The folder the command is given for its run reports, pointed into the temporary directory;
    // ContextFor does not create it.
    context.reportsFolder = reportsFolder;
    return context;
}

} // namespace

// Registers the two types with Qt's meta-type system so QTest data columns can hold them and
// QFETCH can take them out again.
Q_DECLARE_METATYPE(ImportOptions)
Q_DECLARE_METATYPE(ImportCommandLine)

class TestImportCommand : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before every row of every test function, so no stored choice and no journal
    // setting carries over from one row to the next.
    void init();

    // Each _data slot fills the rows that QTest then runs one by one through the slot of the same
    // name.
    void readsTheCommandLine_data();
    void readsTheCommandLine();
    void refusesWhatCannotRun_data();
    void refusesWhatCannotRun();

    void readsTheStoredChoicesAsTheWindowRestoresThem_data();
    void readsTheStoredChoicesAsTheWindowRestoresThem();

    void sendsWhatTheWindowSends_data();
    void sendsWhatTheWindowSends();
    void missingChoicesAreErrorsBeforeAnythingIsSent_data();
    void missingChoicesAreErrorsBeforeAnythingIsSent();
    void optionsGivenAreNotStored();
    void fastLoadGivenOrStored_data();
    void fastLoadGivenOrStored();
    void filesAtOnceGivenOrStored_data();
    void filesAtOnceGivenOrStored();

    // The two ways the command gets a password when a login is given: piped in, or read from the
    // desktop's secret store.
    void passwordFromStandardInput();
    void passwordFromTheWindowsSecretStore();

    // Pure text helpers, checked without a database: one-line messages and the progress line.
    void oneLineText_data();
    void oneLineText();
    void progressLineText_data();
    void progressLineText();
    void progressLineOnATerminalOnly_data();
    void progressLineOnATerminalOnly();

private:
    // Writes content into the temporary directory under name, replacing any earlier file; an open
    // failure or a short write ends the whole test binary with qFatal, since every later check
    // would rest on that file.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // The database file anew, with the table an append goes to when one is named.
    void freshDatabase(const QString& existingTable = {}) {
        // Removes the database together with SQLite's rollback journal, write-ahead log and
        // shared-memory files, so nothing of an earlier run survives into the next one.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(m_database + QLatin1String(suffix));
        // With a name, creates the two-column table that append rows write into; without one,
        // creating and dropping a table leaves a database file that exists but lists no table.
        if (!existingTable.isEmpty())
            test::SqliteShell(m_database,
                              QStringLiteral("CREATE TABLE %1(a TEXT, b TEXT);").arg(existingTable));
        else
            test::SqliteShell(m_database,
                              QStringLiteral("CREATE TABLE Unrelated(x TEXT); DROP TABLE Unrelated;"));
    }
    // Path of the reports folder inside the temporary directory; nothing here creates it.
    QString reports() const { return m_dir.filePath(QStringLiteral("reports")); }

    // One temporary directory for the whole test object, holding every written file and the
    // database; it must be declared before m_database, whose initializer reads it, because members
    // are initialized in declaration order.
    QTemporaryDir m_dir;
    QString m_database = m_dir.filePath(QStringLiteral("target.db"));
    // The real database connection; RecordingDatabase wraps it where the sent statements are
    // compared, and it is used bare where only the resulting tables or output matter.
    OdbcDatabase m_odbc;
};

void TestImportCommand::init() {
    // With the settings file gone, each row starts with nothing stored, as a first start of the
    // window would.
    QFile::remove(SettingsFile());
    // progressLineOnATerminalOnly switches this on and off again, but a failed check there returns
    // before it switches it off, so it is reset here for every row.
    SetEmbeddedDefaultInUse(false);
}

// Each row pairs an argument list with the ImportCommandLine it must parse to; every field a row
// does not set must keep its default.
void TestImportCommand::readsTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ImportCommandLine>("expected");

    // Sets every value option and every flag at once, so one row covers them all, with each value
    // as the argument after its option.
    ImportCommandLine full;
    full.files = {"a.csv", "b.csv"};
    full.server = "db01\\SALES";
    full.port = "1500";
    full.user = "loader";
    full.database = "Sales";
    full.passwordFromStandardInput = true;
    full.createPattern = "Orders[counter]";
    full.columns = QStringList{"Id", "Name", "Due date"};
    full.separator = SeparatorChoice::Comma;
    full.collectErrors = true;
    full.checkOnly = true;
    full.quiet = true;
    full.reportPath = "run.json";
    QTest::newRow("every option, values after a blank") << QStringList{"--server",
                                                                       "db01\\SALES",
                                                                       "--port",
                                                                       "1500",
                                                                       "--user",
                                                                       "loader",
                                                                       "--database",
                                                                       "Sales",
                                                                       "--password-stdin",
                                                                       "--create",
                                                                       "Orders[counter]",
                                                                       "--columns",
                                                                       "Id,Name,Due date",
                                                                       "--comma",
                                                                       "--collect-errors",
                                                                       "--check",
                                                                       "--quiet",
                                                                       "--report",
                                                                       "run.json",
                                                                       "a.csv",
                                                                       "b.csv"}
                                                        << full;

    // Built here but streamed into its row further down, after the read-ahead row.
    ImportCommandLine inlineValues;
    inlineValues.files = {"a.csv"};
    inlineValues.appendTable = "Target";
    inlineValues.skipFirstLine = true;
    inlineValues.separator = SeparatorChoice::Other;
    inlineValues.otherSeparator = "a=b";
    inlineValues.localConnection = true;
    // Files are always read ahead: the option of older scripts is accepted and changes nothing.
    ImportCommandLine readAhead;
    readAhead.files = {"a.csv"};
    QTest::newRow("read ahead, accepted") << QStringList{"--read-ahead", "a.csv"} << readAhead;

    // The separator option is split at its first = only, so its value is "a=b"; --skip-first-line
    // and --local are plain flags alongside.
    QTest::newRow("values after =, the first = only")
        << QStringList{"--append=Target", "--skip-first-line", "--separator=a=b", "--local", "a.csv"}
        << inlineValues;

    // The "-" right after --separator is its value; the next "-" is a file; after "--" every
    // argument is a file, even "-x.csv" and "--report", giving three files.
    ImportCommandLine dashes;
    dashes.files = {"-", "-x.csv", "--report"};
    dashes.separator = SeparatorChoice::Other;
    dashes.otherSeparator = "-";
    QTest::newRow("a value and files that start with a dash")
        << QStringList{"--separator", "-", "-", "--", "-x.csv", "--report"} << dashes;

    // A flag given twice is accepted, unlike a value option given twice, which
    // refusesWhatCannotRun expects to be refused; a file may also stand between options.
    ImportCommandLine commaSpace;
    commaSpace.files = {"a.txt"};
    commaSpace.separator = SeparatorChoice::CommaSpace;
    QTest::newRow("a flag given twice")
        << QStringList{"--comma-space", "a.txt", "--comma-space"} << commaSpace;

    // The quoting flags and column-type flags set their fields in both directions, so each pair is
    // checked once on and once off.
    ImportCommandLine quoting;
    quoting.files = {"a.csv"};
    quoting.quotedFields = true;
    quoting.unicodeColumns = false;
    QTest::newRow("quoted fields, TEXT columns") << QStringList{"--quoted", "--text-columns", "a.csv"} << quoting;
    ImportCommandLine plain;
    plain.files = {"a.csv"};
    plain.quotedFields = false;
    plain.unicodeColumns = true;
    QTest::newRow("plain lines, Unicode columns")
        << QStringList{"--unquoted", "--unicode-columns", "a.csv"} << plain;
    // The same object feeds two rows: QTest keeps a copy at each newRow, so changing detectTypes
    // afterwards leaves the first row's expectation true.
    ImportCommandLine typed;
    typed.files = {"a.csv"};
    typed.detectTypes = true;
    QTest::newRow("types detected") << QStringList{"--detect-types", "a.csv"} << typed;
    typed.detectTypes = false;
    QTest::newRow("types not detected") << QStringList{"--no-detect-types", "a.csv"} << typed;

    // Help is returned even though an unknown option and an unreadable port come first, and no
    // files are needed.
    ImportCommandLine help;
    help.action = ImportCommandLine::Action::Help;
    QTest::newRow("help wins over a usage error") << QStringList{"--bogus", "--port", "x", "-h"} << help;
    ImportCommandLine version;
    version.action = ImportCommandLine::Action::Version;
    // Version, like help, needs no files, where any other command line without files is refused.
    QTest::newRow("version without files") << QStringList{"--version"} << version;

    ImportCommandLine fast;
    fast.files = {"a.csv"};
    fast.fastLoad = true;
    QTest::newRow("fast load") << QStringList{"--fast", "a.csv"} << fast;
    ImportCommandLine oneRowAtATime;
    oneRowAtATime.files = {"a.csv"};
    oneRowAtATime.fastLoad = false;
    // --no-fast placed after the file still counts, since options and files may be mixed.
    QTest::newRow("one row per statement") << QStringList{"a.csv", "--no-fast"} << oneRowAtATime;
    ImportCommandLine parallel;
    parallel.files = {"a.csv"};
    parallel.filesAtOnce = 4;
    QTest::newRow("files at a time") << QStringList{"--parallel", "4", "a.csv"} << parallel;
    // The row expects --parallel=16 to give this constant, and the refusals below name 16 as the
    // highest number, so these rows assume the constant is 16.
    parallel.filesAtOnce = ImportOptions::kMaxFilesAtOnce;
    QTest::newRow("the most files at a time") << QStringList{"a.csv", "--parallel=16"} << parallel;
}

// The list fields are compared on their own first so a failure prints the list that differs; the
// struct comparison after them covers every other field.
void TestImportCommand::readsTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(ImportCommandLine, expected);
    const ImportCommandLine line = ParseImportCommandLine(arguments);
    QCOMPARE(line.files, expected.files);
    QCOMPARE(line.columns, expected.columns);
    QCOMPARE(line.otherSeparator, expected.otherSeparator);
    QVERIFY(line == expected);
}

// Each row is an argument list and the exact description of the UsageError it must raise.
void TestImportCommand::refusesWhatCannotRun_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("no files") << QStringList{"--comma"} << "No files to import: name them after the options.";
    QTest::newRow("unknown long option")
        << QStringList{"--colums", "A", "a.csv"} << "Unknown option --colums.";
    QTest::newRow("unknown short option") << QStringList{"-q", "a.csv"} << "Unknown option -q.";
    // A value option as the last argument has no value to take, whatever follows in other rows.
    QTest::newRow("value missing at the end")
        << QStringList{"a.csv", "--server"} << "--server needs a value.";
    QTest::newRow("empty value") << QStringList{"--database=", "a.csv"}
                                 << "--database needs a value that is not empty.";
    // A flag written with =value is refused rather than having its value ignored.
    QTest::newRow("flag with a value") << QStringList{"--check=yes", "a.csv"} << "--check takes no value.";
    QTest::newRow("value option twice")
        << QStringList{"--server", "a", "--server", "b", "a.csv"} << "--server is given more than once.";
    QTest::newRow("port not a number")
        << QStringList{"--port", "14a3", "a.csv"} << "--port needs a number from 1 to 65535, not \"14a3\".";
    // The port must lie in 1 to 65535: 0 and 65536 are refused just as letters are, and the
    // message quotes the text as given.
    QTest::newRow("port zero") << QStringList{"--port=0", "a.csv"}
                               << "--port needs a number from 1 to 65535, not \"0\".";
    QTest::newRow("port too high") << QStringList{"--port=65536", "a.csv"}
                                   << "--port needs a number from 1 to 65535, not \"65536\".";
    // --port and --local are refused together in either order of appearance, since --local leaves
    // the port out.
    QTest::newRow("port and local") << QStringList{"--local", "--port", "1433", "a.csv"}
                                    << "--port and --local exclude each other: --local leaves the port out.";
    QTest::newRow("create and append") << QStringList{"--create", "T", "--append", "U", "a.csv"}
                                       << "--create and --append exclude each other.";
    QTest::newRow("columns with append")
        << QStringList{"--append", "U", "--columns", "A", "a.csv"}
        << "--columns names the columns of new tables; it does not go with --append.";
    QTest::newRow("skip first line with create")
        << QStringList{"--create", "T", "--skip-first-line", "a.csv"}
        << "--skip-first-line goes with --append: a new table never takes the first line as a row.";
    QTest::newRow("two separators") << QStringList{"--comma", "--separator", ";", "a.csv"}
                                    << "--comma, --comma-space and --separator exclude each other.";
    // Column names count from 1, so the empty second name in "A,,C" is reported as name 2.
    QTest::newRow("empty column name")
        << QStringList{"--columns", "A,,C", "a.csv"} << "--columns: name 2 is empty.";
    QTest::newRow("quoted and unquoted") << QStringList{"--quoted", "--unquoted", "a.csv"}
                                         << "--quoted and --unquoted exclude each other.";
    QTest::newRow("unicode and text columns") << QStringList{"--unicode-columns", "--text-columns", "a.csv"}
                                              << "--unicode-columns and --text-columns exclude each other.";
    QTest::newRow("unicode columns with append")
        << QStringList{"--append", "U", "--unicode-columns", "a.csv"}
        << "--unicode-columns and --text-columns choose the columns of new tables; they do not go with --append.";
    QTest::newRow("detect and not detect") << QStringList{"--detect-types", "--no-detect-types", "a.csv"}
                                           << "--detect-types and --no-detect-types exclude each other.";
    QTest::newRow("detected types with append")
        << QStringList{"--append", "U", "--detect-types", "a.csv"}
        << "--detect-types and --no-detect-types choose the columns of new tables; they do not go with --append.";
    QTest::newRow("fast and not fast") << QStringList{"--fast", "--no-fast", "a.csv"}
                                       << "--fast and --no-fast exclude each other.";
    QTest::newRow("resume with files") << QStringList{"--resume", "run.json", "a.csv"}
                                       << "--resume takes its files from the report: name no files.";
    // One message serves three rows: an option that sets a table, a separator or the files at a
    // time is refused with --resume, whether it comes before or after it and in either --resume
    // form.
    const QString resumeOptions = "--resume takes the options and tables of the interrupted run from its "
                                  "report: give only the login, --columns, --collect-errors, --report, "
                                  "--quiet or --read-ahead with it.";
    QTest::newRow("resume with a table") << QStringList{"--resume", "run.json", "--append", "T"} << resumeOptions;
    QTest::newRow("resume with a separator") << QStringList{"--comma", "--resume=run.json"} << resumeOptions;
    QTest::newRow("resume with files at a time")
        << QStringList{"--resume", "run.json", "--parallel", "2"} << resumeOptions;
    // 0 and 17 lie just outside the 1 to 16 range, and a word is refused with the same message.
    QTest::newRow("no file at a time") << QStringList{"--parallel", "0", "a.csv"}
                                       << "--parallel needs a number of files from 1 to 16, not \"0\".";
    QTest::newRow("more files at a time than the window offers")
        << QStringList{"--parallel=17", "a.csv"} << "--parallel needs a number of files from 1 to 16, not \"17\".";
    QTest::newRow("files at a time not a number")
        << QStringList{"--parallel", "four", "a.csv"}
        << "--parallel needs a number of files from 1 to 16, not \"four\".";
}

// A row passes only when parsing throws UsageError with exactly the expected description; an
// accepted command line fails through QFAIL, and any other exception escapes to QtTest.
void TestImportCommand::refusesWhatCannotRun() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    try {
        ParseImportCommandLine(arguments);
        QFAIL("the command line was accepted");
    } catch (const UsageError& e) {
        QCOMPARE(e.description(), message);
    }
}

// Rows hold key and value strings as the settings store keeps them, covering Boolean words in
// either case, -1 for true, words that are no flag, empty text boxes and unreadable or oversized
// numbers.
void TestImportCommand::readsTheStoredChoicesAsTheWindowRestoresThem_data() {
    QTest::addColumn<Stored>("stored");

    QTest::newRow("nothing stored") << Stored{};
    QTest::newRow("every choice changed")
        << Stored{{"Option5", "False"}, {"Option6", "False"}, {"Option7", "True"},
                  {"Text3", " | "},     {"Option1", "False"}, {"Option2", "True"},
                  {"Option3", "False"}, {"Option4", "True"},  {"Text2", "Loaded[counter]"}};
    QTest::newRow("numbers and letter case")
        << Stored{{"Option5", "false"}, {"Option6", "-1"}, {"Option4", "-1"}};
    // With several entries of a group stored as True, the row name says the first wins; the
    // window's restore decides which, and the command must agree.
    QTest::newRow("two options of a group stored as True: the first one wins") << Stored{{"Option5", "True"},
                                                                                         {"Option6", "True"},
                                                                                         {"Option7", "True"},
                                                                                         {"Option1", "True"},
                                                                                         {"Option2", "True"}};
    QTest::newRow("every option of a group cleared") << Stored{{"Option1", "False"}, {"Option2", "False"}};
    QTest::newRow("a word that is no flag keeps the selected option")
        << Stored{{"Option1", "maybe"}, {"Option2", "False"}};
    QTest::newRow("a word that is no flag keeps the cleared option")
        << Stored{{"Option5", "False"}, {"Option6", "sometimes"}, {"Option7", "True"}};
    QTest::newRow("empty boxes") << Stored{{"Text2", ""}, {"Text3", ""}};
    QTest::newRow("quoted fields and Unicode columns")
        << Stored{{"QuotedFields", "True"}, {"UnicodeColumns", "-1"}};
    QTest::newRow("a word that is no flag leaves a check box clear")
        << Stored{{"QuotedFields", "maybe"}, {"UnicodeColumns", "True"}};
    QTest::newRow("fast load on") << Stored{{"FastLoad", "True"}};
    QTest::newRow("fast load unreadable") << Stored{{"Option2", "True"}, {"FastLoad", "often"}};
    QTest::newRow("files at a time") << Stored{{"FilesAtOnce", "4"}};
    // 40 lies above what the window offers; filesAtOnceGivenOrStored shows a stored 99 coming out
    // as 16.
    QTest::newRow("more files at a time than the window offers") << Stored{{"FilesAtOnce", "40"}};
    // Two unreadable entries in one row, so the order in which both sides report them is compared
    // too.
    QTest::newRow("files at a time unreadable") << Stored{{"FilesAtOnce", "many"}, {"FastLoad", "often"}};
}

// The window's own controls restore the choices; the command must arrive at the same ones.
void TestImportCommand::readsTheStoredChoicesAsTheWindowRestoresThem() {
    QFETCH(Stored, stored);
    // SaveSetting writes into the real settings file, which both the command and the window read.
    for (const auto& [key, value] : stored)
        SaveSetting(key, value);

    // First: the window stores its options again as it restores them.
    QStringList unreadable;
    // The command reads first, collecting the description of each unreadable entry in the order it
    // meets them.
    const ImportOptions options = StoredImportOptions([&](const QString& text) { unreadable << text; });

    ScriptedUserPort user;
    // A ScriptedUserPort records the window's error reports instead of showing them; load restores
    // the controls from the same stored entries.
    auto window = std::make_unique<Form2>(m_odbc, user, Form2::Links{});
    window->load();
    const ImportOptions windowOptions = window->importOptions();
    // The window is dropped once its options are read; only the copy in windowOptions is compared.
    window.reset();
    // Field by field, so a failure names the choice on which command and window disagree.
    QCOMPARE(options.separatorChoice, windowOptions.separatorChoice);
    QCOMPARE(options.otherSeparator, windowOptions.otherSeparator);
    QCOMPARE(options.tableMode, windowOptions.tableMode);
    QCOMPARE(options.columnNaming, windowOptions.columnNaming);
    QCOMPARE(options.tableNamePattern, windowOptions.tableNamePattern);
    QCOMPARE(options.quotedFields, windowOptions.quotedFields);
    QCOMPARE(options.unicodeColumns, windowOptions.unicodeColumns);
    QCOMPARE(options.fastLoad, windowOptions.fastLoad);
    QCOMPARE(options.filesAtOnce, windowOptions.filesAtOnce);
    // Each entry the window reports is one the command reports, with the same description.
    QStringList windowReports;
    // Only the text before the first CRLF of each shown report is kept, which is what the
    // comparison expects the command's description to match.
    for (const ScriptedUserPort::Shown& shown : user.errorReports())
        windowReports << shown.text.section(QStringLiteral("\r\n"), 0, 0);
    // Same descriptions in the same order; both lists are empty in rows where every entry reads.
    QCOMPARE(unreadable, windowReports);
}

void TestImportCommand::sendsWhatTheWindowSends_data() {
    QTest::addColumn<Contents>("files");
    QTest::addColumn<Stored>("stored");          // "%DB%" stands for the database file
    QTest::addColumn<QStringList>("arguments");  // the files follow
    QTest::addColumn<ImportOptions>("options");  // the window's; an append goes to the selected table
    QTest::addColumn<QStringList>("typedNames"); // what the window's user types into the prompts
    QTest::addColumn<QString>("existingTable");
    // Expected exit status of the command: 1 where a row's last values are dropped, 0 where
    // nothing is cut.
    QTest::addColumn<int>("status");

    // Apostrophes, quotes, empty and single-field lines, rows wider and narrower than the first
    // line, names that clean to nothing or repeat. Every file set holds a row wider than its first
    // line, whose last values are dropped: the command says so and ends with status 1.
    const Contents twoFiles{"Name,State\r\nPeter,NH\r\nO'Brien,\"MA\"\r\n\r\nsingle\r\nx,y,z\r\nlast,\r\n",
                            "Id,id,N\xc3\xa4me!\nR\xc3\xb6s,2,3\n4,5\n,,\n"};
    // Default options but for the comma and the table pattern.
    ImportOptions create;
    create.separatorChoice = SeparatorChoice::Comma;
    create.tableNamePattern = "T[counter]";
    QTest::newRow("create, the first line names the columns")
        << twoFiles << Stored{} << QStringList{"--comma", "--create", "T[counter]"} << create << QStringList{}
        << QString() << 1;

    // The expected options are those of the row without --read-ahead, since readsTheCommandLine
    // shows the option changes nothing.
    QTest::newRow("create, the files read ahead")
        << twoFiles << Stored{} << QStringList{"--comma", "--create", "T[counter]", "--read-ahead"} << create
        << QStringList{} << QString() << 1;

    // The window asks for each column name; typedNames queues its answers for the first file's two
    // columns, then the second file's three, five in all.
    ImportOptions named = create;
    named.columnNaming = ColumnNaming::AskUser;
    named.tableNamePattern = "Named[counter]";
    // From --columns the first file takes the first two names and the second file all three,
    // matching the five answers queued for the window.
    QTest::newRow("create, the names given")
        << twoFiles << Stored{}
        << QStringList{"--comma", "--create", "Named[counter]", "--columns", "First name,State,3rd"} << named
        << QStringList{"First name", "State", "First name", "State", "3rd"} << QString() << 1;
    // With only two names the window's third answer for the second file is empty, and the command
    // must send exactly what the window sends then.
    QTest::newRow("create, too few names for the second file")
        << twoFiles << Stored{} << QStringList{"--comma", "--create", "Named[counter]", "--columns", "A,B"}
        << named << QStringList{"A", "B", "A", "B", ""} << QString() << 1;

    // The appended table has two columns, so "wide,3,extra" carries one value too many and
    // "narrow" one too few.
    const Contents appendFiles{"a,b\nfirst,1\nO'Neil,2\n\nwide,3,extra\nnarrow\n", "h1,h2\nsecond,4\n"};
    ImportOptions append;
    append.separatorChoice = SeparatorChoice::Comma;
    append.tableMode = TableMode::AppendExisting;
    // Target is both the append argument and the existing table, so freshDatabase creates it and
    // the window's table list selects it.
    QTest::newRow("append, the first line is a row")
        << appendFiles << Stored{} << QStringList{"--comma", "--append", "Target"} << append << QStringList{}
        << "Target" << 1;
    ImportOptions skipping = append;
    skipping.skipFirstLine = true;
    QTest::newRow("append, the first line skipped")
        << appendFiles << Stored{} << QStringList{"--comma", "--append", "Target", "--skip-first-line"}
        << skipping << QStringList{} << "Target" << 1;

    // No arguments at all: separator, pattern, server and database all come from the store, the
    // database through %DB%.
    ImportOptions fromStore;
    fromStore.separatorChoice = SeparatorChoice::Other;
    fromStore.otherSeparator = "||";
    fromStore.tableNamePattern = "Kept[counter]";
    QTest::newRow("every choice from the window's store")
        << Contents{"A||B\n1||2\n3||4||5\n", "C||D\nx||y\n"}
        << Stored{{"Option5", "False"},       {"Option7", "True"},       {"Text3", "||"},
                  {"Text2", "Kept[counter]"}, {"MSServer", "localhost"}, {"MSDatabase", "%DB%"}}
        << QStringList{} << fromStore << QStringList{} << QString() << 1;

    // A file as a spreadsheet writes it: nothing is cut when quotes are read as quotes.
    const Contents sheet{"name,city\r\nAnn,Rome\r\n\"Smith, John\",\"Par\"\"is\"\r\n\"two\nlines\",x\r\n"};
    ImportOptions quoted = create;
    quoted.tableNamePattern = "Q[counter]";
    quoted.quotedFields = true;
    quoted.unicodeColumns = true;
    QTest::newRow("quoted fields and Unicode columns given")
        << sheet << Stored{} << QStringList{"--comma", "--create", "Q[counter]", "--quoted", "--unicode-columns"}
        << quoted << QStringList{} << QString() << 0;
    // The quoting and column-type choices come from the store while the separator and pattern are
    // given, and the result must equal the row where all are given.
    QTest::newRow("quoted fields and Unicode columns from the window's store")
        << sheet
        << Stored{{"QuotedFields", "True"}, {"UnicodeColumns", "True"}, {"MSServer", "localhost"}, {"MSDatabase", "%DB%"}}
        << QStringList{"--comma", "--create", "Q[counter]"}
        << quoted << QStringList{} << QString() << 0;
}

// Everything either run asks of the database, in order: the table list as "Next >" reads it, then
// every connection, statement and column count of the run.
void TestImportCommand::sendsWhatTheWindowSends() {
    QFETCH(Contents, files);
    QFETCH(Stored, stored);
    QFETCH(QStringList, arguments);
    QFETCH(ImportOptions, options);
    QFETCH(QStringList, typedNames);
    QFETCH(QString, existingTable);
    QFETCH(int, status);

    PathList list;
    for (qsizetype k = 0; k < files.size(); ++k)
        list.paths << write(QStringLiteral("file%1.csv").arg(k + 1), files[k]);
    for (const auto& [key, value] : stored)
        SaveSetting(key, QString(value).replace(QLatin1String("%DB%"), m_database));
    // The window's connection is handed over directly; the command gets the same one through
    // arguments or the store.
    ConnectionSettings settings;
    settings.server = QStringLiteral("localhost");
    settings.database = m_database;

    // Each run starts from the same newly made database, so the two recorded sequences can be
    // compared one to one.
    freshDatabase(existingTable);
    // Wraps the real database and records every opening, statement and event the window's run
    // makes.
    RecordingDatabase window(m_odbc);
    {
        ScriptedUserPort user;
        for (const QString& name : typedNames)
            user.inputAnswers.enqueue(name);
        StringTableList tables;
        // Reading the table list is the first recorded event, as the window's "Next >" does it;
        // for appends, selecting the existing table decides where rows go.
        ListUserTables(tables, window, settings);
        if (!existingTable.isEmpty())
            tables.select(tables.names().indexOf(existingTable));
        SimpleBusyState busy;
        RunReportCollector report(QString{});
        // The two lambdas hand the row's options and the fixed connection settings to the run each
        // time it asks.
        ImportRun(
            ImportContext{
                window, user, list, tables, busy, [&] { return options; }, [&] { return settings; }, {}},
            RunSettings{&report, false, false})
            .run();
    }
    // An empty window record would make the comparisons below pass on two empty lists, so at least
    // one statement is required.
    QVERIFY(!window.statements().isEmpty());

    freshDatabase(existingTable);
    RecordingDatabase command(m_odbc);
    Captured captured;
    ImportCommandContext context = ContextFor(command, captured, reports());
    QStringList commandLine = arguments;
    // Rows with nothing stored name server and database on the command line; rows with stored
    // entries rely on the store.
    if (stored.isEmpty())
        commandLine << "--server" << settings.server << "--database" << settings.database;
    const int exit = RunImportCommand(commandLine + list.paths, context);

    // Events and statements must match in content and order; the exit status comes last, with
    // standard error as the failure message.
    QCOMPARE(command.events(), window.events());
    QCOMPARE(command.statements(), window.statements());
    QVERIFY2(exit == status, captured.err.constData());
}

// Each row stores choices and gives arguments that leave the run unable to start; the message is
// the full standard-error text, prefix and final newline included.
void TestImportCommand::missingChoicesAreErrorsBeforeAnythingIsSent_data() {
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("stored append, no table named")
        << Stored{{"Option1", "False"}, {"Option2", "True"}} << QStringList{"--comma"}
        << "quenlow-import: The window's choice is to append to an existing table: name it with --append "
           "TABLE.\n";
    QTest::newRow("stored typed names, none given")
        << Stored{{"Option3", "False"}, {"Option4", "True"}} << QStringList{"--comma"}
        << "quenlow-import: The window's choice is to type the column names: give them with --columns "
           "NAME,..., or name the columns from the first line with --create PATTERN.\n";
    QTest::newRow("no separator stored")
        << Stored{{"Option5", "False"}} << QStringList{"--create", "T"}
        << "quenlow-import: No separator is chosen in the window: give --comma, --comma-space or --separator "
           "TEXT.\n";
    QTest::newRow("names for a stored append")
        << Stored{{"Option1", "False"}, {"Option2", "True"}} << QStringList{"--columns", "A,B"}
        << "quenlow-import: --columns names the columns of new tables, and the window's choice is to append: "
           "give --create PATTERN too.\n";
    // A stored login with no --password-stdin, and ContextFor sets no secret store, so the reason
    // given is that no store answers.
    QTest::newRow("a login without a password")
        << Stored{{"MSUser", "loader"}} << QStringList{"--comma"}
        << "quenlow-import: No password for the login loader (no secret store answers here): give it on "
           "standard input with --password-stdin, or log in once in the Quenlow window so that the "
           "desktop's secret store keeps it.\n";
    // The report's folder is checked before the run starts, so a bad --report path stops the
    // command before any connection.
    QTest::newRow("a report into a folder that is not there")
        << Stored{} << QStringList{"--comma", "--report", "/nonexistent-folder/run.json"}
        << "quenlow-import: --report /nonexistent-folder/run.json: the folder /nonexistent-folder does not "
           "exist or cannot be written.\n";
}

void TestImportCommand::missingChoicesAreErrorsBeforeAnythingIsSent() {
    QFETCH(Stored, stored);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    for (const auto& [key, value] : stored)
        SaveSetting(key, value);
    const QString file = write(QStringLiteral("a.csv"), "A,B\n1,2\n");

    RecordingDatabase database(m_odbc);
    Captured captured;
    ImportCommandContext context = ContextFor(database, captured, reports());
    // Each row adds --database and the file; exit status 2 marks a refusal before the run.
    QCOMPARE(RunImportCommand(arguments + QStringList{"--database", m_database, file}, context), 2);
    QCOMPARE(QString::fromUtf8(captured.err), message);
    QVERIFY(captured.out.isEmpty());
    // No opening, statement or event reached the database, and nothing was written to standard
    // output.
    QVERIFY(database.events().isEmpty());
}

void TestImportCommand::optionsGivenAreNotStored() {
    // Every stored choice differs from the one given, so a run that read the store, or wrote back
    // what it was given, would show.
    const Stored stored{{"MSServer", "stored-server"}, {"MSPort", "1999"},        {"MSUser", ""},
                        {"MSDatabase", "stored.db"},   {"Local Connection", "1"}, {"Option5", "True"},
                        {"Option6", "False"},          {"Option7", "False"},      {"Text3", ";"},
                        {"Option1", "True"},           {"Option2", "False"},      {"Option3", "False"},
                        {"Option4", "True"},           {"Text2", "Stored"},       {"Check3", "False"}};
    for (const auto& [key, value] : stored)
        SaveSetting(key, value);
    // Read after storing; the non-empty check makes sure the store really wrote its file, so an
    // equal comparison later means something.
    const QByteArray before = ReadAll(SettingsFile());
    QVERIFY(!before.isEmpty());

    freshDatabase();
    const QString file = write(QStringLiteral("a.csv"), "A,B\n1,2\n");
    Captured captured;
    // The real database, unwrapped: only the created table and the settings file are checked.
    ImportCommandContext context = ContextFor(m_odbc, captured, reports());
    // Supplies the password that --password-stdin reads.
    context.readStandardInput = [] { return QByteArray("pw\n"); };
    const int exit =
        RunImportCommand({"--server", "localhost", "--port", "1433", "--user", "given", "--password-stdin",
                          "--database", m_database, "--separator", "|", "--create", "Given[counter]",
                          "--columns", "X,Y", "--collect-errors", "--quiet", file},
                         context);
    QVERIFY2(exit == 0, captured.err.constData());
    // The given pattern with the first counter value makes Given1, the only table listed, so the
    // stored pattern was not used.
    QCOMPARE(test::SqliteShell(m_database, "SELECT name FROM sqlite_master"), QStringLiteral("Given1"));
    // The settings file is unchanged byte for byte after a run that gave every choice.
    QCOMPARE(ReadAll(SettingsFile()), before);
}

void TestImportCommand::fastLoadGivenOrStored_data() {
    QTest::addColumn<QString>("stored"); // the window's FastLoad entry; empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fast");

    const QStringList everyChoice{"--comma", "--create", "T[counter]"};
    QTest::newRow("nothing stored or given: one row per statement") << QString() << everyChoice << false;
    QTest::newRow("--fast") << QString() << everyChoice + QStringList{"--fast"} << true;
    // The stored True turns fast load on when only the other choices are given, and even when
    // little else is given.
    QTest::newRow("stored, every other choice given") << "True" << everyChoice << true;
    QTest::newRow("stored, nothing else given") << "True" << QStringList{"--comma"} << true;
    // A flag on the command line wins over the stored entry in both directions.
    QTest::newRow("--no-fast over the stored choice") << "True" << everyChoice + QStringList{"--no-fast"} << false;
    QTest::newRow("stored off, --fast given") << "False" << QStringList{"--comma", "--fast"} << true;
}

// Three rows: one statement for all of them when fast, one each otherwise; the run report says
// fast_load only when fast load was chosen.
void TestImportCommand::fastLoadGivenOrStored() {
    QFETCH(QString, stored);
    QFETCH(QStringList, arguments);
    QFETCH(bool, fast);
    if (!stored.isEmpty())
        SaveSetting(QStringLiteral("FastLoad"), stored);
    freshDatabase();
    // One header line and three rows, so fast load sends one insert and row by row sends three.
    const QString file = write(QStringLiteral("a.csv"), "A,B\n1,2\n3,4\n5,6\n");
    const QString json = m_dir.filePath(QStringLiteral("run.json"));
    RecordingDatabase database(m_odbc);
    Captured captured;
    ImportCommandContext context = ContextFor(database, captured, reports());
    // A password without a final line break is read as well.
    context.readStandardInput = [] { return QByteArray("pw"); };
    const QStringList connection{"--user", "loader", "--password-stdin", "--database", m_database,
                                 "--quiet", "--report", json};
    QCOMPARE(RunImportCommand(connection + arguments + QStringList{file}, context), 0);
    // Only inserts are counted; table creation and other statements are left out.
    const QStringList inserts = database.statements().filter(QStringLiteral("INSERT INTO"));
    QCOMPARE(inserts.size(), fast ? 1 : 3);
    // With fast load all three rows go in one statement as three value lists, right after the
    // bracketed table name ending in 1.
    if (fast)
        QVERIFY2(inserts.first().endsWith(QStringLiteral("1] VALUES('1','2'),('3','4'),('5','6');")),
                 qPrintable(inserts.first()));
    const QJsonObject entry =
        QJsonDocument::fromJson(ReadAll(json)).object().value("files").toArray().first().toObject();
    // fast_load appears only for a fast run, and then as true.
    QCOMPARE(entry.contains("fast_load"), fast);
    if (fast)
        QCOMPARE(entry.value("fast_load").toBool(false), true);
}

void TestImportCommand::filesAtOnceGivenOrStored_data() {
    QTest::addColumn<QString>("stored"); // the window's FilesAtOnce entry; empty: none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("filesAtOnce");
    QTest::addColumn<int>("unreadable"); // stored entries told as unreadable

    const QStringList everyChoice{"--comma", "--create", "T[counter]"};
    QTest::newRow("nothing stored or given: one at a time") << QString() << everyChoice << 1 << 0;
    QTest::newRow("given") << QString() << everyChoice + QStringList{"--parallel", "16"} << 16 << 0;
    QTest::newRow("stored, every other choice given") << "5" << everyChoice << 5 << 0;
    QTest::newRow("stored, nothing else given") << "5" << QStringList{"--comma"} << 5 << 0;
    QTest::newRow("given over the stored choice") << "5" << QStringList{"--comma", "--parallel=3"} << 3 << 0;
    // A stored 99 is cut to 16 without being reported as unreadable.
    QTest::newRow("stored beyond what the window offers") << "99" << everyChoice << 16 << 0;
    // An unreadable entry falls back to one file at a time and is reported once; with --parallel
    // given the number given is used and nothing is reported.
    QTest::newRow("stored unreadable") << "many" << everyChoice << 1 << 1;
    QTest::newRow("stored unreadable, given") << "many" << everyChoice + QStringList{"--parallel", "2"} << 2 << 0;
}

// How many files a run loads at a time: the command line's number, else the window's.
void TestImportCommand::filesAtOnceGivenOrStored() {
    QFETCH(QString, stored);
    QFETCH(QStringList, arguments);
    QFETCH(int, filesAtOnce);
    QFETCH(int, unreadable);
    if (!stored.isEmpty())
        SaveSetting(QStringLiteral("FilesAtOnce"), stored);
    QStringList told;
    // Merges the parsed command line with the stored choices, calling back once per stored entry
    // it cannot read; no database is involved.
    const ImportOptions options =
        ImportOptionsOf(ParseImportCommandLine(arguments + QStringList{"a.csv"}),
                        [&](const QString& description) { told << description; });
    QCOMPARE(options.filesAtOnce, filesAtOnce);
    QCOMPARE(told.size(), unreadable);
}

void TestImportCommand::passwordFromStandardInput() {
    freshDatabase();
    const QString file = write(QStringLiteral("a.csv"), "A,B\n1,2\n");
    RecordingDatabase database(m_odbc);
    Captured captured;
    ImportCommandContext context = ContextFor(database, captured, reports());
    // One final line break goes; a blank, a semicolon and a brace stay, quoted for the driver.
    context.readStandardInput = [] { return QByteArray("p w;{x}\r\n"); };
    const QStringList arguments{"--password-stdin", "--user",  "loader", "--database",
                                m_database,         "--comma", file};
    QCOMPARE(RunImportCommand(arguments, context), 0);
    // Every connection the run opens carries the same login and password, so each one is checked.
    QVERIFY(!database.openings().isEmpty());
    for (const RecordingDatabase::Opening& opening : database.openings())
        QVERIFY2(opening.connectionString.contains(QStringLiteral("=loader;") + "PWD={p w;{x}}}" + ";",
                                                   Qt::CaseInsensitive),
                 qPrintable(opening.connectionString));

    // Never a prompt: a terminal on standard input is refused, not read.
    database.clear();
    captured.err.clear();
    // Set if standard input is ever read; it must stay false.
    bool read = false;
    context.readStandardInput = [&read] {
        read = true;
        return QByteArray();
    };
    context.standardInputIsTerminal = true;
    // A terminal on standard input ends the command with status 2 before it reads anything or
    // opens a connection.
    QCOMPARE(RunImportCommand(arguments, context), 2);
    QVERIFY(!read);
    QCOMPARE(QString::fromUtf8(captured.err),
             QStringLiteral("quenlow-import: --password-stdin reads the password from a pipe or a file, and "
                            "standard input is a terminal.\n"));
    QVERIFY(database.openings().isEmpty());
}

// The window keeps the password in the desktop's secret store; the command reads it from there.
void TestImportCommand::passwordFromTheWindowsSecretStore() {
    // Writes the entry the window would keep; the write fails where no Secret Service answers, and
    // the failure text says how to run the test.
    const std::unique_ptr<SecretStore> secrets = MakeDesktopSecretStore();
    QVERIFY2(secrets->write(QLatin1String(kPasswordKey), QStringLiteral("kept by the window")),
             "no Secret Service: run this test under tests/support/with-keyring.sh");
    // The login comes from the store and no --user or --password-stdin is given, so the password
    // can only come from the secret store.
    SaveSetting(QStringLiteral("MSUser"), QStringLiteral("loader"));
    freshDatabase();
    const QString file = write(QStringLiteral("a.csv"), "A,B\n1,2\n");

    RecordingDatabase database(m_odbc);
    Captured captured;
    ImportCommandContext context = ContextFor(database, captured, reports());
    // A raw pointer; the unique_ptr above keeps the store alive for both runs.
    context.secrets = secrets.get();
    QCOMPARE(RunImportCommand({"--database", m_database, "--comma", file}, context), 0);
    QVERIFY(!database.openings().isEmpty());
    // The stored password has blanks but no semicolon or brace, and it appears in the connection
    // string without braces.
    for (const RecordingDatabase::Opening& opening : database.openings())
        QVERIFY2(
            opening.connectionString.contains(QStringLiteral("PWD=kept by the window;"), Qt::CaseInsensitive),
            qPrintable(opening.connectionString));

    // A store without the entry: the same error as without a store, with its own reason.
    const std::unique_ptr<SecretStore> empty =
        MakeDesktopSecretStore(QStringLiteral("Zandrel/Quenlow-empty"));
    context.secrets = empty.get();
    database.clear();
    captured.err.clear();
    // Status 2 as without any store, but the reason names the store that holds nothing, unlike the
    // row in missingChoicesAreErrorsBeforeAnythingIsSent.
    QCOMPARE(RunImportCommand({"--database", m_database, "--comma", file}, context), 2);
    QVERIFY2(
        captured.err.contains("No password for the login loader (the desktop's secret store holds none)"),
        captured.err.constData());
    QVERIFY(database.openings().isEmpty());
}

void TestImportCommand::oneLineText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // Text without control characters passes unchanged.
    QTest::newRow("plain") << "Cannot open a.csv: No such file"
                           << "Cannot open a.csv: No such file";
    // Each run of line breaks of any kind, the Unicode line separator among them, becomes one
    // blank, and breaks at either end vanish: the ten breaks here leave four blanks.
    QTest::newRow("line breaks of every kind") << "\r\nfirst\r\nsecond\n\nthird\rfourth\u2028fifth\r\n"
                                               << "first second third fourth fifth";
    // Escape and bell each become a question mark, so the rest of the sequence shows as plain
    // text.
    QTest::newRow("terminal commands in a name") << "a\x1b[2J\x07.csv"
                                                 << "a?[2J?.csv";
    // The literal is split in two because a hex escape takes every hex digit that follows, and
    // "\x9b1m" would be read as one longer escape; the delete character also becomes a question
    // mark.
    QTest::newRow("C1 controls and delete") << QString::fromUtf8("x\xc2\x9b"
                                                                 "1m\x7fy")
                                            << "x?1m?y";
    // A tab becomes one blank.
    QTest::newRow("tab") << "a\tb"
                         << "a b";
    // Letters and signs beyond ASCII are not replaced.
    QTest::newRow("letters beyond ASCII stay")
        << QString::fromUtf8("G\xc3\xa4ste \xe2\x82\xac") << QString::fromUtf8("G\xc3\xa4ste \xe2\x82\xac");
}

void TestImportCommand::oneLineText() {
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(OneLine(text), line);
}

void TestImportCommand::progressLineText_data() {
    QTest::addColumn<int>("fileIndex");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("loading");
    QTest::addColumn<QString>("line");
    // Five files of 12 MB in all.
    QTest::newRow("at the start") << 1 << qint64(0) << qint64(0) << qint64(0) << false << 200 << 1
                                  << "File 1 of 5: 0 rows sent, 0 bytes of 12.0 MB (0 %)";
    // 3 MB took 10 s, so the 9 MB left at that rate take 30 s.
    QTest::newRow("with the time left")
        << 3 << qint64(52345) << qint64(3000000) << qint64(10000) << false << 200 << 1
        << "File 3 of 5: 52345 rows sent, 3.0 MB of 12.0 MB (25 %), about 30 s left";
    // A check shows no row count; 6 MB took 120 s, so the 6 MB left take 120 s, written as 2 min 0
    // s.
    QTest::newRow("a check sends no rows")
        << 2 << qint64(0) << qint64(6000000) << qint64(120000) << true << 200 << 1
        << "Checking file 2 of 5: 6.0 MB of 12.0 MB (50 %), about 2 min 0 s left";
    // A width of 20 keeps the first 20 characters: "File 3 of 5: " is 13 and "52345 r" is 7.
    QTest::newRow("cut to the terminal")
        << 3 << qint64(52345) << qint64(3000000) << qint64(10000) << false << 20 << 1 << "File 3 of 5: 52345 r";
    // Four files loading from file 2 of 5 show as files 2 to 5, the index plus the count less one.
    QTest::newRow("four files at a time")
        << 2 << qint64(52345) << qint64(3000000) << qint64(10000) << false << 200 << 4
        << "Files 2 to 5 of 5: 52345 rows sent, 3.0 MB of 12.0 MB (25 %), about 30 s left";
    // With no elapsed time no time left is given; the waiting statement's seconds follow instead.
    QTest::newRow("a statement waiting for the server")
        << 3 << -qint64(52345) << qint64(3000000) << qint64(0) << false << 200 << 1
        << "File 3 of 5: 52345 rows sent, 3.0 MB of 12.0 MB (25 %). Waiting for the server: 7 seconds so "
           "far.";
}

void TestImportCommand::progressLineText() {
    QFETCH(int, fileIndex);
    QFETCH(qint64, rows);
    QFETCH(qint64, bytesDone);
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, checking);
    QFETCH(int, width);
    QFETCH(int, loading);
    QFETCH(QString, line);
    // Five files of 12000000 bytes in all for every row, as the comment above the rows says.
    ImportProgress progress;
    progress.fileIndex = fileIndex;
    progress.fileCount = 5;
    // A negative row count stands for the same count with a statement that has waited 7 seconds.
    if (rows < 0) {
        // The sign only marks the waiting rows; the count shown stays positive.
        rows = -rows;
        progress.waitingSeconds = 7;
    }
    progress.rowsSent = rows;
    progress.bytesTotal = 12000000;
    progress.bytesDone = bytesDone;
    progress.elapsedMs = elapsedMs;
    progress.filesLoading = loading;
    QCOMPARE(ProgressLine(progress, checking, width), line);
}

void TestImportCommand::progressLineOnATerminalOnly_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("terminal") << true << false;
    QTest::newRow("terminal, quiet") << true << true;
    QTest::newRow("not a terminal") << false << false;
}

// On a terminal the progress line is redrawn in place, at most ten times a second, never wider
// than the terminal, and cleared before a failure line and at the end, so every line of the
// output starts at its first column.
void TestImportCommand::progressLineOnATerminalOnly() {
    QFETCH(bool, terminal);
    QFETCH(bool, quiet);
    // The embedded default's journal, so that the rows take a second, not minutes on a slow disk.
    SetEmbeddedDefaultInUse(true);
    freshDatabase();
    QByteArray rows = "A,B\n";
    // 30000 rows, each with an apostrophe, so a run lasts long enough for several redraws.
    for (int k = 0; k < 30000; ++k)
        rows += "value " + QByteArray::number(k) + ",O'Brien\n";
    const QString big = write(QStringLiteral("big.csv"), rows);

    Captured captured;
    ImportCommandContext context = ContextFor(m_odbc, captured, reports());
    context.errorIsTerminal = terminal;
    context.terminalColumns = 40;
    const QString missing = m_dir.filePath(QStringLiteral("missing.csv"));
    // big, then a file that does not exist, then big again: three files, of which one fails, so
    // the command ends with status 1.
    QStringList arguments{"--database", m_database, "--comma", "--create", "P[counter]", big, missing, big};
    if (quiet)
        arguments.prepend("--quiet");
    QCOMPARE(RunImportCommand(arguments, context), 1);
    SetEmbeddedDefaultInUse(false);

    QList<QByteArray> lines = captured.err.split('\n');
    // Whatever follows the last newline is the state the terminal is left in; after its carriage
    // returns are taken out it must be blank.
    QCOMPARE(lines.takeLast().replace('\r', "").trimmed(), QByteArray()); // nothing left drawn
    // Exactly two full lines: the failure for the missing file and where the run report is kept.
    QCOMPARE(lines.size(), 2);
    // What the terminal shows of each line is what follows its last carriage return.
    QCOMPARE(lines[0].mid(lines[0].lastIndexOf('\r') + 1), QFile::encodeName(missing) + ": Cannot open " +
                                                               QFile::encodeName(missing) +
                                                               ": No such file or directory");
    QVERIFY(lines[1]
                .mid(lines[1].lastIndexOf('\r') + 1)
                .startsWith("quenlow-import: The run report is kept in "));
    // Standard output gets only the final count, whatever standard error shows.
    QCOMPARE(captured.out, QByteArray("Finished with 1 error.\n"));

    qint64 draws = 0;
    // Starting far in the past lets the first redraw pass the spacing check.
    qint64 lastDraw = -1000;
    for (const auto& [at, bytes] : captured.errWrites) {
        if (!bytes.startsWith('\r') || bytes.endsWith('\r'))
            continue; // a failure line, or the line cleared
        ++draws;
        // 100 ms apart by the command's clock; this one reads it a moment later.
        QVERIFY2(at - lastDraw >= 90, qPrintable(QStringLiteral("redrawn after %1 ms").arg(at - lastDraw)));
        lastDraw = at;
        // At a width of 40 each redraw shows at most 39 characters once its carriage returns and
        // blanks are trimmed.
        QVERIFY2(bytes.trimmed().size() <= 39, bytes.constData());
        // Every redraw counts the three files named on the command line.
        QVERIFY2(bytes.contains(" of 3: "), bytes.constData());
    }
    // Redraws happen exactly when standard error is a terminal and --quiet is not given.
    QCOMPARE(draws > 0, terminal && !quiet);
    // Otherwise no carriage return is written at all, so the output holds only whole lines.
    if (!terminal || quiet)
        QVERIFY(!captured.err.contains('\r'));
}

// The moc output included after this line is needed because the Q_OBJECT test class is declared in
// this source file.
QUENLOW_TEST_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
