#include "../db/SqliteFile.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "db/DatabaseThread.h"
#include "db/odbc/OdbcDatabase.h"
#include "filelist/FolderScan.h"
#include "gui/FileListView.h"
#include "gui/Form2.h"
#include "gui/ProgramEnd.h"
#include "gui/RunReportWindow.h"
#include "import/RunReportCollector.h"
#include "support/ScriptedUserPort.h"
#include "support/SqliteLock.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace quenlow;
using quenlow::test::ScriptedUserPort;

namespace {

QString SettingsFile() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Zandrel.ini");
}

using Stored = QList<QPair<QString, QString>>;

QString WriteRows(const QString& path, int rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("Name, State\n");
    for (int i = 0; i < rows; ++i)
        file.write("Peter, NH\n");
    return path;
}

// The rows the progress line says were sent.
int RowsSent(const QString& status) {
    static const QRegularExpression sent(QStringLiteral("(\\d+) row\\(s\\) sent"));
    const QRegularExpressionMatch match = sent.match(status);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// What a child program of the test writes until it says its window closed (or a minute passes,
// or it ends).
QByteArray OutputUntilWindowClosed(QProcess& child) {
    QByteArray out;
    QElapsedTimer patience;
    patience.start();
    while (!out.contains("window closed") && patience.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    return out;
}

} // namespace

class TestForm2 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRunDefaults();
    void captionsAndAccessibleNames();
    void restoresOtherSeparatorWithItsText();
    void restoresAppendModeWithItsEnablingTable();
    void storedFlags_data();
    void storedFlags();
    void clicksAndKeystrokesAreStoredAtOnce();
    void assistiveToggleActsLikeAClick();
    void loadRunsOnce();
    void waitCursorSurvivesHover();
    void layoutFitsAtDefaultSize();
    void buttonsReachTheirCommands();
    void importRunsOnceAndShowsProgress();
    void importSeveralFilesAtOnce();
    void importWaitingForALockStaysLiveAndSaysSo();
    void closingTheWindowWhileAStatementWaitsEndsTheProgram();
    void closeWhileBlockedChild();
    void quotedFieldsAndUnicodeColumnsBoxes();
    void ledgerBoxIsStored();
    void filesAtOnceBox();
    void storedFilesAtOnce_data();
    void storedFilesAtOnce();
    void closingTheWindowWhileAFileWaitsEndsTheProgram();
    void closeWhileFileWaitsChild();
    void closingTheWindowWhileAScanWaitsEndsTheProgram_data();
    void closingTheWindowWhileAScanWaitsEndsTheProgram();
    void closeWhileScanWaitsChild();
    void stopImportingCancelsTheWaitAndShowsWhereItStopped();
    void stopWhileAStatementWaitsLeavesItInDoubt();
    void nextStartTellsOfARunThatDidNotFinish();
    void resumeFinishesAStoppedRun();

private:
    template <class T> T* control(const char* name) {
        T* found = m_form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("control %s is missing", name);
        return found;
    }
    void makeForm(const Stored& stored = {}, const ConnectionSettings& connection = {});
    // Presses "Start Importing" and, looking every 5 ms while the run goes on, does `act` once as
    // soon as `when` holds: what a user does during a run. Returns when the run has ended.
    void importUntil(const std::function<bool()>& when, const std::function<void()>& act);
    // The window's load showed one error report, at `reportedLine` of its load, or none for 0.
    void checkLoadReport(int reportedLine);

    OdbcDatabase m_database;
    // As the program makes its calls: beside the window.
    DatabaseThread m_threaded{m_database};
    Database* m_formDatabase = &m_database;
    ScriptedUserPort m_user;
    std::unique_ptr<Form2> m_form;
    int m_loginShown = 0;
};

void TestForm2::init() {
    m_formDatabase = &m_database;
    QFile::remove(SettingsFile());
    m_user.clear();
    m_loginShown = 0;
}

void TestForm2::cleanup() {
    m_form.reset();
}

void TestForm2::makeForm(const Stored& stored, const ConnectionSettings& connection) {
    for (const auto& [key, value] : stored)
        SaveSetting(key, value);
    Form2::Links links;
    links.connection = [connection] { return connection; };
    links.showLogin = [this] { ++m_loginShown; };
    m_form = std::make_unique<Form2>(*m_formDatabase, m_user, links);
    m_form->showWindow();
}

void TestForm2::checkLoadReport(int reportedLine) {
    const QList<ScriptedUserPort::Shown> reports = m_user.errorReports();
    if (reportedLine == 0) {
        QVERIFY2(reports.isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
        return;
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().text.contains(
                 QStringLiteral("in Quenlow2021/08/31.Form2.Form_Load at line %1\r\r").arg(reportedLine)),
             qPrintable(reports.first().text));
    QCOMPARE(reports.first().icon, MessageIcon::Exclamation);
}

void TestForm2::importUntil(const std::function<bool()>& when, const std::function<void()>& act) {
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!when())
            return;
        watcher.stop(); // before acting: a click may turn the event loop
        act();
    });
    watcher.start(5);
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
}

void TestForm2::firstRunDefaults() {
    makeForm();
    QVERIFY2(m_user.messages.isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Quenlow"));
    QVERIFY(!m_form->windowIcon().isNull());

    QCOMPARE(m_form->importOptions(), ImportOptions{});
    QCOMPARE(m_form->importOptions().separatorText(), QStringLiteral(", "));
    QVERIFY(control<QRadioButton>("Option5")->isChecked());
    QVERIFY(control<QRadioButton>("Option1")->isChecked());
    QVERIFY(control<QRadioButton>("Option3")->isChecked());
    QCOMPARE(control<QLineEdit>("Text2")->text(), QStringLiteral("NewTable[counter]"));
    QCOMPARE(control<QLineEdit>("Text3")->text(), QStringLiteral(","));
    QVERIFY(!control<QLineEdit>("Text3")->isEnabled());
    for (const char* name : {"Frame4", "Label2", "List1", "Check2"})
        QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
    for (const char* name : {"Option3", "Option4", "Label5", "Text2", "Frame3", "Frame2"})
        QVERIFY2(control<QWidget>(name)->isEnabled(), name);
    QVERIFY(!control<QCheckBox>("Check2")->isChecked());

    // The file list: empty, one column headed "Text File(s)", as wide as the list.
    FileListView& list = m_form->fileList();
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.model()->columnCount(), 1);
    QCOMPARE(list.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Text File(s)"));
    QCOMPARE(list.header()->sectionSize(0), list.viewport()->width());

    // Restoring acted like clicks on the default options: the store now holds them.
    QCOMPARE(GetSetting("Option5"), QStringLiteral("True"));
    QCOMPARE(GetSetting("Option6"), QStringLiteral("False"));
    QCOMPARE(GetSetting("Option1"), QStringLiteral("True"));
    QCOMPARE(GetSetting("Option4"), QStringLiteral("False"));
}

void TestForm2::captionsAndAccessibleNames() {
    makeForm();
    const QList<QPair<const char*, const char*>> captions{
        {"PushButton1", "Start Importing"},
        {"PushButton2", "Move Up"},
        {"PushButton3", "Add Text File(s)"},
        {"PushButton4", "Add All File(s) In Folder"},
        {"PushButton5", "Switch SQL Server Database"},
        {"PushButton6", "Help"},
        {"PushButton7", "Move Down"},
        {"PushButton9", "Load Sample/Example Files"},
        {"PushButton10", "Clear List"},
        {"Option1", "Create New Table From Text File"},
        {"Option2", "Append to Existing Table From Text File"},
        {"Option3", "First line in file will be used to create table columns"},
        {"Option4", " You will specify columns names after clicking 'Start'"},
        {"Option5", "Comma-space"},
        {"Option6", "Comma"},
        {"Option7", "Other"},
        {"Check2", "Ignore first line in file because it is a header row (title row)"},
    };
    for (const auto& [name, caption] : captions) {
        QCOMPARE(control<QAbstractButton>(name)->text(), QString::fromUtf8(caption));
        QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>(name))->text(QAccessible::Name),
                 QString::fromUtf8(caption));
    }
    const QList<QPair<const char*, const char*>> frames{{"Frame1", "Separation Options"},
                                                        {"Frame2", "Create / Append Options"},
                                                        {"Frame3", "Create New Table Options"},
                                                        {"Frame4", "Append to Existing Table Options"}};
    for (const auto& [name, title] : frames) {
        QCOMPARE(control<QGroupBox>(name)->title(), QString::fromUtf8(title));
        QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>(name))->text(QAccessible::Name),
                 QString::fromUtf8(title));
    }
    QCOMPARE(control<QLabel>("Label1")->text(), QStringLiteral("In text file, fields are separated by:"));
    QCOMPARE(control<QLabel>("Label5")->buddy(), control<QWidget>("Text2"));
    QCOMPARE(control<QLabel>("Label2")->buddy(), control<QWidget>("List1"));
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QWidget>("Text2"))->text(QAccessible::Name),
             QStringLiteral("Table Name:"));
    QVERIFY(
        !QAccessible::queryAccessibleInterface(control<QWidget>("Text3"))->text(QAccessible::Name).isEmpty());
    QCOMPARE(control<QWidget>("ListView1")->toolTip(),
             QStringLiteral(
                 "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
                 "window to reveal full names."));
}

void TestForm2::restoresOtherSeparatorWithItsText() {
    makeForm({{"Option5", "False"}, {"Option6", "False"}, {"Option7", "True"}, {"Text3", ";"}});
    QVERIFY(m_user.messages.isEmpty());
    QVERIFY(control<QRadioButton>("Option7")->isChecked());
    QVERIFY(!control<QRadioButton>("Option5")->isChecked());
    QVERIFY(control<QLineEdit>("Text3")->isEnabled());
    QCOMPARE(control<QLineEdit>("Text3")->text(), QStringLiteral(";"));
    QCOMPARE(m_form->importOptions().separatorChoice, SeparatorChoice::Other);
    QCOMPARE(m_form->importOptions().separatorText(), QStringLiteral(";"));
}

void TestForm2::restoresAppendModeWithItsEnablingTable() {
    // A stray "Check2" entry is not read: the box starts clear every time.
    makeForm({{"Option1", "False"}, {"Option2", "True"}, {"Check2", "True"}});
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QCOMPARE(m_form->importOptions().tableMode, TableMode::AppendExisting);
    for (const char* name : {"Frame4", "Label2", "List1", "Check2"})
        QVERIFY2(control<QWidget>(name)->isEnabled(), name);
    for (const char* name : {"Option3", "Option4", "Label5", "Text2"})
        QVERIFY2(!control<QWidget>(name)->isEnabled(), name);
    QVERIFY(control<QWidget>("Frame3")->isEnabled());
    QVERIFY(!control<QCheckBox>("Check2")->isChecked());
    QVERIFY(!m_form->importOptions().skipFirstLine);
}

void TestForm2::storedFlags_data() {
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<SeparatorChoice>("separator");
    QTest::addColumn<TableMode>("mode");
    QTest::addColumn<ColumnNaming>("naming");
    QTest::addColumn<int>("reportedLine"); // 0: no report

    QTest::newRow("lower-case false and minus one")
        << Stored{{"Option5", "false"}, {"Option6", "-1"}} << SeparatorChoice::Comma << TableMode::CreateNew
        << ColumnNaming::FirstLine << 0;
    QTest::newRow("minus one for the column prompts")
        << Stored{{"Option3", "0"}, {"Option4", "-1"}} << SeparatorChoice::CommaSpace << TableMode::CreateNew
        << ColumnNaming::AskUser << 0;
    QTest::newRow("plain word keeps the selected option")
        << Stored{{"Option1", "maybe"}, {"Option2", "False"}} << SeparatorChoice::CommaSpace
        << TableMode::CreateNew << ColumnNaming::FirstLine << 122;
    QTest::newRow("plain word keeps the cleared option")
        << Stored{{"Option5", "False"}, {"Option6", "sometimes"}, {"Option7", "True"}}
        << SeparatorChoice::Other << TableMode::CreateNew << ColumnNaming::FirstLine << 118;
    QTest::newRow("every option of a group cleared")
        << Stored{{"Option1", "False"}, {"Option2", "False"}} << SeparatorChoice::CommaSpace
        << TableMode::None << ColumnNaming::FirstLine << 0;
}

void TestForm2::storedFlags() {
    QFETCH(Stored, stored);
    QFETCH(SeparatorChoice, separator);
    QFETCH(TableMode, mode);
    QFETCH(ColumnNaming, naming);
    QFETCH(int, reportedLine);
    makeForm(stored);
    const ImportOptions options = m_form->importOptions();
    QCOMPARE(options.separatorChoice, separator);
    QCOMPARE(options.tableMode, mode);
    QCOMPARE(options.columnNaming, naming);
    checkLoadReport(reportedLine);
    if (QTest::currentTestFailed() || reportedLine == 0)
        return;
    // The load went on after the report: the later steps still ran.
    QCOMPARE(control<QLineEdit>("Text2")->text(), QStringLiteral("NewTable[counter]"));
}

void TestForm2::clicksAndKeystrokesAreStoredAtOnce() {
    makeForm();
    QTest::mouseClick(control<QRadioButton>("Option6"), Qt::LeftButton);
    QCOMPARE(GetSetting("Option5"), QStringLiteral("False"));
    QCOMPARE(GetSetting("Option6"), QStringLiteral("True"));
    QCOMPARE(GetSetting("Option7"), QStringLiteral("False"));
    QVERIFY(!control<QLineEdit>("Text3")->isEnabled());

    QTest::mouseClick(control<QRadioButton>("Option7"), Qt::LeftButton);
    QVERIFY(control<QLineEdit>("Text3")->isEnabled());
    QLineEdit* separator = control<QLineEdit>("Text3");
    separator->clear();
    QCOMPARE(GetSetting("Text3"), QString());
    QTest::keyClicks(separator, "|;");
    QCOMPARE(GetSetting("Text3"), QStringLiteral("|;"));
    QCOMPARE(m_form->importOptions().separatorText(), QStringLiteral("|;"));
    separator->clear();
    QCOMPARE(m_form->importOptions().separatorText(), QString()); // "Other" with nothing typed

    QLineEdit* name = control<QLineEdit>("Text2");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_S);
    QCOMPARE(GetSetting("Text2"), QStringLiteral("s"));

    QTest::mouseClick(control<QRadioButton>("Option4"), Qt::LeftButton);
    QCOMPARE(GetSetting("Option3"), QStringLiteral("False"));
    QCOMPARE(GetSetting("Option4"), QStringLiteral("True"));

    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QCOMPARE(GetSetting("Option1"), QStringLiteral("False"));
    QCOMPARE(GetSetting("Option2"), QStringLiteral("True"));
    QTest::mouseClick(control<QCheckBox>("Check2"), Qt::LeftButton);
    QVERIFY(m_form->importOptions().skipFirstLine);
    QCOMPARE(GetSetting("Check2", "absent"), QStringLiteral("absent"));

    // Only one option of each group is ever selected.
    QCOMPARE(int(control<QRadioButton>("Option1")->isChecked()) +
                 int(control<QRadioButton>("Option2")->isChecked()),
             1);
    QCOMPARE(int(control<QRadioButton>("Option3")->isChecked()) +
                 int(control<QRadioButton>("Option4")->isChecked()),
             1);
}

// The two check boxes start clear, say what they do, are stored on every change and come back
// with the next window; the Unicode box belongs to new tables and follows their option.
void TestForm2::quotedFieldsAndUnicodeColumnsBoxes() {
    makeForm();
    auto* quoted = control<QCheckBox>("QuotedFields");
    auto* unicode = control<QCheckBox>("UnicodeColumns");
    QCOMPARE(quoted->text(), QStringLiteral("Fields may be in double quotes (CSV)"));
    QCOMPARE(unicode->text(), QStringLiteral("Unicode text columns (NVARCHAR(MAX))"));
    QCOMPARE(quoted->parentWidget(), control<QWidget>("Frame1"));
    QCOMPARE(unicode->parentWidget(), control<QWidget>("Frame3"));
    QVERIFY(!quoted->isChecked() && !unicode->isChecked());
    QVERIFY(unicode->isEnabled());

    QTest::mouseClick(quoted, Qt::LeftButton);
    QTest::mouseClick(unicode, Qt::LeftButton);
    QVERIFY(m_form->importOptions().quotedFields);
    QVERIFY(m_form->importOptions().unicodeColumns);
    QCOMPARE(GetSetting("QuotedFields"), QStringLiteral("True"));
    QCOMPARE(GetSetting("UnicodeColumns"), QStringLiteral("True"));
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QVERIFY(!unicode->isEnabled());
    QVERIFY(quoted->isEnabled());

    makeForm();
    QVERIFY(control<QCheckBox>("QuotedFields")->isChecked());
    QVERIFY(control<QCheckBox>("UnicodeColumns")->isChecked());
    QVERIFY(!control<QCheckBox>("UnicodeColumns")->isEnabled());
    QTest::mouseClick(control<QCheckBox>("QuotedFields"), Qt::LeftButton);
    QCOMPARE(GetSetting("QuotedFields"), QStringLiteral("False"));
    QVERIFY(!m_form->importOptions().quotedFields);
}

// "Keep a load ledger in the database" starts clear, sits beside "Fast load", is stored on every
// change and comes back with the next window.
void TestForm2::ledgerBoxIsStored() {
    makeForm();
    auto* ledger = control<QCheckBox>("CheckLedger");
    QCOMPARE(ledger->text(), QStringLiteral("Keep a load ledger in the database"));
    QVERIFY(!ledger->isChecked());
    QVERIFY(!m_form->importOptions().keepLedger);
    QTest::mouseClick(ledger, Qt::LeftButton);
    QVERIFY(m_form->importOptions().keepLedger);
    QCOMPARE(GetSetting("KeepLedger"), QStringLiteral("True"));

    makeForm();
    QVERIFY(control<QCheckBox>("CheckLedger")->isChecked());
    QVERIFY(m_form->importOptions().keepLedger);
}

// "Load up to N files at a time" sits on the row of "Fast load", after the ledger box: the box of
// the number between its words, named by the words before it, the words after it heard with it.
// It starts at 1, is stored on every change and comes back with the next window.
void TestForm2::filesAtOnceBox() {
    makeForm();
    auto* box = control<QSpinBox>("FilesAtOnce");
    auto* before = control<QLabel>("FilesAtOnceLabel");
    auto* after = control<QLabel>("FilesAtOnceUnit");
    QCOMPARE(before->text(), QStringLiteral("Load up to"));
    QCOMPARE(after->text(), QStringLiteral("files at a time"));
    QCOMPARE(before->buddy(), box);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(box);
    QCOMPARE(heard->text(QAccessible::Name), before->text());
    QVERIFY2(heard->text(QAccessible::Description).startsWith(after->text()),
             qPrintable(heard->text(QAccessible::Description)));
    for (QLabel* label : {before, after})
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), label->text());
    QCOMPARE(box->minimum(), 1);
    QCOMPARE(box->maximum(), ImportOptions::kMaxFilesAtOnce);
    QCOMPARE(box->value(), 1);
    QCOMPARE(m_form->importOptions().filesAtOnce, 1);

    const auto row = [this](QWidget* widget) {
        return QRect(widget->mapTo(m_form.get(), QPoint(0, 0)), widget->size());
    };
    const QRect fast = row(control<QWidget>("CheckFastLoad"));
    const QRect ledger = row(control<QWidget>("CheckLedger"));
    QWidget* previous = control<QWidget>("CheckLedger");
    for (QWidget* widget : {static_cast<QWidget*>(before), static_cast<QWidget*>(box), static_cast<QWidget*>(after)}) {
        const QRect at = row(widget);
        QVERIFY2(at.top() < fast.bottom() && at.bottom() > fast.top(), qPrintable(widget->objectName()));
        QVERIFY2(at.left() >= row(previous).right(), qPrintable(widget->objectName()));
        previous = widget;
    }
    QVERIFY(ledger.right() < row(before).left());

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(m_form->importOptions().filesAtOnce, 3);
    QCOMPARE(GetSetting("FilesAtOnce"), QStringLiteral("3"));

    makeForm();
    QCOMPARE(control<QSpinBox>("FilesAtOnce")->value(), 3);
    QCOMPARE(m_form->importOptions().filesAtOnce, 3);
}

// A stored number is shown as it is, one the box cannot show as its nearest end, and one that is
// no number is reported on its line of the load and leaves the box at 1.
void TestForm2::storedFilesAtOnce_data() {
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("reportedLine"); // 0: no report

    QTest::newRow("not stored") << Stored{} << 1 << 0;
    QTest::newRow("within") << Stored{{"FilesAtOnce", "6"}} << 6 << 0;
    QTest::newRow("the most") << Stored{{"FilesAtOnce", "16"}} << ImportOptions::kMaxFilesAtOnce << 0;
    QTest::newRow("zero") << Stored{{"FilesAtOnce", "0"}} << 1 << 0;
    QTest::newRow("beyond") << Stored{{"FilesAtOnce", "40"}} << ImportOptions::kMaxFilesAtOnce << 0;
    QTest::newRow("a word") << Stored{{"FilesAtOnce", "many"}} << 1 << 146;
}

void TestForm2::storedFilesAtOnce() {
    QFETCH(Stored, stored);
    QFETCH(int, shown);
    QFETCH(int, reportedLine);
    makeForm(stored);
    QCOMPARE(control<QSpinBox>("FilesAtOnce")->value(), shown);
    QCOMPARE(m_form->importOptions().filesAtOnce, shown);
    checkLoadReport(reportedLine);
}

void TestForm2::assistiveToggleActsLikeAClick() {
    makeForm();
    QAccessibleInterface* option2 = QAccessible::queryAccessibleInterface(control<QWidget>("Option2"));
    QAccessibleActionInterface* actions = option2->actionInterface();
    QVERIFY(actions);
    const QString toggle = QAccessibleActionInterface::toggleAction();
    QVERIFY(actions->actionNames().contains(toggle) ||
            actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(actions->actionNames().contains(toggle) ? toggle
                                                              : QAccessibleActionInterface::pressAction());
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QVERIFY(control<QWidget>("List1")->isEnabled());
    QCOMPARE(GetSetting("Option2"), QStringLiteral("True"));
}

void TestForm2::loadRunsOnce() {
    makeForm();
    QTest::mouseClick(control<QRadioButton>("Option7"), Qt::LeftButton);
    m_form->fileList().add(QStringLiteral("/data/people.csv"));
    // Written behind the window's back: a second showing must not read it.
    SaveSetting("Option7", "False");
    SaveSetting("Option5", "True");
    m_form->hide();
    m_form->showWindow();
    QVERIFY(control<QRadioButton>("Option7")->isChecked());
    QCOMPARE(m_form->fileList().count(), 1);
}

void TestForm2::waitCursorSurvivesHover() {
    makeForm();
    m_form->busy().setBusy(true);
    QCOMPARE(m_form->cursor().shape(), Qt::WaitCursor);
    for (const char* name :
         {"PushButton1", "PushButton5", "Frame1", "Frame4", "Label1", "List1", "Text3", "ListView1"}) {
        QWidget* widget = control<QWidget>(name);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(widget, &enter);
        QCOMPARE(m_form->cursor().shape(), Qt::WaitCursor);
    }
    QVERIFY(m_form->busy().isBusy());
    m_form->busy().setBusy(false);
    QWidget* button = control<QWidget>("PushButton1");
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), button->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(m_form->cursor().shape(),
             m_form->hoverRules().hasCustomCursor() ? Qt::BitmapCursor : Qt::ArrowCursor);
    QVERIFY(!m_form->busy().isBusy());
}

void TestForm2::layoutFitsAtDefaultSize() {
    makeForm();
    QVERIFY(m_form->width() >= m_form->minimumSizeHint().width());
    QVERIFY(m_form->height() >= m_form->minimumSizeHint().height());
    // Every caption fits its control at the default size.
    for (QAbstractButton* button : m_form->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        QVERIFY2(button->width() >= button->sizeHint().width() - 1, qPrintable(button->objectName()));
        QVERIFY2(m_form->rect().contains(QRect(button->mapTo(m_form.get(), QPoint(0, 0)), button->size())),
                 qPrintable(button->objectName()));
    }
    // So do the words and the box of "Load up to N files at a time".
    for (const char* name : {"FilesAtOnceLabel", "FilesAtOnce", "FilesAtOnceUnit"}) {
        QWidget* widget = control<QWidget>(name);
        QVERIFY2(widget->width() >= widget->sizeHint().width() - 1, name);
        QVERIFY2(m_form->rect().contains(QRect(widget->mapTo(m_form.get(), QPoint(0, 0)), widget->size())), name);
    }
}

void TestForm2::buttonsReachTheirCommands() {
    makeForm();
    FileListView& list = m_form->fileList();
    list.add(QStringLiteral("/data/a.csv"));
    list.add(QStringLiteral("/data/b.csv"));
    list.select(2);
    QTest::mouseClick(control<QPushButton>("PushButton2"), Qt::LeftButton); // Move Up
    QCOMPARE(list.text(1), QStringLiteral("/data/b.csv"));
    QTest::mouseClick(control<QPushButton>("PushButton7"), Qt::LeftButton); // Move Down
    QCOMPARE(list.text(2), QStringLiteral("/data/b.csv"));
    QTest::mouseClick(control<QPushButton>("PushButton10"), Qt::LeftButton); // Clear List
    QCOMPARE(list.count(), 0);
    QTest::mouseClick(control<QPushButton>("PushButton3"), Qt::LeftButton); // Add Text File(s)
    QCOMPARE(m_user.fileDialogs.size(), 1);
    QTest::mouseClick(control<QPushButton>("PushButton6"), Qt::LeftButton); // Help
    QVERIFY(m_user.messageTexts().value(0).startsWith(QStringLiteral("Text files should look like this:")));
    m_user.answers.enqueue(MessageAnswer::No);
    QTest::mouseClick(control<QPushButton>("PushButton9"), Qt::LeftButton); // Load Sample/Example Files
    QCOMPARE(m_user.messages.size(), 2);
    QCOMPARE(m_user.messages.at(1).buttons, MessageButtons::YesNo);
    QVERIFY(m_user.errorReports().isEmpty());

    QTest::mouseClick(control<QPushButton>("PushButton5"), Qt::LeftButton); // Switch SQL Server Database
    QCOMPARE(m_loginShown, 1);
    QVERIFY(m_form->isHidden());
}

void TestForm2::importRunsOnceAndShowsProgress() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("import.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    QFile file(dir.filePath(QStringLiteral("people.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Name, State\n");
    for (int i = 0; i < 40; ++i)
        file.write("Peter, NH\n");
    file.close();

    makeForm({}, test::SqliteSettings(database));
    m_form->fileList().add(file.fileName());
    // A second click while the run is in progress, as soon as the run lets the window breathe.
    bool clickedDuringRun = false;
    QTimer::singleShot(0, m_form.get(), [&] {
        clickedDuringRun = m_form->importRunning();
        QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    QVERIFY(clickedDuringRun);
    QVERIFY(!m_form->importRunning());
    QVERIFY(!m_form->busy().isBusy());
    QCOMPARE(m_user.messages.size(), 1); // one closing message: the second click started nothing
    QVERIFY2(m_user.errorReports().isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
    QCOMPARE(test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")),
             QStringLiteral("40"));
    QCOMPARE(m_form->tableList().at(0), QStringLiteral("NewTable1"));
    const QString status = control<QLabel>("ImportStatus")->text();
    QVERIFY2(status.contains(QStringLiteral("40 row(s) sent")), qPrintable(status));
}

// "Load up to N files at a time" from the window: the files load side by side, the status line
// names the first of those loading, and the window ends as one file at a time ends it.
void TestForm2::importSeveralFilesAtOnce() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("import.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    for (int f = 1; f <= 4; ++f) {
        QFile file(dir.filePath(QStringLiteral("%1.csv").arg(f)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Name, State\n");
        for (int i = 0; i < 300; ++i)
            file.write("Peter, NH\n");
        file.close();
        m_form->fileList().add(file.fileName(), f);
    }
    control<QSpinBox>("FilesAtOnce")->setValue(3);
    QStringList shown;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { shown << control<QLabel>("ImportStatus")->text(); });
    sampler.start(5);
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    sampler.stop();
    QCOMPARE(m_user.messageTexts(), QStringList{QStringLiteral("Done.")});
    for (int f = 1; f <= 4; ++f)
        QCOMPARE(test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable%1;").arg(f)),
                 QStringLiteral("300"));
    QCOMPARE(m_form->tableList().at(0), QStringLiteral("NewTable4"));
    QCOMPARE(m_form->tableList().at(3), QStringLiteral("NewTable1"));
    QVERIFY2(std::any_of(shown.begin(), shown.end(),
                         [](const QString& text) { return text.startsWith(QStringLiteral("Importing files 1 to 3 of 4")); }),
             qPrintable(shown.join(QLatin1Char('\n'))));
}

// Another program holds the database file locked when "Start Importing" is clicked: the window
// keeps handling its events, the progress line says how long the import has waited for the server,
// and once the lock goes every row arrives and the run ends with "Done.".
void TestForm2::importWaitingForALockStaysLiveAndSaysSo() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("locked.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    m_form->fileList().add(WriteRows(dir.filePath(QStringLiteral("people.csv")), 40));
    auto* status = control<QLabel>("ImportStatus");

    test::SqliteLock lock(database);
    int ticksWhileBusy = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (m_form->busy().isBusy())
            ++ticksWhileBusy;
    });
    ticker.start(10);
    QStringList waitsShown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (status->text().contains(QLatin1String("Waiting for the server")) &&
            !waitsShown.contains(status->text()))
            waitsShown << status->text();
    });
    watcher.start(50);
    QTimer::singleShot(2700, [&] { lock.release(); });
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    ticker.stop();
    watcher.stop();

    QVERIFY2(ticksWhileBusy >= 100, qPrintable(QString::number(ticksWhileBusy)));
    QVERIFY2(waitsShown.size() >= 2, qPrintable(waitsShown.join(QLatin1Char('\n'))));
    QVERIFY2(waitsShown.first().endsWith(QLatin1String("Waiting for the server: 1 second so far.")),
             qPrintable(waitsShown.first()));
    QVERIFY2(waitsShown.at(1).endsWith(QLatin1String("Waiting for the server: 2 seconds so far.")),
             qPrintable(waitsShown.at(1)));
    QCOMPARE(m_user.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")),
             QStringLiteral("40"));
    QVERIFY2(!status->text().contains(QLatin1String("Waiting")), qPrintable(status->text()));
    QVERIFY(!m_form->busy().isBusy());
}

// Closing the main window while a statement waits for a lock ends the program within a second;
// the rows sent before the lock are in the table. The program runs as a child process of the test.
void TestForm2::closingTheWindowWhileAStatementWaitsEndsTheProgram() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("close.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENLOW_CHILD_DATABASE"), database);
    env.insert(QStringLiteral("QUENLOW_CHILD_FOLDER"), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("closeWhileBlockedChild")});
    QVERIFY(child.waitForStarted());
    QByteArray out = OutputUntilWindowClosed(child);
    QVERIFY2(out.contains("window closed"), out.constData());
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY2(child.waitForFinished(10000), "the program did not end");
    const qint64 endedAfter = sinceClose.elapsed();
    out += child.readAllStandardOutput();
    QVERIFY2(endedAfter < 1500,
             qPrintable(QStringLiteral("the program ended %1 ms after the close").arg(endedAfter)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!out.contains("still running"), out.constData());
    const int sentBefore = out.mid(out.indexOf("window closed") + 14).trimmed().toInt();
    const int rows = test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toInt();
    QVERIFY2(sentBefore >= 200 && rows >= sentBefore && rows < 20000,
             qPrintable(
                 QStringLiteral("%1 rows sent before the close, %2 in the table").arg(sentBefore).arg(rows)));

    // The run stopped before the program ended, and its report on disk says how far it got.
    const qsizetype at = out.indexOf("reports in ");
    QVERIFY2(at >= 0, out.constData());
    const QString reports = QString::fromUtf8(out.mid(at + 11, out.indexOf('\n', at) - at - 11));
    const std::optional<RunReport> report = LoadLatestRunReport(reports);
    QDir(reports).removeRecursively();
    QVERIFY(report);
    QVERIFY(report->interrupted);
    QCOMPARE(report->files.size(), 1);
    QCOMPARE(report->files[0].rowsSent, qint64(rows));
    QVERIFY(report->files[0].lastLineDone);
    QCOMPARE(*report->files[0].lastLineDone, qint64(rows) + 1); // the header, then the rows sent
    // The driver here does not give up a wait for a lock when cancelled: the program ended with the
    // statement still waiting, and the report says so.
    QVERIFY2(report->files[0].skippedReason.contains(QLatin1String("The import was stopped.")) ||
                 report->files[0].skippedReason.contains(QLatin1String("The program ended")),
             qPrintable(report->files[0].skippedReason));
}

// Runs inside the child process of closingTheWindowWhileAStatementWaitsEndsTheProgram: an import
// of 20,000 rows; once 200 have gone, another connection locks the file; once the progress line
// says the import waits, the window is closed.
void TestForm2::closeWhileBlockedChild() {
    const QString database = qEnvironmentVariable("QUENLOW_CHILD_DATABASE");
    if (database.isEmpty())
        QSKIP("runs only as the child of closingTheWindowWhileAStatementWaitsEndsTheProgram");
    TakeOverProgramEnd(); // as the program does: only closing a window ends it
    std::printf("reports in %s\n", qPrintable(RunReportsFolder()));
    std::fflush(stdout);
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    m_form->fileList().add(
        WriteRows(qEnvironmentVariable("QUENLOW_CHILD_FOLDER") + QStringLiteral("/big.csv"), 20000));
    auto* status = control<QLabel>("ImportStatus");
    std::unique_ptr<test::SqliteLock> lock;
    importUntil(
        [&] {
            if (!lock && RowsSent(status->text()) >= 200)
                lock = std::make_unique<test::SqliteLock>(database);
            return lock && status->text().contains(QLatin1String("Waiting for the server"));
        },
        [&] {
            std::printf("window closed %d\n", RowsSent(status->text()));
            std::fflush(stdout);
            m_form->close();
        });
    std::printf("still running after the import\n");
    std::fflush(stdout);
}

// "Stop Importing" during an import: the run ends at the next row, the closing message says it
// stopped and how many rows were sent, and the run report opens with where the file stopped. The
// button is enabled only during the run.
void TestForm2::stopImportingCancelsTheWaitAndShowsWhereItStopped() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("stop.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    m_form->fileList().add(WriteRows(dir.filePath(QStringLiteral("people.csv")), 20000));
    auto* status = control<QLabel>("ImportStatus");
    auto* stop = control<QPushButton>("StopButton");
    QVERIFY(!stop->isEnabled());

    bool enabledDuringRun = false;
    QElapsedTimer sinceStop;
    importUntil([&] { return RowsSent(status->text()) >= 200; },
                [&] {
                    enabledDuringRun = stop->isEnabled();
                    sinceStop.start();
                    QTest::mouseClick(stop, Qt::LeftButton);
                });
    const qint64 stoppedAfter = sinceStop.isValid() ? sinceStop.elapsed() : -1;

    QVERIFY(enabledDuringRun);
    QVERIFY(!stop->isEnabled());
    QVERIFY2(stoppedAfter >= 0 && stoppedAfter < 5000, qPrintable(QString::number(stoppedAfter)));
    const qint64 rows =
        test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toLongLong();
    QVERIFY2(rows >= 200 && rows < 20000, qPrintable(QString::number(rows)));
    QVERIFY(!m_user.messageTexts().isEmpty());
    QVERIFY2(m_user.messageTexts().first().startsWith(
                 QStringLiteral("The import was stopped: %1 rows were sent.").arg(rows)),
             qPrintable(m_user.messageTexts().join('\n')));
    QVERIFY2(m_user.errorReports().isEmpty(), qPrintable(m_user.messageTexts().join('\n')));

    QVERIFY(m_form->lastRunReport());
    const RunReport& report = *m_form->lastRunReport();
    QVERIFY(report.interrupted);
    QCOMPARE(report.files.size(), 1);
    const FileReport& file = report.files.first();
    QCOMPARE(file.rowsSent, rows);
    QVERIFY(file.rowsRejected.isEmpty());
    QVERIFY(file.lastLineDone);
    QCOMPARE(*file.lastLineDone, rows + 1);
    QVERIFY(file.inDoubt.isEmpty());
    QVERIFY(m_form->runReportWindow() && m_form->runReportWindow()->isVisible());
}

// "Stop Importing" while a statement waits for a lock that the driver does not give up when
// cancelled: the run does not wait for it, the statement's row is in doubt (not rejected), and
// once the lock goes that row may or may not arrive: the report names it for checking.
void TestForm2::stopWhileAStatementWaitsLeavesItInDoubt() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("doubt.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    m_form->fileList().add(WriteRows(dir.filePath(QStringLiteral("people.csv")), 20000));
    auto* status = control<QLabel>("ImportStatus");

    std::unique_ptr<test::SqliteLock> lock;
    QElapsedTimer sinceStop;
    importUntil(
        [&] {
            if (!lock && RowsSent(status->text()) >= 200)
                lock = std::make_unique<test::SqliteLock>(database);
            return lock && status->text().contains(QLatin1String("Waiting for the server"));
        },
        [&] {
            sinceStop.start();
            QTest::mouseClick(control<QPushButton>("StopButton"), Qt::LeftButton);
        });
    const qint64 stoppedAfter = sinceStop.isValid() ? sinceStop.elapsed() : -1;

    // Far within the lock's wait, which lasts as long as the lock.
    QVERIFY2(stoppedAfter >= 0 && stoppedAfter < 3000, qPrintable(QString::number(stoppedAfter)));
    QVERIFY(m_form->lastRunReport());
    const FileReport& file = m_form->lastRunReport()->files.first();
    const qint64 sent = file.rowsSent;
    QVERIFY(file.rowsRejected.isEmpty());
    QVERIFY(file.lastLineDone);
    QCOMPARE(*file.lastLineDone, sent + 1);
    QCOMPARE(file.inDoubt.toList(), QList<qint64>{sent + 2});
    QCOMPARE(
        m_user.messageTexts(),
        QStringList{QStringLiteral("The import was stopped: %1 rows were sent.\r\n1 row was sent without an "
                                   "answer and may or may not be in the table.")
                        .arg(sent)});
    QVERIFY2(m_user.errorReports().isEmpty(), qPrintable(m_user.messageTexts().join('\n')));

    lock.reset();
    QElapsedTimer patience;
    patience.start();
    qint64 rows = 0;
    do {
        QTest::qWait(50);
        rows = test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toLongLong();
    } while (rows == sent && patience.elapsed() < 2000);
    QVERIFY2(rows == sent || rows == sent + 1,
             qPrintable(QStringLiteral("%1 sent, %2 in the table").arg(sent).arg(rows)));
}

// The program ended in the middle of a run without finishing it (its record left as a crash leaves
// it: the report unfinished, the journal beside it). The window's next start says so once and opens
// the report, with the rows known to be in and the row that may have been in flight.
void TestForm2::nextStartTellsOfARunThatDidNotFinish() {
    {
        RunReportCollector crashed;
        crashed.runStarted(false);
        crashed.fileStarted(1, QStringLiteral("/data/people.csv"), TableMode::CreateNew,
                            QStringLiteral(", "));
        crashed.firstLine({}, "Name, State", "\n", 2, true);
        for (qint64 line = 2; line <= 4; ++line)
            crashed.rowSent(line);
        // No end: the program is gone.
    }
    makeForm();
    QCOMPARE(m_user.messages.size(), 1);
    QVERIFY2(m_user.messageTexts().first().contains(QLatin1String("did not finish")),
             qPrintable(m_user.messageTexts().first()));
    QVERIFY(m_form->runReportWindow() && m_form->runReportWindow()->isVisible());
    QVERIFY(m_form->lastRunReport());
    const RunReport& report = *m_form->lastRunReport();
    QVERIFY(report.interrupted);
    QCOMPARE(report.files.size(), 1);
    QCOMPARE(report.files[0].path, QStringLiteral("/data/people.csv"));
    QCOMPARE(report.files[0].rowsSent, qint64(3));
    QCOMPARE(report.files[0].lastLineDone.value_or(0), qint64(4));
    QCOMPARE(report.files[0].inDoubt.toList(), QList<qint64>{5});

    // Told once: the next start says nothing.
    m_form.reset();
    m_user.clear();
    makeForm();
    QVERIFY(m_user.messages.isEmpty());
}

// An import whose file keeps its bytes back (a named pipe nobody writes to, standing for a share
// that stopped answering) says so on the progress line, and closing the window then ends the
// program within a second. Files are always read beside the window: there is nothing to choose
// first. The program runs as a child process of the test.
void TestForm2::closingTheWindowWhileAFileWaitsEndsTheProgram() {
    makeForm();
    QVERIFY(!m_form->findChild<QCheckBox*>(QStringLiteral("FilesInBackground")));
    m_form.reset();

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("close.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    const QString pipe = dir.filePath(QStringLiteral("hung.csv"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENLOW_CHILD_DATABASE"), database);
    env.insert(QStringLiteral("QUENLOW_CHILD_PIPE"), pipe);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("closeWhileFileWaitsChild")});
    QVERIFY(child.waitForStarted());
    QByteArray out = OutputUntilWindowClosed(child);
    QVERIFY2(out.contains("window closed"), out.constData());
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY2(child.waitForFinished(10000), "the program did not end");
    const qint64 endedAfter = sinceClose.elapsed();
    out += child.readAllStandardOutput();
    QVERIFY2(endedAfter < 1000,
             qPrintable(QStringLiteral("the program ended %1 ms after the close").arg(endedAfter)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!out.contains("still running"), out.constData());
    QVERIFY2(out.contains("Waiting for the file: 1 second so far."), out.constData());
}

// Runs inside the child process of closingTheWindowWhileAFileWaitsEndsTheProgram.
void TestForm2::closeWhileFileWaitsChild() {
    const QString pipe = qEnvironmentVariable("QUENLOW_CHILD_PIPE");
    if (pipe.isEmpty())
        QSKIP("runs only as the child of closingTheWindowWhileAFileWaitsEndsTheProgram");
    TakeOverProgramEnd();
    m_formDatabase = &m_threaded;
    // A setting kept from when reading beside the window was a choice changes nothing.
    makeForm({{QStringLiteral("FilesInBackground"), FlagText(false)}},
             test::SqliteSettings(qEnvironmentVariable("QUENLOW_CHILD_DATABASE")));
    m_form->fileList().add(pipe);
    auto* status = control<QLabel>("ImportStatus");
    importUntil([&] { return status->text().contains(QLatin1String("Waiting for the file")); },
                [&] {
                    std::printf("%s\nwindow closed\n", qPrintable(status->text()));
                    std::fflush(stdout);
                    m_form->close();
                });
    std::printf("still running after the import\n");
    std::fflush(stdout);
}

void TestForm2::closingTheWindowWhileAScanWaitsEndsTheProgram_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Add All File(s) In Folder") << QStringLiteral("button");
    QTest::newRow("a folder dropped on the list") << QStringLiteral("drop");
}

// A folder scan whose listing hangs (held for good, as a share that stopped answering holds it)
// names the folder under the list, and closing the window then ends the program within a second,
// however the scan was started. The program runs as a child process of the test, in its main
// event loop as the program runs.
void TestForm2::closingTheWindowWhileAScanWaitsEndsTheProgram() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("share/2024")));
    QFile(dir.filePath(QStringLiteral("share/a.txt"))).open(QIODevice::WriteOnly);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENLOW_CHILD_FOLDER"), dir.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("QUENLOW_CHILD_SCAN"), how);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("closeWhileScanWaitsChild")});
    QVERIFY(child.waitForStarted());
    QByteArray out = OutputUntilWindowClosed(child);
    QVERIFY2(out.contains("window closed"), out.constData());
    QElapsedTimer sinceClose;
    sinceClose.start();
    const bool ended = child.waitForFinished(5000);
    const qint64 endedAfter = sinceClose.elapsed();
    if (!ended)
        child.kill();
    out += child.readAllStandardOutput();
    QVERIFY2(ended && endedAfter < 1000,
             qPrintable(QStringLiteral("the program had not ended %1 ms after the close").arg(endedAfter)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(!out.contains("still running"), out.constData());
    QVERIFY2(out.contains(QStringLiteral("Scanning %1: 1 second so far.")
                              .arg(dir.filePath(QStringLiteral("share")))
                              .toUtf8()),
             out.constData());
}

// Runs inside the child process of closingTheWindowWhileAScanWaitsEndsTheProgram.
void TestForm2::closeWhileScanWaitsChild() {
    const QString folder = qEnvironmentVariable("QUENLOW_CHILD_FOLDER");
    if (folder.isEmpty())
        QSKIP("runs only as the child of closingTheWindowWhileAScanWaitsEndsTheProgram");
    TakeOverProgramEnd();
    SetFolderListingHook([](const QString&) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    makeForm();
    QLabel* line = m_form->scanStatus();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!line->isVisible() || !line->text().contains(QLatin1String("so far")))
            return;
        watcher.stop();
        std::printf("%s\nwindow closed\n", qPrintable(line->text()));
        std::fflush(stdout);
        m_form->close();
    });
    watcher.start(5);
    if (qEnvironmentVariable("QUENLOW_CHILD_SCAN") == QLatin1String("drop")) {
        // What a drop of the folder does once the drop itself is over.
        QTimer::singleShot(0, this, [this, folder] { m_form->fileList().addDroppedPaths({folder}); });
    } else {
        m_user.inputAnswers.enqueue(QStringLiteral("txt"));
        m_user.folderAnswers.enqueue(folder);
        QTimer::singleShot(
            0, this, [this] { QTest::mouseClick(control<QPushButton>("PushButton4"), Qt::LeftButton); });
    }
    QCoreApplication::exec();
    std::printf("still running after the scan\n");
    std::fflush(stdout);
}

// "Resume" in the report of a stopped run finishes it: the rows go on into the table the run made,
// from the line after the last one done, so every row of the file is in it once.
void TestForm2::resumeFinishesAStoppedRun() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("resume.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Existing(x TEXT);"));
    m_formDatabase = &m_threaded;
    makeForm({}, test::SqliteSettings(database));
    const int rows = 5000;
    QFile file(dir.filePath(QStringLiteral("people.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Name, State\n");
    for (int i = 1; i <= rows; ++i)
        file.write("P" + QByteArray::number(i) + ", NH\n");
    file.close();
    m_form->fileList().add(file.fileName());
    auto* status = control<QLabel>("ImportStatus");
    importUntil([&] { return RowsSent(status->text()) >= 100; },
                [&] { QTest::mouseClick(control<QPushButton>("StopButton"), Qt::LeftButton); });
    QVERIFY2(m_form->lastRunReport(), qPrintable(m_user.messageTexts().join('\n')));
    const qint64 stoppedAt =
        test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toLongLong();
    QVERIFY2(stoppedAt >= 100 && stoppedAt < rows, qPrintable(QString::number(stoppedAt)));
    // The options change meanwhile: the run is finished with its own.
    control<QLineEdit>("Text2")->setText(QStringLiteral("Other[counter]"));

    RunReportWindow* window = m_form->runReportWindow();
    QVERIFY(window && window->isVisible());
    auto* resume = window->findChild<QPushButton*>(QStringLiteral("Resume"));
    QVERIFY(resume && resume->isVisible());
    m_user.clear();
    QTest::mouseClick(resume, Qt::LeftButton);

    QCOMPARE(test::SqliteShell(database, QStringLiteral("SELECT COUNT(*) FROM NewTable1;")).toLongLong(), rows);
    QCOMPARE(test::SqliteShell(database, QStringLiteral("SELECT COUNT(DISTINCT Name) FROM NewTable1;")).toLongLong(),
             rows);
    QVERIFY2(m_user.errorReports().isEmpty(), qPrintable(m_user.messageTexts().join('\n')));
    QVERIFY(m_form->lastRunReport());
    QVERIFY(!m_form->lastRunReport()->interrupted);
    QCOMPARE(m_form->lastRunReport()->files.first().rowsSent, rows - stoppedAt);
    QCOMPARE(m_form->lastRunReport()->files.first().table, QStringLiteral("NewTable1"));
}

QUENLOW_TEST_MAIN(TestForm2)
#include "tst_form2.moc"
