// The file list's buttons: "Add Text File(s)", "Add All File(s) In Folder", "Move Up",
// "Move Down" and "Clear List", driven through the user port the way the main window does.
#include "core/BusyState.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "gui/FileListActions.h"
#include "filelist/FolderScan.h"
#include "gui/FileListView.h"
#include "support/ScriptedUserPort.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>
#include <thread>

using namespace quenlow;
using quenlow::test::MakeFiles;
using quenlow::test::ScriptedUserPort;

namespace {

// The view numbers its entries from 1 to count, so the loop is 1-based and stops at count
// inclusive; an empty view yields an empty list.
QStringList Entries(const FileListView& view) {
    QStringList entries;
    for (int i = 1; i <= view.count(); ++i)
        entries << view.text(i);
    return entries;
}

// The main window's part that matters here: the list, something else that can hold the focus,
// and the buttons' actions.
struct Window {
    // actions is declared after busy, user and view, so those members are already built when this
    // initializer passes them to it by reference; declaring it earlier would hand it members that
    // are not yet constructed.
    Window() : actions(*view, user, busy) {
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(view);
        layout->addWidget(other);
        // The view gets the same busy state and user port that the actions hold, so one call to
        // busy.setBusy affects both the buttons and the list's own mouse and key handling.
        view->setBusyState(&busy);
        view->setUserPort(&user);
        view->addFileColumn();
    }
    // Shows the window and waits until it is active, then moves the focus to the line edit, so a
    // test can tell afterwards whether an action moved the focus to the list.
    void showActive() {
        widget.show();
        widget.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&widget));
        other->setFocus();
        // Focus changes arrive through the event loop, so this waits for the change instead of
        // checking once.
        QTRY_VERIFY(other->hasFocus());
    }
    SimpleBusyState busy;
    ScriptedUserPort user;
    QWidget widget;
    // Both widgets are parented to widget, which deletes them; they are declared after widget so
    // that the parent exists when they are created.
    FileListView* view = new FileListView(&widget);
    QLineEdit* other = new QLineEdit(&widget);
    FileListActions actions;
};

// The exact text the extension input box must show; the test compares it character for character.
const QString kExtensionPrompt =
    QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                   "files, doc for all doc files, etc.)");

} // namespace

class TestFileListActions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void addTextFiles_data();
    void addTextFiles();
    void folderScanPromptsAndRemembers();
    void folderScanIsBusyWhileItRuns();
    void folderScanExtensionAnswers_data();
    void folderScanExtensionAnswers();
    void moveButtons_data();
    void moveButtons();
    void clearListIsRefusedWhileBusy();
    void clearListEndsABackgroundScanThatHangs();
    void dropInTheBackgroundAddsWhatADropAdds();
};

// Runs before every test function and removes the settings file from the home folder, so an
// Extension or LastFolder saved by an earlier test cannot leak in; the check confirms that
// GetSetting then falls back to the given default.
void TestFileListActions::init() {
    QFile::remove(QDir::homePath() + "/.config/Zandrel.ini");
    QCOMPARE(GetSetting("Extension", "unset"), QStringLiteral("unset"));
}

void TestFileListActions::addTextFiles_data() {
    // Each inner list is what the dialog returns for one click; an empty inner list stands for a
    // cancelled dialog.
    QTest::addColumn<QList<QStringList>>("dialogs"); // what the dialog gives on each click
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cancelled") << QList<QStringList>{{}} << QStringList();
    // The double slash and the space are kept exactly as given, with no path clean-up.
    QTest::newRow("one file, as given")
        << QList<QStringList>{{"/data//odd name.txt"}} << QStringList{"/data//odd name.txt"};
    // The entries keep the dialog's order, b.csv before a.txt, and are not sorted.
    QTest::newRow("several in a folder")
        << QList<QStringList>{{"/data/b.csv", "/data/a.txt"}} << QStringList{"/data/b.csv", "/data/a.txt"};
    QTest::newRow("several in the root folder")
        << QList<QStringList>{{"/a.txt", "/b.txt"}} << QStringList{"/a.txt", "/b.txt"};
    // Two clicks with the same answer list the file twice; the list does not drop duplicates.
    QTest::newRow("the same file twice")
        << QList<QStringList>{{"/d/a.txt"}, {"/d/a.txt"}} << QStringList{"/d/a.txt", "/d/a.txt"};
}

void TestFileListActions::addTextFiles() {
    QFETCH(QList<QStringList>, dialogs);
    QFETCH(QStringList, expected);
    Window window;
    // Each answer is queued just before its click, so the scripted port hands out exactly one
    // answer per dialog.
    for (const QStringList& answer : dialogs) {
        window.user.fileAnswers.enqueue(answer);
        window.actions.addTextFiles();
    }
    QCOMPARE(Entries(*window.view), expected);
    // A cancelled click still opens one dialog, so the count of dialogs equals the count of
    // clicks.
    QCOMPARE(window.user.fileDialogs.size(), dialogs.size());
    for (const auto& [title, filters] : std::as_const(window.user.fileDialogs)) {
        QCOMPARE(title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(filters, QStringList({"Text Files (*.txt)", "CSV Files (*.csv)", "All Files (*)"}));
    }
    // No message box appears for any row, including the cancelled one.
    QCOMPARE(window.user.messageTexts(), QStringList());
}

void TestFileListActions::folderScanPromptsAndRemembers() {
    QTemporaryDir dir;
    MakeFiles(dir.path(), {"a.csv", "b.txt"});
    Window window;
    ScriptedUserPort& user = window.user;

    // A new extension is kept even when the folder picker is then cancelled.
    user.inputAnswers.enqueue("csv");
    window.actions.addAllFilesInFolder();
    QCOMPARE(user.inputs.size(), 1);
    QCOMPARE(user.inputs[0].prompt, kExtensionPrompt);
    QCOMPARE(user.inputs[0].title, ApplicationTitle());
    // The default is txt because init removed the saved extension.
    QCOMPARE(user.inputs[0].defaultText, QStringLiteral("txt"));
    QCOMPARE(GetSetting("Extension"), QStringLiteral("csv"));
    QCOMPARE(user.folderDialogs.size(), 1);
    QCOMPARE(user.folderDialogs[0].first, QStringLiteral("Please select folder:"));
    // No folder has been remembered yet, so the folder picker opens with an empty start folder.
    QCOMPARE(user.folderDialogs[0].second, QString());
    QCOMPARE(GetSetting("LastFolder", "unset"), QStringLiteral("unset"));
    QCOMPARE(window.view->count(), 0);

    // Cancelling the prompt ends the action and saves nothing.
    window.actions.addAllFilesInFolder();
    // The second prompt offers csv, which was saved by the first call even though that call ended
    // in a cancelled folder picker.
    QCOMPARE(user.inputs[1].defaultText, QStringLiteral("csv"));
    QCOMPARE(user.folderDialogs.size(), 1);
    QCOMPARE(GetSetting("Extension"), QStringLiteral("csv"));

    // A chosen folder is remembered and offered next time; scanning twice lists the file twice.
    user.inputAnswers.enqueue("csv");
    user.folderAnswers.enqueue(dir.path());
    window.actions.addAllFilesInFolder();
    QCOMPARE(GetSetting("LastFolder"), dir.path());
    user.inputAnswers.enqueue("csv");
    user.folderAnswers.enqueue(dir.path());
    window.actions.addAllFilesInFolder();
    // The second scan's folder picker starts in the folder that the first scan saved.
    QCOMPARE(user.folderDialogs.last().second, dir.path());
    // Only a.csv matches csv; each of the two scans adds it once.
    QCOMPARE(Entries(*window.view), QStringList({dir.path() + "/a.csv", dir.path() + "/a.csv"}));
    QCOMPARE(user.messageTexts(), QStringList());
    QVERIFY(!window.busy.isBusy());
}

// setBusy records each new value together with the number of entries listed at that moment, or -1
// while no view is attached.
void TestFileListActions::folderScanIsBusyWhileItRuns() {
    // The busy state, and how many entries the list held whenever it changed.
    struct RecordingBusy : BusyState {
        bool isBusy() const override { return busy; }
        void setBusy(bool value) override {
            busy = value;
            changes << qMakePair(value, view ? view->count() : -1);
        }
        bool busy = false;
        FileListView* view = nullptr;
        QList<QPair<bool, int>> changes;
    } busy;
    QTemporaryDir dir;
    MakeFiles(dir.path(), {"a.txt", "sub/b.txt", "sub/deeper/c.txt"});
    ScriptedUserPort user;
    FileListView view;
    // The view is attached only after both the view and the recorder exist.
    busy.view = &view;
    FileListActions actions(view, user, busy);
    view.add("/earlier.txt");
    user.inputAnswers.enqueue("txt");
    user.folderAnswers.enqueue(dir.path());
    actions.addAllFilesInFolder();
    // Exactly two changes: busy goes on while only /earlier.txt is listed and goes off after all
    // three found files have been added (1 + 3 = 4).
    QCOMPARE(busy.changes, (QList<QPair<bool, int>>{{true, 1}, {false, 4}}));
    // The folder's own files first, then one level down, then two.
    QCOMPARE(Entries(view), QStringList({"/earlier.txt", dir.path() + "/a.txt", dir.path() + "/sub/b.txt",
                                         dir.path() + "/sub/deeper/c.txt"}));
}

void TestFileListActions::folderScanExtensionAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    // Even with * the file ~a.txt, which the test creates, is missing from every row, and noext is
    // listed although it has no extension.
    QTest::newRow("* adds every file")
        << "*" << QStringList{"NOTES.TXT", "a.txt", "b.csv", "noext", "sub/c.txt", "sub/d.doc"};
    // NOTES.TXT matches txt, so the extension is matched without regard to case.
    QTest::newRow("txt") << "txt" << QStringList{"NOTES.TXT", "a.txt", "sub/c.txt"};
    QTest::newRow("doc") << "doc" << QStringList{"sub/d.doc"};
    // A leading dot in the answer finds nothing at all, and the answer is still saved as typed
    // (see the last check).
    QTest::newRow(".txt makes two dots in a row") << ".txt" << QStringList();
}

void TestFileListActions::folderScanExtensionAnswers() {
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    MakeFiles(dir.path(), {"a.txt", "b.csv", "noext", "NOTES.TXT", "~a.txt", "sub/c.txt", "sub/d.doc"});
    Window window;
    window.user.inputAnswers.enqueue(answer);
    window.user.folderAnswers.enqueue(dir.path());
    window.actions.addAllFilesInFolder();
    QStringList found = Entries(*window.view);
    // Cuts off the folder and its slash: for dir /tmp/x, the entry /tmp/x/sub/c.txt becomes
    // sub/c.txt.
    for (QString& path : found)
        path = path.mid(dir.path().size() + 1);
    // Files within one folder come in the file system's order, so both lists are compared in
    // sorted form.
    found.sort();
    QCOMPARE(found, expected);
    QCOMPARE(GetSetting("Extension"), answer);
}

// Entries are single letters and selected is 1-based, with 0 meaning nothing selected. Worked case
// "up twice from the bottom": ABCD with 4 selected becomes ABDC with 3 selected, then ADBC with 2
// selected.
void TestFileListActions::moveButtons_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("presses"); // u: Move Up, d: Move Down
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<bool>("listHasFocus");
    QTest::newRow("up") << "ABCD" << 2 << "u" << false << "BACD" << 1 << true;
    QTest::newRow("up, then down again") << "ABCD" << 2 << "ud" << false << "ABCD" << 2 << true;
    QTest::newRow("up on the first") << "ABCD" << 1 << "u" << false << "ABCD" << 1 << true;
    QTest::newRow("down on the last") << "ABCD" << 4 << "d" << false << "ABCD" << 4 << true;
    QTest::newRow("down on the next-to-last") << "ABCD" << 3 << "d" << false << "ABDC" << 4 << true;
    QTest::newRow("up twice from the bottom") << "ABCD" << 4 << "uu" << false << "ADBC" << 2 << true;
    // PPQ with 1 selected: the first Down swaps two equal P entries and the selection moves to 2;
    // the second Down swaps 2 and 3 to give PQP with 3 selected, so the selection follows the
    // position and not the text.
    QTest::newRow("equal entries keep their number") << "PPQ" << 1 << "dd" << false << "PQP" << 3 << true;
    // With nothing selected, or while busy, the list neither changes nor takes the focus.
    QTest::newRow("nothing selected") << "ABCD" << 0 << "ud" << false << "ABCD" << 0 << false;
    QTest::newRow("up while busy") << "ABCD" << 2 << "u" << true << "ABCD" << 2 << false;
    QTest::newRow("down while busy") << "ABCD" << 2 << "d" << true << "ABCD" << 2 << false;
    QTest::newRow("empty list") << "" << 0 << "ud" << false << "" << 0 << false;
}

void TestFileListActions::moveButtons() {
    QFETCH(QString, entries);
    QFETCH(int, selected);
    QFETCH(QString, presses);
    QFETCH(bool, busy);
    QFETCH(QString, expected);
    QFETCH(int, selectedAfter);
    QFETCH(bool, listHasFocus);
    Window window;
    for (const QChar letter : entries)
        window.view->add(QString(letter));
    // Selecting happens only when the row asks for it, because select(0) is an error (see
    // indexesOutsideTheListAreErrors).
    if (selected)
        window.view->select(selected);
    // The window is shown after it is filled, so the focus starts on the line edit before any
    // press.
    window.showActive();
    window.busy.setBusy(busy);
    for (const QChar press : presses) {
        if (press == 'u')
            window.actions.moveUp();
        else
            window.actions.moveDown();
    }
    QCOMPARE(Entries(*window.view).join(QString()), expected);
    QCOMPARE(window.view->selectedIndex(), selectedAfter);
    // Even a move that changes nothing, such as Up on the first entry, gives the focus to the list
    // when an entry is selected and nothing is busy.
    if (listHasFocus)
        QTRY_VERIFY(window.view->hasFocus());
    else
        QVERIFY(window.other->hasFocus());
    QCOMPARE(window.user.messageTexts(), QStringList());
}

void TestFileListActions::clearListIsRefusedWhileBusy() {
    Window window;
    // The same path is added twice, so the count shows whether both entries are removed.
    window.view->add("/d/a.txt");
    window.view->add("/d/a.txt");
    window.busy.setBusy(true);
    window.actions.clearList();
    QCOMPARE(window.view->count(), 2);
    window.busy.setBusy(false);
    window.actions.clearList();
    QCOMPARE(window.view->count(), 0);
    QCOMPARE(window.user.messageTexts(), QStringList());
}

// The scan runs beside the window: a folder whose listing hangs is named under the list after a
// second, and "Clear List" meanwhile empties the list and ends the scan at once.
void TestFileListActions::clearListEndsABackgroundScanThatHangs() {
    QTemporaryDir dir;
    MakeFiles(dir.path(), {"a.txt", "sub/b.txt", "sub/deeper/c.txt"});
    // Shared ownership keeps the flag alive for as long as any copy of the hook lambda holds it,
    // including a copy running on the scan thread.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    // The hook compares folder names exactly, with this trailing slash, while the expected wait
    // text names the folder without one.
    const QString hung = dir.path() + "/sub/";
    // The listing of sub blocks, checking every 5 ms, until hold is cleared; the other folders are
    // listed normally.
    SetFolderListingHook([hold, hung](const QString& folder) {
        if (folder == hung)
            while (hold->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    Window w;
    QStringList shown;
    // Collects every wait text the actions show; an empty text means the wait line has been
    // cleared.
    w.actions.setScanWait([&](const QString& text) { shown << text; });
    w.user.inputAnswers.enqueue("txt");
    w.user.folderAnswers.enqueue(dir.path());
    QElapsedTimer sinceClear;
    QTimer poll;
    // The timer fires while addAllFilesInFolder is still running; the first non-empty wait text
    // triggers clearList exactly once, because sinceClear is valid from then on.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sinceClear.isValid() && !shown.isEmpty() && !shown.last().isEmpty()) {
            sinceClear.start();
            w.actions.clearList();
        }
    });
    poll.start(10);
    // Returns while hold is still true, so returning at all shows that the clear did not wait for
    // the blocked listing.
    w.actions.addAllFilesInFolder();
    // -1 means the clear never ran, which makes the check below fail.
    const qint64 afterClear = sinceClear.isValid() ? sinceClear.elapsed() : -1;
    // Releases the blocked listing and then removes the hook, so later tests list folders
    // normally.
    hold->store(false);
    SetFolderListingHook({});

    QVERIFY2(shown.contains(QStringLiteral("Scanning %1/sub: 1 second so far.").arg(dir.path())),
             qPrintable(shown.join('|')));
    // Fewer than 1000 ms pass between the clear and the return of the scan.
    QVERIFY2(afterClear >= 0 && afterClear < 1000, qPrintable(QString::number(afterClear)));
    QCOMPARE(shown.last(), QString());
    QCOMPARE(w.view->count(), 0);
    QVERIFY(!w.busy.isBusy());
    QVERIFY(!w.actions.scanning());
    QVERIFY(w.user.messages.isEmpty());
}

// A drop of a folder and a file, the folder scanned beside the window: the same entries, in the
// same order, as the walk on the calling thread adds.
void TestFileListActions::dropInTheBackgroundAddsWhatADropAdds() {
    QTemporaryDir dir;
    MakeFiles(dir.path(), {"f/a.txt", "f/sub/b.csv", "loose.txt"});
    // The last path does not exist on disk.
    const QStringList dropped{dir.path() + "/f/", dir.path() + "/loose.txt", dir.path() + "/missing.txt"};
    Window plain;
    plain.view->addDroppedPaths(dropped);
    Window background;
    // The view passes each drop to the actions' background add through this callback and uses the
    // value it returns.
    background.view->setDropInBackground([&](const QString& path, const QString& as) {
        return background.actions.addDroppedInBackground(path, as);
    });
    background.view->addDroppedPaths(dropped);
    QCOMPARE(Entries(*background.view), Entries(*plain.view));
    // Fixing the count at 4 means the comparison above cannot pass with both lists empty.
    QCOMPARE(Entries(*plain.view).size(), 4);
    QVERIFY(background.user.messages.isEmpty());
}

QUENLOW_TEST_MAIN(TestFileListActions)
#include "tst_filelistactions.moc"
