// The preview under the main window's file list, driven as a user drives it: files selected,
// options clicked and typed, "Use It", a file that is gone and one that never answers.

#include "../db/SqliteFile.h"
#include "db/DatabaseThread.h"
#include "db/odbc/OdbcDatabase.h"
#include "gui/FileListView.h"
#include "gui/FilePreviewPanel.h"
#include "gui/Form2.h"
#include "support/ScriptedUserPort.h"
#include "support/SqliteLock.h"
#include "core/Settings.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenlow;
using quenlow::test::ScriptedUserPort;

namespace {

QStringList Headers(const QTableView& table) {
    QStringList headers;
    for (int c = 0; c < table.model()->columnCount(); ++c)
        headers << table.model()->headerData(c, Qt::Horizontal).toString();
    return headers;
}

QString Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestFormPreview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsSelectionAndOptions();
    void useItSelectsTheSuggestedSeparator();
    void useItReadsQuotedFieldsAndTypesShowUnderNames();
    void vanishedFileSaysSo();
    void fileThatNeverAnswersHoldsNothing();
    void progressBarDuringARun();
    void appendShowsTheTablesWidth();
    void changingLinesAreHeardAsShown();

private:
    template <class T> T* control(const char* name) {
        T* found = m_form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("control %s is missing", name);
        return found;
    }
    void makeForm(const ConnectionSettings& connection = {}) { makeForm(connection, m_database); }
    void makeForm(const ConnectionSettings& connection, Database& database) {
        Form2::Links links;
        links.connection = [connection] { return connection; };
        m_form = std::make_unique<Form2>(database, m_user, links);
        m_form->showWindow();
    }
    // Waits until the preview shows the file, read with the options as they stand.
    bool shows(const QString& path) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const FilePreviewPanel& preview = m_form->preview();
            if (!preview.reading() && preview.shown() && preview.shown()->path == path)
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    QTableView* table() { return control<QTableView>("Preview"); }
    QString line() { return control<QLabel>("PreviewLine")->text(); }

    QTemporaryDir m_dir;
    OdbcDatabase m_database;
    ScriptedUserPort m_user;
    // The database port as the program has it: every call beside the window.
    std::unique_ptr<DatabaseThread> m_beside;
    std::unique_ptr<Form2> m_form;
};

void TestFormPreview::init() {
    QFile::remove(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Zandrel.ini"));
    m_user.clear();
}

void TestFormPreview::cleanup() {
    m_form.reset();
}

void TestFormPreview::followsSelectionAndOptions() {
    const QString people = Write(m_dir.filePath("people.csv"), "Name,State\nPeter,NH\nAnn,VT,extra\n");
    const QString cities = Write(m_dir.filePath("cities.txt"), "City, Country\nOslo, Norway\n");
    makeForm();
    // Found by their names, as assistive tools and our own checks find them.
    QCOMPARE(QAccessible::queryAccessibleInterface(table())->text(QAccessible::Name),
             QStringLiteral("Preview"));
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QProgressBar>("ImportProgressBar"))
                 ->text(QAccessible::Name),
             QStringLiteral("Progress"));
    QCOMPARE(QAccessible::queryAccessibleInterface(control<QPushButton>("UseIt"))->text(QAccessible::Name),
             QStringLiteral("Use It"));

    // Nothing selected: empty, and the line says how to fill it.
    QCOMPARE(table()->model()->columnCount(), 0);
    QVERIFY2(line().startsWith(QStringLiteral("Select a file in the list")), qPrintable(line()));

    FileListView& list = m_form->fileList();
    list.add(people);
    list.add(cities);
    list.select(2);
    QVERIFY(shows(cities));
    QCOMPARE(Headers(*table()), (QStringList{"City", "Country"}));
    QCOMPARE(table()->model()->index(0, 1).data().toString(), QStringLiteral("Norway"));

    // Another file selected, then another separator clicked: the table follows each at once.
    list.select(1);
    QVERIFY(shows(people));
    QCOMPARE(Headers(*table()), (QStringList{"NameState"}));
    control<QRadioButton>("Option6")->click(); // Comma
    QTRY_COMPARE(Headers(*table()), (QStringList{"Name", "State"}));
    QCOMPARE(table()->model()->rowCount(), 2);
    QCOMPARE(table()->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("3"));
    const QString cut = table()->model()->index(1, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(cut.startsWith(QStringLiteral("Line 3 is cut")), qPrintable(cut));
    QVERIFY(table()->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(!table()->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY2(line().startsWith(QStringLiteral("UTF-8, 3 line(s) read for the preview")), qPrintable(line()));

    // A separator typed into "Other", key by key.
    control<QRadioButton>("Option7")->click();
    auto* other = control<QLineEdit>("Text3");
    other->clear();
    QTest::keyClicks(other, QStringLiteral("St"));
    QTRY_COMPARE(Headers(*table()), (QStringList{"Name", "ate"}));
}

void TestFormPreview::useItSelectsTheSuggestedSeparator() {
    const QString orders = QStringLiteral(QUENLOW_SOURCE_DIR "/data/Samples/4-orders-semicolon.txt");
    makeForm();
    control<QRadioButton>("Option6")->click(); // Comma, the common first mistake
    m_form->fileList().add(orders);
    m_form->fileList().select(1);
    QVERIFY(shows(orders));
    auto* useIt = control<QPushButton>("UseIt");
    QTRY_VERIFY(useIt->isVisible());
    QVERIFY2(line().endsWith(QStringLiteral("This file looks separated by \";\".")), qPrintable(line()));
    // The hint changes nothing by itself.
    QVERIFY(control<QRadioButton>("Option6")->isChecked());

    QTest::mouseClick(useIt, Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Option7")->isChecked());
    QCOMPARE(control<QLineEdit>("Text3")->text(), QStringLiteral(";"));
    QCOMPARE(m_form->importOptions().separatorText(), QStringLiteral(";"));
    QTRY_COMPARE(Headers(*table()), (QStringList{"OrderNo", "Customer", "Amount", "Note"}));
    QVERIFY(!useIt->isVisible());
}

// A file written as CSV, read without quote handling: the line says so and Use It ticks the box.
// With types detected, each column's guessed type stands under its name, stored like every choice.
void TestFormPreview::useItReadsQuotedFieldsAndTypesShowUnderNames() {
    const QString people = Write(m_dir.filePath("people.csv"), "name,born\n\"Smith, John\",1970-01-31\nAnn,1999-12-01\n");
    makeForm();
    control<QRadioButton>("Option6")->click(); // Comma
    m_form->fileList().add(people);
    m_form->fileList().select(1);
    QVERIFY(shows(people));
    auto* useIt = control<QPushButton>("UseIt");
    QTRY_VERIFY(useIt->isVisible());
    QVERIFY2(line().contains(QStringLiteral("Its fields in double quotes hold the separator")), qPrintable(line()));
    auto* quoted = control<QCheckBox>("QuotedFields");
    QVERIFY(!quoted->isChecked());

    QTest::mouseClick(useIt, Qt::LeftButton);
    QVERIFY(quoted->isChecked());
    QVERIFY(m_form->importOptions().quotedFields);
    QTRY_COMPARE(table()->model()->index(0, 0).data().toString(), QStringLiteral("Smith, John"));
    QVERIFY(!useIt->isVisible());

    auto* detect = control<QCheckBox>("DetectTypes");
    QCOMPARE(detect->text(), QStringLiteral("Detect column types from the data"));
    QVERIFY(!detect->isChecked());
    QTest::mouseClick(detect, Qt::LeftButton);
    QCOMPARE(GetSetting("DetectTypes"), QStringLiteral("True"));
    QVERIFY(m_form->importOptions().detectTypes);
    QTRY_COMPARE(Headers(*table()), (QStringList{"name\nNVARCHAR(16)", "born\nDATE"}));
    QVERIFY2(line().contains(QStringLiteral("The column types are a guess from the 2 row(s) shown")),
             qPrintable(line()));
    // Appending, the table's own types decide: the box is for new tables only.
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QVERIFY(!detect->isEnabled());
}

void TestFormPreview::vanishedFileSaysSo() {
    const QString gone = Write(m_dir.filePath("gone.csv"), "a,b\n1,2\n");
    makeForm();
    m_form->fileList().add(gone);
    QVERIFY(QFile::remove(gone));
    m_form->fileList().select(1);
    QVERIFY(shows(gone));
    QVERIFY2(line().startsWith(QStringLiteral("Cannot open ") + gone), qPrintable(line()));
    QCOMPARE(table()->model()->rowCount(), 0);
}

// A FIFO nobody writes to blocks whoever opens it for reading, as a share that stopped answering
// does: the window goes on handling its events, and a file selected next is shown all the same.
void TestFormPreview::fileThatNeverAnswersHoldsNothing() {
    const QString fifo = m_dir.filePath("silent.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString people = Write(m_dir.filePath("people.csv"), "Name, State\nPeter, NH\n");
    makeForm();
    m_form->fileList().add(fifo);
    m_form->fileList().add(people);
    m_form->fileList().select(1);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QTest::qWait(300);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(m_form->preview().reading());
    QVERIFY2(line().startsWith(QStringLiteral("Reading silent.fifo")), qPrintable(line()));

    m_form->fileList().select(2);
    QVERIFY(shows(people));
    QCOMPARE(Headers(*table()), (QStringList{"Name", "State"}));

    // The reading left behind ends once the FIFO has a writer that closes it.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    QVERIFY(writer >= 0);
    ::close(writer);
    QTest::qWait(50);
    QCOMPARE(Headers(*table()), (QStringList{"Name", "State"}));
}

void TestFormPreview::progressBarDuringARun() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("import.db"));
    QByteArray rows = "Name, State\n";
    for (int i = 0; i < 200; ++i)
        rows += "Peter, NH\n";
    const QString file = Write(dir.filePath("people.csv"), rows);
    makeForm(test::SqliteSettings(database));
    m_form->fileList().add(file);
    auto* bar = control<QProgressBar>("ImportProgressBar");
    QVERIFY(!bar->isVisible());
    QList<int> seen;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (m_form->importRunning() && bar->isVisible())
            seen << bar->value();
    });
    watch.start(0);
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    watch.stop();
    QVERIFY(!seen.isEmpty());
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY(seen.first() >= 0 && seen.last() <= 100);
    QVERIFY(!bar->isVisible());
    QCOMPARE(m_user.messageTexts(), QStringList{QStringLiteral("Done.")});
}

// Appending, the preview takes the chosen table's width, read through the database thread as the
// window's other calls are: the table's columns, its marks, a file skipped whole, a table that
// cannot be counted said under the preview (never in a message box), and a server that holds the
// count holding nothing.
void TestFormPreview::appendShowsTheTablesWidth() {
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("tables.db"));
    test::SqliteShell(database, QStringLiteral("CREATE TABLE Orders(a TEXT, b TEXT, c TEXT);"
                                               "CREATE TABLE Narrow(a TEXT, b TEXT);"
                                               "CREATE TABLE Wide(a TEXT, b TEXT, c TEXT, d TEXT);"));
    const QString file = Write(dir.filePath("orders.csv"), "1,2,3\n4,\"5\"\n");
    m_beside = std::make_unique<DatabaseThread>(m_database);
    makeForm(test::SqliteSettings(database), *m_beside);
    for (const char* table : {"Orders", "Narrow", "Gone", "Wide"})
        m_form->tableList().append(QLatin1String(table));
    control<QRadioButton>("Option6")->click(); // Comma
    control<QRadioButton>("Option2")->click(); // Append
    control<QCheckBox>("Check2")->setChecked(false);
    m_form->fileList().add(file);
    m_form->fileList().select(1);
    QVERIFY(shows(file));
    auto* tables = control<QListWidget>("List1");

    tables->setCurrentRow(0);
    QTRY_COMPARE(Headers(*table()), (QStringList{"Column 1", "Column 2", "Column 3"}));
    QTRY_VERIFY(!line().contains(QStringLiteral("Counting")));
    QVERIFY2(line().endsWith(QStringLiteral("3 field(s) in the first line.")), qPrintable(line()));
    QCOMPARE(table()->model()->index(1, 1).data().toString(), QStringLiteral("5"));
    QVERIFY2(table()->model()->index(1, 0).data(Qt::ToolTipRole).toString().startsWith("Line 2 is padded"),
             qPrintable(table()->model()->index(1, 0).data(Qt::ToolTipRole).toString()));

    tables->setCurrentRow(1);
    QTRY_VERIFY2(Headers(*table()).size() == 2, qPrintable(line()));
    QTRY_VERIFY2(line().endsWith(QStringLiteral("the table Narrow has 2: the import would skip this file.")),
                 qPrintable(line()));
    QVERIFY2(table()->model()->index(0, 0).data(Qt::ToolTipRole).toString().startsWith("Line 1 is not sent"),
             qPrintable(table()->model()->index(0, 0).data(Qt::ToolTipRole).toString()));

    // A table the database does not have: said under the preview, which keeps the first line's width.
    tables->setCurrentRow(2);
    QTRY_VERIFY2(line().contains(QStringLiteral("The columns of the table Gone could not be counted")),
                 qPrintable(line()));
    QCOMPARE(Headers(*table()), (QStringList{"Column 1", "Column 2", "Column 3"}));
    QVERIFY(m_user.messageTexts().isEmpty());

    // A table read once is not read again.
    tables->setCurrentRow(1);
    QTRY_COMPARE(Headers(*table()), (QStringList{"Column 1", "Column 2"}));
    QVERIFY(!line().contains(QStringLiteral("Counting")));

    // The server holds the count (another program's lock on the database): the window goes on with
    // its events, saying it is counting, and the width comes once the server answers.
    test::SqliteLock lock(database);
    int ticksWhileCounting = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (line().contains(QStringLiteral("Counting the columns of the table Wide")))
            ++ticksWhileCounting;
    });
    ticker.start(10);
    QTimer::singleShot(700, [&] { lock.release(); });
    tables->setCurrentRow(3);
    QTRY_COMPARE(Headers(*table()), (QStringList{"Column 1", "Column 2", "Column 3", "Column 4"}));
    QTRY_VERIFY2(line().endsWith(QStringLiteral("the table Wide has 4: the import would skip this file.")),
                 qPrintable(line()));
    QVERIFY2(ticksWhileCounting >= 20, qPrintable(QString::number(ticksWhileCounting)));
    QVERIFY(m_user.messageTexts().isEmpty());
}

// A screen reader reads a changing line as the window shows it: the line under the preview with its
// separator hint, and the status line at every step of a run. What each line is for is its
// description, never a name that would be read in place of the text.
void TestFormPreview::changingLinesAreHeardAsShown() {
    const auto heard = [](QWidget* widget, QAccessible::Text what) {
        return QAccessible::queryAccessibleInterface(widget)->text(what);
    };
    QTemporaryDir dir;
    const QString orders = QStringLiteral(QUENLOW_SOURCE_DIR "/data/Samples/4-orders-semicolon.txt");
    makeForm(test::SqliteSettings(dir.filePath(QStringLiteral("heard.db"))));
    control<QRadioButton>("Option6")->click(); // Comma: the file suggests ";"
    m_form->fileList().add(orders);
    m_form->fileList().select(1);
    QVERIFY(shows(orders));
    auto* previewLine = control<QLabel>("PreviewLine");
    const QString hint = QStringLiteral("This file looks separated by \";\".");
    QTRY_VERIFY2(line().endsWith(hint), qPrintable(line()));
    QCOMPARE(heard(previewLine, QAccessible::Name), line());
    QCOMPARE(heard(previewLine, QAccessible::Description), QStringLiteral("Preview status"));
    auto* useIt = control<QPushButton>("UseIt");
    QCOMPARE(heard(useIt, QAccessible::Name), QStringLiteral("Use It"));
    QCOMPARE(heard(useIt, QAccessible::Description), hint);

    // The status line, sampled through the run with what is heard of it at the same moment.
    control<QRadioButton>("Option7")->click();
    control<QLineEdit>("Text3")->setText(QStringLiteral(";"));
    auto* status = control<QLabel>("ImportStatus");
    QList<QPair<QString, QString>> samples;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (m_form->importRunning() && !status->text().isEmpty())
            samples.append({status->text(), heard(status, QAccessible::Name)});
    });
    watch.start(0);
    QTest::mouseClick(control<QPushButton>("PushButton1"), Qt::LeftButton);
    watch.stop();
    QVERIFY(!samples.isEmpty());
    for (const auto& [shown, read] : std::as_const(samples))
        QCOMPARE(read, shown);
    QVERIFY2(status->text().startsWith(QStringLiteral("Import finished: 1 file(s), ")),
             qPrintable(status->text()));
    QCOMPARE(heard(status, QAccessible::Name), status->text());
    QCOMPARE(heard(status, QAccessible::Description), QStringLiteral("Import progress"));
}

QUENLOW_TEST_MAIN(TestFormPreview)
#include "tst_formpreview.moc"
