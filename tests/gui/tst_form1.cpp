/*
 * Exercises the login window Form1 through Qt Test, always over the OdbcDatabase member, either
 * directly or wrapped by a database that records, observes or refuses calls, with a scripted user
 * port standing in for every message box. Each slot checks some mix of controls, stored settings,
 * secret-store contents, connection attempts and the switch to the main window Form2. init empties
 * the settings file, the scripted user and the stored password before every slot, and cleanup
 * waits until no modal box is left. Two slots run this same executable again as a child process,
 * naming one slot on the command line and passing the scenario in environment variables, then read
 * what the child printed, because a program that ends when a window closes cannot be watched from
 * inside itself. Slots that need the secret store skip themselves in the run that sets
 * QUENLOW_EXPECT_NO_SECRET_STORE, and one slot runs only in that run.
 */
#include "../db/SqliteFile.h"
#include "core/ErrorReport.h"
#include "core/ProgramFolder.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "db/DatabaseThread.h"
#include "db/ForwardingConnection.h"
#include "db/odbc/OdbcDatabase.h"
#include "gui/FileListView.h"
#include "gui/Form1.h"
#include "gui/Form2.h"
#include "gui/ProgramEnd.h"
#include "support/RecordingDatabase.h"
#include "support/ScriptedUserPort.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenlow;
using quenlow::test::RecordingDatabase;
using quenlow::test::ScriptedUserPort;
using quenlow::test::SqliteShell;

namespace {

// Path of the INI file that init deletes and SettingsFileContent reads; it depends on
// XDG_CONFIG_HOME alone, so with that variable unset the path lands at the root of the file
// system.
QString SettingsFile() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Zandrel.ini");
}

QByteArray SettingsFileContent() {
    QFile file(SettingsFile());
    // A file that cannot be opened reads as empty bytes, so a "does not contain" check also passes
    // when nothing has been saved yet.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The run without a secret store points the session bus nowhere and names the tests it runs.
bool NoSecretStoreRun() {
    // Only presence counts: the variable set to an empty value still selects this run.
    return qEnvironmentVariableIsSet("QUENLOW_EXPECT_NO_SECRET_STORE");
}

// Calls back when a connection is asked for: lets a test look at the window at that moment.
class ObservedDatabase : public Database {
public:
    // Keeps a reference to the real database, which must outlive this wrapper.
    ObservedDatabase(Database& real, std::function<void()> onOpen)
        : m_real(real), m_onOpen(std::move(onOpen)) {}
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        // The callback runs before the real open begins, so whatever it reads shows the window's
        // state while the connection is being asked for.
        m_onOpen();
        return m_real.open(connectionString, options);
    }

private:
    Database& m_real;
    std::function<void()> m_onOpen;
};

// A server that accepts the login but refuses to show its catalogue: the SQLite database always
// shows it, so this one failure is staged in front of the real connection.
class CatalogueRefused : public Database {
public:
    explicit CatalogueRefused(Database& real) : m_real(real) {}
    std::unique_ptr<Connection> open(const QString& connectionString, const OpenOptions& options) override {
        // Every connection is the real one wrapped, so logging in and every call except tables()
        // go through ForwardingConnection unchanged.
        return std::make_unique<Refusing>(m_real.open(connectionString, options));
    }

private:
    class Refusing : public ForwardingConnection {
    public:
        using ForwardingConnection::ForwardingConnection;
        std::unique_ptr<CatalogCursor> tables() override {
            // Throws instead of returning a cursor, the same way a database error would surface
            // from the catalogue read.
            throw DatabaseError(QStringLiteral("The catalogue cannot be read."));
        }
    };
    Database& m_real;
};

// Records, with every box shown, whether the login window was busy at that moment.
class WatchingUserPort : public ScriptedUserPort {
public:
    // Optional hook: when it is left empty, false is recorded for each box.
    std::function<bool()> busy;
    QList<bool> busyAtMessage;
    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override {
        // Recorded before the scripted answer is given, so the entry reflects the state while the
        // box is on screen.
        busyAtMessage.append(busy ? busy() : false);
        return ScriptedUserPort::message(text, title, icon, buttons);
    }
};

// A server that takes the connection and never says a word: a loopback socket that listens but
// never accepts, so the system completes the handshake and nothing ever answers.
class SilentServer {
public:
    // The address is value-initialised, so sin_port is zero and bind lets the system pick a free
    // loopback port, which getsockname then reads back.
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failing step aborts the whole test process through qFatal, since no scenario can run
        // without the port.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("no loopback port to listen on");
        // The port comes back in network byte order and is converted before it is stored.
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    // Copying is deleted so exactly one object owns the descriptor and closes it once.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    QString port() const { return QString::number(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

void Enter(QWidget* widget) {
    // Local and scene positions are both (1, 1), and the global position is mapped from that local
    // point, so the event looks like the pointer entering just inside the widget's corner.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    // Sent directly to the widget, so no real pointer or window manager is needed.
    QCoreApplication::sendEvent(widget, &enter);
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunDefaults();
    void rowsCaptionsAndTabOrder();
    void keystrokesAreStoredAtOnce();
    void storedLocalConnection_data();
    void storedLocalConnection();
    void passwordRoundTripThroughTheSecretStore();
    void plainPasswordMovesToTheSecretStore();
    void automaticAdvance_data();
    void automaticAdvance();
    void nextWithTheServerDownDoesNothingVisible();
    void failingCatalogueIsReportedAndTheMainWindowOpens();
    void testConnection_data();
    void testConnection();
    void help_data();
    void help();
    void switchAndBackKeepsTheMainWindow();
    void closingEitherWindowEndsTheProgram_data();
    void closingEitherWindowEndsTheProgram();
    void childScenario();
    void testConnectionWithAServerThatNeverAnswers_data();
    void testConnectionWithAServerThatNeverAnswers();
    void silentServerChild();

    void noSecretStoreKeepsThePasswordForTheSession();

private:
    // A missing control aborts the whole run rather than failing one slot, because every slot
    // relies on the object names.
    template <class T> T* control(QWidget* form, const char* name) {
        T* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("control %s is missing", name);
        return found;
    }
    std::unique_ptr<Form1> makeForm(Database& database, UserPort& user);
    void storeWorkingLogin(const QString& password = QStringLiteral("secret"));
    void requireSecretStore();

    // Holds the shared SQLite file for the whole run; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_dbPath;
    OdbcDatabase m_odbc;
    // Created once in initTestCase and shared by every form this class builds, including those in
    // child processes.
    std::unique_ptr<SecretStore> m_secrets;
    // Reused by most slots; init empties both its recorded messages and its queued answers.
    ScriptedUserPort m_user;
};

void TestForm1::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_dbPath = m_dir.filePath(QStringLiteral("sales.db"));
    // The catalogue holds two tables, a view and a sysdiagrams table; automaticAdvance expects the
    // main window to list only Orders and Customers, so the view and sysdiagrams are expected to
    // be left out.
    SqliteShell(m_dbPath, QStringLiteral("CREATE TABLE Orders(Name TEXT, State TEXT);"
                                         "CREATE VIEW OrderNames AS SELECT Name FROM Orders;"
                                         "CREATE TABLE sysdiagrams(x TEXT);"
                                         "CREATE TABLE Customers(Name TEXT);"));
    m_secrets = MakeDesktopSecretStore();
}

void TestForm1::init() {
    // Deleting the file makes every slot start as a first run, with nothing stored.
    QFile::remove(SettingsFile());
    m_user.clear();
    // Both lists are emptied, so answers left unused by one slot cannot be consumed by the next.
    m_user.answers.clear();
    // An empty password is written to blank the stored one; this is skipped in the run without a
    // store, where no write can succeed.
    if (!NoSecretStoreRun())
        m_secrets->write(QLatin1String(kPasswordKey), QString());
}

void TestForm1::cleanup() {
    // QTRY_VERIFY keeps polling up to its default time-out, so a box closing through queued events
    // still counts; a box left open would sit over the next slot.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestForm1::requireSecretStore() {
    if (NoSecretStoreRun())
        QSKIP("needs the secret store; this run has none");
}

std::unique_ptr<Form1> TestForm1::makeForm(Database& database, UserPort& user) {
    // The form keeps references to the database, the user port and the store, so each of them must
    // outlive the returned form.
    auto form = std::make_unique<Form1>(database, user, *m_secrets);
    form->show();
    // Shown first, then loaded; load may already open connections and switch to the main window,
    // and callers check those effects as soon as this returns.
    form->load();
    return form;
}

// With no port saved, the form falls back to its default 1433, which is why automaticAdvance
// expects "Server=localhost,1433;" in every connection string.
void TestForm1::storeWorkingLogin(const QString& password) {
    SaveSetting("MSServer", "localhost");
    SaveSetting("MSUser", "loader");
    SaveSetting("MSDatabase", m_dbPath);
    QVERIFY(m_secrets->write(QLatin1String(kPasswordKey), password));
}

void TestForm1::firstRunDefaults() {
    requireSecretStore();
    RecordingDatabase database(m_odbc);
    auto form = makeForm(database, m_user);
    QCOMPARE(form->windowTitle(), QStringLiteral("Quenlow"));
    QVERIFY(!form->windowIcon().isNull());
    QCOMPARE(form->connectionSettings(), ConnectionSettings{});
    QCOMPARE(control<QLineEdit>(form.get(), "Text9")->text(), QStringLiteral("1433"));
    QVERIFY(!control<QCheckBox>(form.get(), "Check6")->isChecked());
    // Loading writes the default port back to the settings file even though the user typed
    // nothing.
    QCOMPARE(GetSetting("MSPort"), QStringLiteral("1433")); // the loaded default went straight back
    QVERIFY(form->isVisible());
    QVERIFY(!form->mainWindow());
    QVERIFY(database.openings().isEmpty()); // no automatic start with empty boxes
    QVERIFY2(m_user.messages.isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
    // With the store available, the password counts as remembered and the note explaining
    // otherwise stays hidden.
    QVERIFY(form->passwordRemembered());
    QVERIFY(!control<QLabel>(form.get(), "PasswordNote")->isVisible());
}

void TestForm1::rowsCaptionsAndTabOrder() {
    requireSecretStore();
    auto form = makeForm(m_odbc, m_user);
    QCOMPARE(control<QGroupBox>(form.get(), "Frame1")->title(), QStringLiteral("MS SQL Server Login"));
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>(form.get(), "Frame1"))
                 ->text(QAccessible::Name),
             QStringLiteral("MS SQL Server Login"));
    const QList<QPair<const char*, const char*>> boxes{{"Text1", "Server:"},
                                                       {"Text9", "Port:"},
                                                       {"Text2", "Username:"},
                                                       {"Text3", "Password:"},
                                                       {"Text4", "Database:"}};
    // The lines whose text comes and goes are read as shown: the password note and the wait.
    for (const char* name : {"PasswordNote", "WaitStatus"}) {
        auto* line = control<QLabel>(form.get(), name);
        line->setText(QStringLiteral("Waiting for the server: 2 seconds so far."));
        QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), line->text());
        QVERIFY(!QAccessible::queryAccessibleInterface(line)->text(QAccessible::Description).isEmpty());
    }
    for (const auto& [name, label] : boxes) {
        QWidget* box = control<QWidget>(form.get(), name);
        QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name),
                 QString::fromUtf8(label));
        const auto labels = form->findChildren<QLabel*>();
        // Each box must be the buddy of some label, so its mnemonic and screen-reader name come
        // from that label.
        QVERIFY2(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == box; }),
                 name);
    }
    QCOMPARE(control<QLineEdit>(form.get(), "Text3")->echoMode(), QLineEdit::Password);
    QCOMPARE(control<QAbstractButton>(form.get(), "PushButton5")->text(), QStringLiteral("Test Connection"));
    QCOMPARE(control<QAbstractButton>(form.get(), "PushButton4")->text(), QStringLiteral("Help"));
    QCOMPARE(control<QAbstractButton>(form.get(), "PushButton3")->text(), QStringLiteral("Next >"));
    QCOMPARE(control<QAbstractButton>(form.get(), "Check6")->text(), QStringLiteral("Local Connection"));

    // The port sits to the right of the server, on its row; "Next >" below the frame, as wide.
    QWidget* server = control<QWidget>(form.get(), "Text1");
    QWidget* port = control<QWidget>(form.get(), "Text9");
    QCOMPARE(port->mapTo(form.get(), QPoint(0, 0)).y(), server->mapTo(form.get(), QPoint(0, 0)).y());
    QVERIFY(port->x() > server->x());
    QWidget* frame = control<QWidget>(form.get(), "Frame1");
    QWidget* next = control<QWidget>(form.get(), "PushButton3");
    QVERIFY(next->y() >= frame->geometry().bottom());
    QCOMPARE(next->width(), frame->width());

    // Tab order, and every box selects its whole text when tabbed into.
    control<QLineEdit>(form.get(), "Text9")->setText(QStringLiteral("1433"));
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    server->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), server);
    const QStringList order{"Text9",       "Text2",       "Text3",  "Text4",
                            "PushButton5", "PushButton4", "Check6", "PushButton3"};
    for (const QString& name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), name);
    }
    // TabFocusReason is the focus reason that triggers select-all; a mouse focus would leave the
    // text unselected.
    port->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(control<QLineEdit>(form.get(), "Text9")->selectedText(), QStringLiteral("1433"));
    // The whole "1433" is selected, so typing replaces it, and each keystroke is saved at once,
    // leaving "1500" in the file.
    QTest::keyClicks(port, "1500");
    QCOMPARE(GetSetting("MSPort"), QStringLiteral("1500"));
}

void TestForm1::keystrokesAreStoredAtOnce() {
    requireSecretStore();
    auto form = makeForm(m_odbc, m_user);
    const QList<QPair<const char*, const char*>> keys{
        {"Text1", "MSServer"}, {"Text9", "MSPort"}, {"Text2", "MSUser"}, {"Text4", "MSDatabase"}};
    for (const auto& [name, key] : keys) {
        auto* box = control<QLineEdit>(form.get(), name);
        box->clear();
        // The leading blank is typed on purpose: the stored value must keep it, so nothing is
        // trimmed.
        QTest::keyClicks(box, " a");
        QCOMPARE(GetSetting(QLatin1String(key)), QStringLiteral(" a"));
        QTest::keyClick(box, Qt::Key_B);
        QCOMPARE(GetSetting(QLatin1String(key)), QStringLiteral(" ab")); // each keystroke, blanks kept
    }
    auto* local = control<QCheckBox>(form.get(), "Check6");
    // The check box stores "1" when ticked and "0" when cleared, and the setting changes at the
    // click itself.
    local->click();
    QCOMPARE(GetSetting("Local Connection"), QStringLiteral("1"));
    QVERIFY(form->connectionSettings().localConnection);
    local->click();
    QCOMPARE(GetSetting("Local Connection"), QStringLiteral("0"));
}

void TestForm1::storedLocalConnection_data() {
    // Only the exact text "0" or a missing entry leaves the box clear; anything else, even an
    // empty string or "0 " with a trailing blank, ticks it.
    QTest::addColumn<QString>("stored"); // null: absent
    QTest::addColumn<bool>("ticked");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("word") << "no" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("0 with a blank") << "0 " << true;
}

void TestForm1::storedLocalConnection() {
    requireSecretStore();
    QFETCH(QString, stored);
    QFETCH(bool, ticked);
    if (!stored.isNull())
        SaveSetting("Local Connection", stored);
    auto form = makeForm(m_odbc, m_user);
    QCOMPARE(control<QCheckBox>(form.get(), "Check6")->isChecked(), ticked);
    // A ticked box rewrites the setting as "1" on load; a clear box leaves the entry as it was, so
    // "absent" stays missing and "0" stays "0".
    QCOMPARE(GetSetting("Local Connection", "absent"), ticked            ? QStringLiteral("1")
                                                       : stored.isNull() ? "absent"
                                                                         : stored);
}

void TestForm1::passwordRoundTripThroughTheSecretStore() {
    requireSecretStore();
    {
        auto form = makeForm(m_odbc, m_user);
        auto* password = control<QLineEdit>(form.get(), "Text3");
        // The semicolon, which separates parts of a connection string, must come back unchanged
        // from the store.
        QTest::keyClicks(password, "p4ss;word");
        QCOMPARE(form->connectionSettings().password, QStringLiteral("p4ss;word"));
        QVERIFY(form->passwordRemembered());
        QVERIFY(!control<QLabel>(form.get(), "PasswordNote")->isVisible());
    }
    QVERIFY(!SettingsFileContent().contains("p4ss"));
    // Typing the password must never create the plain MSPassword entry.
    QCOMPARE(GetSetting("MSPassword", "absent"), QStringLiteral("absent"));
    const SecretStore::ReadResult stored = m_secrets->read(QLatin1String(kPasswordKey));
    QCOMPARE(int(stored.status), int(SecretStore::Status::Ok));
    QCOMPARE(stored.value, QStringLiteral("p4ss;word"));

    // A second form reads the password back from the store alone, without any box being shown.
    auto again = makeForm(m_odbc, m_user);
    QCOMPARE(control<QLineEdit>(again.get(), "Text3")->text(), QStringLiteral("p4ss;word"));
    QVERIFY(m_user.messages.isEmpty());
}

void TestForm1::plainPasswordMovesToTheSecretStore() {
    requireSecretStore();
    SaveSetting("MSServer", "db01");
    // A password stored in the clear by the settings file is what load moves into the store.
    SaveSetting("MSPassword", "old secret");
    auto form = makeForm(m_odbc, m_user);
    QCOMPARE(control<QLineEdit>(form.get(), "Text3")->text(), QStringLiteral("old secret"));
    // The plain entry is removed once the store holds it, while other settings such as the server
    // stay.
    QCOMPARE(GetSetting("MSPassword", "absent"), QStringLiteral("absent"));
    QVERIFY(!SettingsFileContent().contains("old secret"));
    QCOMPARE(GetSetting("MSServer"), QStringLiteral("db01"));
    QCOMPARE(m_secrets->read(QLatin1String(kPasswordKey)).value, QStringLiteral("old secret"));
}

void TestForm1::automaticAdvance_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("advances");
    // Counts connection openings made during load alone; the comment on the first row names the
    // three openings it expects.
    QTest::addColumn<int>("logins");
    QTest::newRow("stored values work")
        << "secret" << true << true << 3; // probe, probe of "Next >", catalogue
    // An empty stored password means load does not try to start on its own, so nothing is opened.
    QTest::newRow("empty password") << "" << true << false << 0;
    // An unreachable database gets exactly one probe, which fails quietly: the login window stays
    // up and no message is shown.
    QTest::newRow("database cannot be opened") << "secret" << false << false << 1;
}

void TestForm1::automaticAdvance() {
    requireSecretStore();
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(bool, advances);
    QFETCH(int, logins);
    storeWorkingLogin(password);
    // SQLite cannot create a file in a folder that does not exist, so opening this path fails.
    if (!reachable)
        SaveSetting("MSDatabase", m_dir.filePath(QStringLiteral("missing-folder/sales.db")));
    RecordingDatabase database(m_odbc);
    auto form = makeForm(database, m_user);
    QVERIFY2(m_user.messages.isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
    QCOMPARE(database.openings().size(), logins);
    QCOMPARE(form->isVisible(), !advances);
    QCOMPARE(form->mainWindow() && form->mainWindow()->isVisible(), advances);
    if (advances) {
        for (const auto& opening : database.openings())
            QVERIFY2(opening.connectionString.startsWith(
                         QLatin1String("Driver={SQL Server};Server=localhost,1433;")),
                     qPrintable(opening.connectionString));
        Form2* main = form->mainWindow();
        // Only the two plain tables are listed, in the order they were created.
        QCOMPARE(main->tableList().count(), 2);
        QCOMPARE(main->tableList().at(0), QStringLiteral("Orders"));
        QCOMPARE(main->tableList().at(1), QStringLiteral("Customers"));
        QVERIFY(main->isLoaded());
    }
    if (password.isEmpty()) {
        // The server takes the empty password: "Next >" goes on by hand.
        QTest::mouseClick(control<QPushButton>(form.get(), "PushButton3"), Qt::LeftButton);
        QVERIFY(form->mainWindow() && form->mainWindow()->isVisible());
        QVERIFY(form->isHidden());
        QVERIFY(m_user.messages.isEmpty());
    }
}

void TestForm1::nextWithTheServerDownDoesNothingVisible() {
    requireSecretStore();
    auto form = makeForm(m_odbc, m_user);
    control<QLineEdit>(form.get(), "Text1")->setText(QStringLiteral("localhost"));
    control<QLineEdit>(form.get(), "Text4")
        ->setText(m_dir.filePath(QStringLiteral("missing-folder/sales.db")));
    QTest::mouseClick(control<QPushButton>(form.get(), "PushButton3"), Qt::LeftButton);
    QVERIFY(form->isVisible());
    QVERIFY(!form->mainWindow());
    QVERIFY(m_user.messages.isEmpty());
    // Exactly one visible top-level window, the login window, proves no box or main window
    // appeared.
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(tops.begin(), tops.end(), [](QWidget* w) { return w->isVisible(); }), 1);
}

void TestForm1::failingCatalogueIsReportedAndTheMainWindowOpens() {
    requireSecretStore();
    // An empty password keeps load from starting on its own, so the catalogue is read only when
    // "Next >" is clicked.
    storeWorkingLogin(QString());
    CatalogueRefused database(m_odbc);
    auto form = makeForm(database, m_user);
    QTest::mouseClick(control<QPushButton>(form.get(), "PushButton3"), Qt::LeftButton);
    const auto reports = m_user.errorReports();
    QCOMPARE(reports.size(), 1);
    // The report text is built by ErrorReportText from the thrown message, the location of the
    // "Next >" handler and a fixed number.
    QCOMPARE(reports.first().text, ErrorReportText(QStringLiteral("The catalogue cannot be read."),
                                                   Location::Form1_PushButton3_Click, 102));
    QVERIFY(form->mainWindow() && form->mainWindow()->isVisible());
    QVERIFY(form->isHidden());
    // Despite the error, the main window opens and its table list is left empty.
    QCOMPARE(form->mainWindow()->tableList().count(), 0);
}

void TestForm1::testConnection_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("message");
    QTest::newRow("server answers") << true << "Connection successful.";
    // A failed test connection shows a plain message, never an error report.
    QTest::newRow("server down") << false << "Could not connect. Please check with your administrator.";
}

void TestForm1::testConnection() {
    requireSecretStore();
    QFETCH(bool, reachable);
    QFETCH(QString, message);
    WatchingUserPort user;
    QList<bool> busyAtOpen;
    std::unique_ptr<Form1> form;
    // The lambda reads form through the unique_ptr, which is filled only on the next line; with
    // empty boxes load opens no connection, so the callback never runs before that.
    ObservedDatabase database(m_odbc, [&] { busyAtOpen.append(form->busy().isBusy()); });
    form = makeForm(database, user);
    user.busy = [&] {
        // Hovering the buttons while the box is up leaves the wait cursor alone.
        Enter(control<QWidget>(form.get(), "PushButton5"));
        Enter(control<QWidget>(form.get(), "Frame1"));
        // After the synthetic hover, the form must still be busy and show the wait cursor while
        // the box is up.
        return form->busy().isBusy() && form->cursor().shape() == Qt::WaitCursor;
    };
    control<QLineEdit>(form.get(), "Text1")->setText(QStringLiteral("localhost"));
    control<QLineEdit>(form.get(), "Text4")
        ->setText(reachable ? m_dbPath : m_dir.filePath(QStringLiteral("missing-folder/sales.db")));
    QTest::mouseClick(control<QPushButton>(form.get(), "PushButton5"), Qt::LeftButton);
    // Exactly one opening, made while the form counted as busy.
    QCOMPARE(busyAtOpen, QList<bool>{true});
    QCOMPARE(user.messageTexts(), QStringList{message});
    QCOMPARE(user.messages.first().title, QStringLiteral("Quenlow"));
    QCOMPARE(user.messages.first().icon, MessageIcon::None);
    QCOMPARE(user.busyAtMessage, QList<bool>{true});
    // Busy is over once the box is answered and the click returns.
    QVERIFY(!form->busy().isBusy());
    QVERIFY(form->isVisible());
    QVERIFY(!form->mainWindow());
}

void TestForm1::help_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes opens the picture") << true;
    QTest::newRow("No ends there") << false;
}

void TestForm1::help() {
    requireSecretStore();
    QFETCH(bool, yes);
    auto form = makeForm(m_odbc, m_user);
    // The answer is queued before the click, because the scripted port hands out queued answers
    // while the handler runs.
    m_user.answers.enqueue(yes ? MessageAnswer::Yes : MessageAnswer::No);
    QTest::mouseClick(control<QPushButton>(form.get(), "PushButton4"), Qt::LeftButton);
    // Two boxes: the help text with an OK button, then the Yes/No question that takes the queued
    // answer.
    QCOMPARE(m_user.messages.size(), 2);
    const QString text = m_user.messages.at(0).text;
    QVERIFY(text.startsWith(
        QStringLiteral("If you cannot establish connection to your MS SQL Server database with "
                       "this program, please go to: \r\rhttps://")));
    QVERIFY(text.endsWith(QStringLiteral("\r\rDownload and install the EMS SQL Manager 2005 Lite for SQL "
                                         "Server. Try to connect to the same database "
                                         "(with the same login information you are using here). This will "
                                         "determine if the login you are using is "
                                         "correct.\r\rIf you are using Microsoft SQL Server Express Edition "
                                         "and connecting locally, you may need to "
                                         "use\r\rlocalhost\\SQLEXPRESS\r\rfor example, for Server.")));
    // Lines inside the help text are broken with carriage returns alone, never line feeds.
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QCOMPARE(m_user.messages.at(0).buttons, MessageButtons::Ok);
    QCOMPARE(m_user.messages.at(0).title, QStringLiteral("Quenlow"));
    QCOMPARE(m_user.messages.at(1).text,
             QStringLiteral("Would you like to see an image of how I connect locally?"));
    QCOMPARE(m_user.messages.at(1).buttons, MessageButtons::YesNo);
    QCOMPARE(m_user.messages.at(1).icon, MessageIcon::None);
    // Only a Yes answer opens the example picture from the program folder.
    QCOMPARE(m_user.opened,
             yes ? QStringList{ProgramFolder() + QStringLiteral("/local-connection-example.jpg")}
                 : QStringList{});
}

void TestForm1::switchAndBackKeepsTheMainWindow() {
    requireSecretStore();
    storeWorkingLogin();
    RecordingDatabase database(m_odbc);
    auto form = makeForm(database, m_user);
    Form2* main = form->mainWindow();
    QVERIFY(main && main->isVisible());

    // Changes made in the main window here must survive switching to the login window and back.
    QTest::mouseClick(control<QRadioButton>(main, "Option7"), Qt::LeftButton);
    control<QLineEdit>(main, "Text3")->setText(QStringLiteral("\t"));
    main->fileList().add(QStringLiteral("/data/people.csv"));
    control<QListWidget>(main, "List1")->setCurrentRow(0);

    // The main window's PushButton5 hides it and shows the login window again.
    QTest::mouseClick(control<QPushButton>(main, "PushButton5"), Qt::LeftButton);
    QVERIFY(form->isVisible());
    QVERIFY(main->isHidden());
    const int logins = int(database.openings().size());
    QCOMPARE(logins, 3); // the login window did not load again: no second automatic start

    // Changed behind both windows' backs: nothing re-reads the store.
    SaveSetting("Option5", "True");
    SaveSetting("Option7", "False");
    SaveSetting("MSServer", "elsewhere");
    // A new table is added to prove that "Next >" reads the catalogue again instead of reusing the
    // old list.
    SqliteShell(m_dbPath, QStringLiteral("CREATE TABLE Invoices(x TEXT);"));
    QCOMPARE(control<QLineEdit>(form.get(), "Text1")->text(), QStringLiteral("localhost"));

    QTest::mouseClick(control<QPushButton>(form.get(), "PushButton3"), Qt::LeftButton);
    // The same Form2 object is reused, which is why its options and file list survive.
    QCOMPARE(form->mainWindow(), main);
    QVERIFY(main->isVisible());
    QVERIFY(form->isHidden());
    QCOMPARE(main->importOptions().separatorChoice, SeparatorChoice::Other);
    QCOMPARE(main->importOptions().separatorText(), QStringLiteral("\t"));
    QCOMPARE(main->fileList().count(), 1);
    // The file list counts from 1: a single entry sits at index 1.
    QCOMPARE(main->fileList().text(1), QStringLiteral("/data/people.csv"));
    // "Next >" read the catalogue again, and the refilled list has no selection.
    QCOMPARE(main->tableList().count(), 3);
    QCOMPARE(main->tableList().at(2), QStringLiteral("Invoices"));
    QVERIFY(!main->tableList().selected());
    QVERIFY(m_user.messages.isEmpty());
    // The extra table is dropped because the database file is shared, and automaticAdvance expects
    // exactly two tables.
    SqliteShell(m_dbPath, QStringLiteral("DROP TABLE Invoices;"));
}

void TestForm1::closingEitherWindowEndsTheProgram_data() {
    QTest::addColumn<QString>("scenario");
    QTest::newRow("login window at start") << "login";
    QTest::newRow("main window, login hidden") << "main";
    QTest::newRow("login window, main hidden") << "login-after-switch";
    QTest::newRow("main window during an import") << "main-during-import";
}

void TestForm1::closingEitherWindowEndsTheProgram() {
    requireSecretStore();
    QFETCH(QString, scenario);
    // Each scenario gets its own database, so an import stopped halfway cannot disturb the shared
    // file.
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("close.db"));
    SqliteShell(database, QStringLiteral("CREATE TABLE Orders(x TEXT);"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENLOW_CHILD_SCENARIO"), scenario);
    env.insert(QStringLiteral("QUENLOW_CHILD_DATABASE"), database);
    env.insert(QStringLiteral("QUENLOW_CHILD_FOLDER"), dir.path());
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    // Running this same executable with one slot name makes Qt Test run only that slot, after
    // initTestCase and init.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childScenario")});
    QVERIFY(child.waitForStarted());
    // Waits up to two minutes; a program that never ends fails here instead of hanging the run.
    QVERIFY2(child.waitForFinished(120000), "the program did not end");
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(out + err));
    // The child prints "window closed" just before it closes the window, so its presence shows the
    // close really happened.
    QVERIFY2(out.contains(QLatin1String("window closed")), qPrintable(out + err));
    // The child prints this only if the import click returned, so its absence shows the program
    // ended while the import was still running.
    QVERIFY2(!out.contains(QLatin1String("still running")), qPrintable(out + err));
    if (scenario == QLatin1String("main-during-import")) {
        // The import stopped with the program: far fewer rows than the file holds.
        const int rows = SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toInt();
        QVERIFY2(rows < 50000, qPrintable(QString::number(rows)));
    }
}

// Runs inside the child process of closingEitherWindowEndsTheProgram.
void TestForm1::childScenario() {
    // The child learns everything from environment variables, since only the slot name goes on its
    // command line.
    const QString scenario = qEnvironmentVariable("QUENLOW_CHILD_SCENARIO");
    if (scenario.isEmpty())
        QSKIP("runs only as the child of closingEitherWindowEndsTheProgram");
    const QString database = qEnvironmentVariable("QUENLOW_CHILD_DATABASE");
    const auto say = [](const char* text) {
        std::fprintf(stdout, "%s\n", text);
        std::fflush(stdout);
    };
    TakeOverProgramEnd(); // as the program does: only closing a window ends it
    ScriptedUserPort user;
    // init has already emptied the settings in the child too, so every scenario except "login"
    // stores a working login here to reach the main window.
    if (scenario != QLatin1String("login")) {
        SaveSetting("MSServer", "localhost");
        SaveSetting("MSUser", "loader");
        SaveSetting("MSDatabase", database);
        QVERIFY(m_secrets->write(QLatin1String(kPasswordKey), QStringLiteral("secret")));
    }
    // Built on the stack, so it lives as long as this slot unless closing the window ends the
    // program first.
    Form1 form(m_odbc, user, *m_secrets);
    form.show();
    form.load();
    QWidget* closing = &form;
    if (scenario != QLatin1String("login")) {
        QVERIFY(form.mainWindow() && form.mainWindow()->isVisible());
        closing = form.mainWindow();
    }
    if (scenario == QLatin1String("login-after-switch")) {
        // The handler is called directly, just as clicking the main window's PushButton5 would, to
        // go back to the login window.
        form.mainWindow()->PushButton5_Click();
        QVERIFY(form.isVisible() && form.mainWindow()->isHidden());
        closing = &form;
    }
    // The timer is parented to the window it will close; it fires after 300 ms from inside
    // whichever event loop is then running.
    QTimer::singleShot(300, closing, [&] {
        say("window closed");
        closing->close();
    });
    if (scenario == QLatin1String("main-during-import")) {
        QFile big(qEnvironmentVariable("QUENLOW_CHILD_FOLDER") + QStringLiteral("/big.csv"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("Name, State\n");
        // 50000 rows make the import run long enough for the close at 300 ms to land in the middle
        // of it.
        for (int i = 0; i < 50000; ++i)
            big.write("Peter, NH\n");
        big.close();
        form.mainWindow()->fileList().add(big.fileName());
        // The click starts the import; the close timer can only fire if the import lets events run
        // while it works.
        QTest::mouseClick(control<QPushButton>(form.mainWindow(), "PushButton1"), Qt::LeftButton);
        say("still running after the import");
        return;
    }
    // Closing a window must end the process from inside this loop, so the parent expects never to
    // see it return.
    QApplication::exec();
    say("left the event loop");
}

// A server that takes the connection and never answers, reached through FreeTDS as on a machine
// set up for a real server. "Test Connection": the window stays live and says how long it has
// waited, and the failure message comes once the login time-out has passed; or the user closes the
// window meanwhile and the program ends at once. The automatic start with such stored values
// brings the login window up with its wait, to be closed. The program runs as a child process
// with an ODBC configuration of its own, in which "SQL Server" is FreeTDS.
void TestForm1::testConnectionWithAServerThatNeverAnswers_data() {
    // "answer" waits for the failure message; "close" and "start" close the window while the wait
    // is shown.
    QTest::addColumn<QString>("scenario");
    QTest::newRow("waits for the answer") << "answer";
    QTest::newRow("window closed meanwhile") << "close";
    QTest::newRow("automatic start, window closed meanwhile") << "start";
}

void TestForm1::testConnectionWithAServerThatNeverAnswers() {
#ifndef QUENLOW_TDS_ODBC_DRIVER
    QSKIP("needs the FreeTDS ODBC driver (tdsodbc)");
#else
    requireSecretStore();
    QFETCH(QString, scenario);
    // Both "close" and "start" count as closing meanwhile.
    const bool closeMeanwhile = scenario != QLatin1String("answer");
    QTemporaryDir config;
    QFile ini(config.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The driver name "SQL Server" used in connection strings is mapped to the FreeTDS library
    // whose path is fixed at build time.
    ini.write("[SQL Server]\nDriver=" QUENLOW_TDS_ODBC_DRIVER "\n");
    ini.close();
    // An empty odbc.ini keeps the user's own data sources from being read.
    QFile odbcIni(config.filePath(QStringLiteral("odbc.ini")));
    QVERIFY(odbcIni.open(QIODevice::WriteOnly));
    odbcIni.close();
    const SilentServer server;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ODBCSYSINI and ODBCINI point unixODBC at the two files just written, for the child only.
    env.insert(QStringLiteral("ODBCSYSINI"), config.path());
    env.insert(QStringLiteral("ODBCINI"), odbcIni.fileName());
    env.insert(QStringLiteral("QUENLOW_CHILD_PORT"), server.port());
    env.insert(QStringLiteral("QUENLOW_CHILD_SCENARIO"), scenario);
    child.setProcessEnvironment(env);
    // The child's error output goes straight to this process's error output; only standard output
    // is parsed.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("silentServerChild")});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    QElapsedTimer patience;
    patience.start();
    QElapsedTimer sinceClose;
    // Polls every 20 ms until the child ends, 60 s pass, or 5 s pass after "window closed",
    // whichever comes first.
    while (child.state() == QProcess::Running && patience.elapsed() < 60000 &&
           (!sinceClose.isValid() || sinceClose.elapsed() < 5000)) {
        // waitForReadyRead returns after 20 ms even without output, so the limits are checked
        // often.
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        if (!sinceClose.isValid() && out.contains("window closed"))
            sinceClose.start();
    }
    // -1 when the window was never closed, as in the "answer" scenario.
    const qint64 endedAfterClose = sinceClose.isValid() ? sinceClose.elapsed() : -1;
    QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(1000), "the program did not end");
    out += child.readAllStandardOutput();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    if (closeMeanwhile) {
        QVERIFY2(out.contains("window closed"), out.constData());
        // The program must end within a second of the close, even though the login attempt is
        // still waiting on the silent server.
        QVERIFY2(endedAfterClose < 1000,
                 qPrintable(QStringLiteral("the program ended %1 ms after the close").arg(endedAfterClose)));
        // Neither a message nor the end of load may appear, because the program ended before
        // either was reached.
        QVERIFY2(!out.contains("message:") && !out.contains("load ended"), out.constData());
        if (scenario == QLatin1String("start"))
            QVERIFY2(out.contains("login window shown with: Waiting for the server: 1 second so far."),
                     out.constData());
        return;
    }
    const QString said = QString::fromUtf8(out);
    QVERIFY2(
        said.contains(QLatin1String("message: Could not connect. Please check with your administrator.")),
        qPrintable(said));
    // The wait text counts seconds and is seen at both 1 and 10, so the window kept updating
    // through a long wait.
    QVERIFY2(said.contains(QLatin1String("wait shown: Waiting for the server: 1 second so far.")),
             qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("wait shown: Waiting for the server: 10 seconds so far.")),
             qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("wait hidden after the answer")), qPrintable(said));
    // The event loop kept turning: a 10 ms timer fired all along.
    const QRegularExpressionMatch ticks =
        QRegularExpression(QStringLiteral("ticks (\\d+) in (\\d+) ms")).match(said);
    QVERIFY2(ticks.hasMatch(), qPrintable(said));
    const int elapsed = ticks.captured(2).toInt();
    // With the login time-out holding, the whole attempt ends in under 20 s.
    QVERIFY2(elapsed < 20000, qPrintable(said)); // the login time-out held: no second, endless attempt
    // At least half the ticks a 10 ms timer would give must have fired: after 15000 ms, more than
    // 15000 / 10 / 2 = 750 ticks are needed.
    QVERIFY2(ticks.captured(1).toInt() > elapsed / 10 / 2, qPrintable(said));
#endif
}

// Runs inside the child process of testConnectionWithAServerThatNeverAnswers.
void TestForm1::silentServerChild() {
    const QString port = qEnvironmentVariable("QUENLOW_CHILD_PORT");
    // An empty port means the parent did not start this run, so the slot skips itself.
    if (port.isEmpty())
        QSKIP("runs only as the child of testConnectionWithAServerThatNeverAnswers");
    const QString scenario = qEnvironmentVariable("QUENLOW_CHILD_SCENARIO");
    const bool closeMeanwhile = scenario != QLatin1String("answer");
    const auto say = [](const QString& text) {
        std::fprintf(stdout, "%s\n", qPrintable(text));
        std::fflush(stdout);
    };
    TakeOverProgramEnd(); // as the program does: only closing a window ends it
    // "start" stores the silent server's address and a full login, so load tries to start on its
    // own.
    const bool start = scenario == QLatin1String("start");
    if (start) {
        SaveSetting("MSServer", "127.0.0.1");
        SaveSetting("MSPort", port);
        SaveSetting("MSUser", "loader");
        SaveSetting("MSDatabase", "Sales");
        QVERIFY(m_secrets->write(QLatin1String(kPasswordKey), QStringLiteral("secret")));
    }
    // The form reaches the database through DatabaseThread rather than through the ODBC member
    // directly.
    DatabaseThread database(m_odbc);
    ScriptedUserPort user;
    Form1 form(database, user, *m_secrets);
    auto* status = control<QLabel>(&form, "WaitStatus");

    int ticks = 0;
    QTimer ticker;
    // The ticker counts how often the event loop got to run during the click.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QString lastShown;
    QTimer watcher;
    // Polls the wait label every 20 ms and reports each new text once; in the closing scenarios it
    // stops itself and closes the form at the first text.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (status->isVisible() && status->text() != lastShown) {
            lastShown = status->text();
            say(QStringLiteral("wait shown: ") + lastShown);
            // Printed only when the window is visible, which is how the parent learns that the
            // login window came up during the automatic start.
            if (start && form.isVisible())
                say(QStringLiteral("login window shown with: ") + lastShown);
            if (closeMeanwhile) {
                watcher.stop();
                say(QStringLiteral("window closed"));
                form.close();
            }
        }
    });
    watcher.start(20);
    QElapsedTimer clock;
    clock.start();
    if (start) {
        // As the program starts: the window loads before it shows, and the probe waits.
        form.load();
        // Reached only if load returns; the parent expects this never to be printed.
        say(QStringLiteral("load ended"));
        return;
    }
    form.show();
    form.load();
    // The login is typed into the boxes by hand, pointing at the silent server's loopback port.
    control<QLineEdit>(&form, "Text1")->setText(QStringLiteral("127.0.0.1"));
    control<QLineEdit>(&form, "Text9")->setText(port);
    control<QLineEdit>(&form, "Text2")->setText(QStringLiteral("loader"));
    control<QLineEdit>(&form, "Text3")->setText(QStringLiteral("secret"));
    control<QLineEdit>(&form, "Text4")->setText(QStringLiteral("Sales"));
    // Blocks until the test connection gives up, while the timers keep firing through the event
    // loop.
    QTest::mouseClick(control<QPushButton>(&form, "PushButton5"), Qt::LeftButton);
    const qint64 elapsed = clock.elapsed();
    watcher.stop();
    for (const QString& text : user.messageTexts())
        say(QStringLiteral("message: ") + text);
    // The wait label must be hidden once the answer has come.
    if (!status->isVisible())
        say(QStringLiteral("wait hidden after the answer"));
    say(QStringLiteral("ticks %1 in %2 ms").arg(ticks).arg(elapsed));
}

void TestForm1::noSecretStoreKeepsThePasswordForTheSession() {
    if (!NoSecretStoreRun())
        QSKIP("runs in the configuration without a secret store");
    // In this run the store must report Unavailable rather than an empty value.
    QCOMPARE(int(m_secrets->read(QLatin1String(kPasswordKey)).status), int(SecretStore::Status::Unavailable));
    SaveSetting("MSPassword", "old secret");
    auto form = makeForm(m_odbc, m_user);
    // Without a store the password counts as not remembered, so the explanatory note is shown with
    // text.
    QVERIFY(!form->passwordRemembered());
    QVERIFY(control<QLabel>(form.get(), "PasswordNote")->isVisible());
    QVERIFY(!control<QLabel>(form.get(), "PasswordNote")->text().isEmpty());
    QCOMPARE(control<QLineEdit>(form.get(), "Text3")->text(), QStringLiteral("old secret"));
    // Nothing is lost: the old entry stays until a secret store can take it ...
    QCOMPARE(GetSetting("MSPassword"), QStringLiteral("old secret"));
    // ... and nothing new is written in the clear.
    auto* password = control<QLineEdit>(form.get(), "Text3");
    password->clear();
    QTest::keyClicks(password, "fresh");
    QCOMPARE(form->connectionSettings().password, QStringLiteral("fresh"));
    // A password typed in this run stays in memory and the form's settings, never in the settings
    // file.
    QVERIFY(!SettingsFileContent().contains("fresh"));
    QVERIFY(m_user.messages.isEmpty()); // no modal box
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

QUENLOW_TEST_MAIN(TestForm1)
#include "tst_form1.moc"
