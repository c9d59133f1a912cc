// ListView1 as the user meets it: the column, the list operations, removal by double-click and
// Delete, drops from the desktop, reordering by mouse dragging, and a list of 100,000 files.
#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "core/EventLoopYield.h"
#include "core/ProgramFolder.h"
#include "gui/FileListView.h"
#include "support/ScriptedUserPort.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QUrl>

using namespace quenlow;
using quenlow::test::MakeFiles;
using quenlow::test::ScriptedUserPort;

namespace {

// Adds the entries at the end, in the given order.
void Fill(FileListView& view, const QStringList& entries) {
    for (const QString& entry : entries)
        view.add(entry);
}

QStringList Entries(const FileListView& view) {
    QStringList entries;
    for (int i = 1; i <= view.count(); ++i)
        entries << view.text(i);
    return entries;
}

// The list of one-letter entries as one word, "ABCD".
QString Word(const FileListView& view) {
    return Entries(view).join(QString());
}

// index is 1-based, so the model row is index - 1; the point lies 10 pixels inside the row's left
// edge and at its vertical centre, well clear of the row's borders.
QPoint EntryPoint(const FileListView& view, int index) {
    const QRect rect = view.visualRect(view.model()->index(index - 1, 0));
    return QPoint(rect.left() + 10, rect.center().y());
}

// A point below the last entry.
QPoint EmptyPoint(const FileListView& view) {
    // Three row heights below the bottom of the last row, measured with the last row's height.
    const QRect last = view.visualRect(view.model()->index(view.count() - 1, 0));
    return QPoint(10, last.bottom() + 3 * last.height());
}

// Moves the pointer over the list with the left button held, as a real drag does.
void MoveHeld(FileListView& view, const QPoint& point) {
    // The button argument is NoButton because a move has no button that triggers it; the buttons
    // argument LeftButton tells the view that the left button is still held.
    QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The event is sent straight to the viewport and handled before the call returns, so the list
    // can be checked right after it.
    QApplication::sendEvent(view.viewport(), &move);
}

struct ShownList {
    // The view is shown at 400 by 300, so visualRect, hit tests and mouse events work on real
    // geometry.
    ShownList() {
        view.setBusyState(&busy);
        view.setUserPort(&user);
        view.addFileColumn();
        view.resize(400, 300);
        view.show();
    }
    SimpleBusyState busy;
    ScriptedUserPort user;
    FileListView view;
};

} // namespace

class TestFileListView : public QObject {
    Q_OBJECT
private slots:
    void columnAndToolTip();
    void everyEntryShowsItsFileName_data();
    void everyEntryShowsItsFileName();
    void operations();
    void indexesOutsideTheListAreErrors();
    void removal_data();
    void removal();
    void dropsKeepTheirOrder();
    void refusesDataThatIsNoFileList_data();
    void refusesDataThatIsNoFileList();
    void mouseDrag_data();
    void mouseDrag();
    void pressBesideTheEntriesDragsNothing();
    void dragScrollsNearTheViewsEdges_data();
    void dragScrollsNearTheViewsEdges();
    void scanBatchesReachTheViewInOrder();
    void hundredThousandEntries();
};

void TestFileListView::columnAndToolTip() {
    ShownList list;
    FileListView& view = list.view;
    QCOMPARE(view.objectName(), QString()); // the window names it ListView1
    QCOMPARE(view.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Text File(s)"));
    QVERIFY(!view.isHeaderHidden());
    QCOMPARE(view.toolTip(),
             QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                            "line to right and out of window to reveal full names."));
    // Drag support is off; the reordering in mouseDrag goes through the view's own press and move
    // handling.
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!view.dragEnabled());
}

void TestFileListView::everyEntryShowsItsFileName_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("path");
    // The deep path is long enough to be elided at 400 pixels and short enough to fit whole at
    // 1200.
    const QString deep = QStringLiteral("/home/ann/exports/2026/december/branch-offices/north-east/"
                                        "warehouse-returns/weekly/orders-week-51-final.csv");
    QTest::addColumn<bool>("elided");
    QTest::newRow("deep path, list of half its width") << 400 << deep << true;
    QTest::newRow("deep path, wide list") << 1200 << deep << false;
    QTest::newRow("short path, narrow list") << 220 << QStringLiteral("/d/orders.csv") << false;
}

// The one column spans the list at any width, so nothing scrolls sideways; a path too long for it
// loses its middle, never the file's name, and its tooltip holds it whole.
void TestFileListView::everyEntryShowsItsFileName() {
    QFETCH(int, width);
    QFETCH(QString, path);
    QFETCH(bool, elided);
    ShownList list;
    FileListView& view = list.view;
    view.add(QStringLiteral("/d/first.txt"));
    view.add(path);
    // Narrowed and widened again, as a user drags the window's edge.
    for (const int w : {width + 300, width}) {
        view.resize(w, 200);
        QTRY_COMPARE(view.columnWidth(0), view.viewport()->width());
    }
    // A maximum of 0 means there is nothing to scroll sideways.
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    QCOMPARE(view.textElideMode(), Qt::ElideMiddle);

    const QModelIndex entry = view.model()->index(1, 0);
    const QRect cell = view.visualRect(entry);
    QCOMPARE(cell.width(), view.viewport()->width());
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Elides the path with the view's font and elide mode to estimate what the cell shows, then
    // checks that the file name stays at the end.
    const QString shown = view.fontMetrics().elidedText(path, view.textElideMode(), cell.width() - 8);
    QVERIFY2(shown.endsWith(name), qPrintable(shown));
    // The path counts as elided when the estimated text differs from the full path.
    QCOMPARE(shown != path, elided);
    if (elided)
        QVERIFY2(shown.startsWith(QStringLiteral("/home/ann/")), qPrintable(shown));

    // A tooltip request at the centre of the second cell must show the full path.
    QHelpEvent help(QEvent::ToolTip, cell.center(), view.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), path);
    // Hides the tooltip so that it does not carry over into the next data row.
    QToolTip::hideText();
}

void TestFileListView::operations() {
    FileListView view;
    view.addFileColumn();
    QCOMPARE(view.count(), 0);
    QCOMPARE(view.selectedIndex(), 0);

    Fill(view, {"/d/b.txt", "/d/d.txt"});
    // Adding at an index inserts before the entry there: {b, d} becomes {a, b, d}, then c at 3
    // gives {a, b, c, d}, and e at 5, which is count + 1, appends.
    view.add("/d/a.txt", 1);
    view.add("/d/c.txt", 3);
    view.add("/d/e.txt", 5); // count + 1 appends
    QCOMPARE(Entries(view), QStringList({"/d/a.txt", "/d/b.txt", "/d/c.txt", "/d/d.txt", "/d/e.txt"}));

    // Removing entry 2 of 5 moves the later ones up.
    view.remove(2);
    QCOMPARE(Entries(view), QStringList({"/d/a.txt", "/d/c.txt", "/d/d.txt", "/d/e.txt"}));
    view.setText(3, "/d/D.txt");
    QCOMPARE(view.text(3), QStringLiteral("/d/D.txt"));

    // Paths are compared exactly.
    QVERIFY(view.contains("/d/D.txt"));
    QVERIFY(!view.contains("/d/d.txt"));
    // No path normalising is done: the double slash and the different case both fail to match.
    QVERIFY(!view.contains("/d//D.txt"));

    view.select(2);
    QCOMPARE(view.selectedIndex(), 2);
    view.select(4);
    QCOMPARE(view.selectedIndex(), 4);

    // Duplicates are allowed.
    view.add("/d/a.txt");
    QCOMPARE(view.count(), 5);

    // Clearing also resets the selected index to 0.
    view.clear();
    QCOMPARE(view.count(), 0);
    QCOMPARE(view.selectedIndex(), 0);
    view.add("/d/new.txt");
    QCOMPARE(view.text(1), QStringLiteral("/d/new.txt"));
}

void TestFileListView::indexesOutsideTheListAreErrors() {
    FileListView view;
    Fill(view, {"a", "b"});
    // Valid indexes run from 1 to count, and to count + 1 for add; on a list of two, add at 4 and
    // select(0) are both errors. The failed calls leave the list unchanged.
    QVERIFY_THROWS_EXCEPTION(Error, view.text(0));
    QVERIFY_THROWS_EXCEPTION(Error, view.text(3));
    QVERIFY_THROWS_EXCEPTION(Error, view.remove(3));
    QVERIFY_THROWS_EXCEPTION(Error, view.add("c", 4));
    QVERIFY_THROWS_EXCEPTION(Error, view.select(0));
    QCOMPARE(Entries(view), QStringList({"a", "b"}));
}

void TestFileListView::removal_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected"); // 0: nothing selected
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("selectedAfter");
    const QStringList five{"1", "2", "3", "4", "5"};
    // Removing entry 2 keeps index 2 selected, which now holds "3"; removing the last entry moves
    // the selection to the new last entry, 4.
    QTest::newRow("Delete") << five << 2 << false << false << QStringList({"1", "3", "4", "5"}) << 2;
    QTest::newRow("double-click") << five << 2 << true << false << QStringList({"1", "3", "4", "5"}) << 2;
    QTest::newRow("Delete on the last entry")
        << five << 5 << false << false << QStringList({"1", "2", "3", "4"}) << 4;
    // Removal goes by index: with the third entry selected, the second x and not the first is
    // removed.
    QTest::newRow("Delete, one of two equal entries")
        << QStringList({"a", "x", "x", "b"}) << 3 << false << false << QStringList({"a", "x", "b"}) << 3;
    // While busy, or with nothing selected, neither Delete nor a double-click removes anything.
    QTest::newRow("Delete while busy") << five << 2 << false << true << five << 2;
    QTest::newRow("double-click while busy") << five << 2 << true << true << five << 2;
    QTest::newRow("Delete without selection") << five << 0 << false << false << five << 0;
    QTest::newRow("Delete on an empty list") << QStringList() << 0 << false << false << QStringList() << 0;
    QTest::newRow("double-click on an empty list")
        << QStringList() << 0 << true << false << QStringList() << 0;
}

void TestFileListView::removal() {
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(bool, doubleClick);
    QFETCH(bool, busy);
    QFETCH(QStringList, expected);
    QFETCH(int, selectedAfter);
    ShownList list;
    FileListView& view = list.view;
    Fill(view, entries);
    if (selected)
        view.select(selected);
    list.busy.setBusy(busy);
    if (doubleClick)
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                           selected ? EntryPoint(view, selected) : QPoint(10, 10));
    else
        QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(Entries(view), expected);
    QCOMPARE(view.selectedIndex(), selectedAfter);
    QVERIFY(list.user.messages.isEmpty());
}

void TestFileListView::dropsKeepTheirOrder() {
    QTemporaryDir dir;
    const QString d = dir.path();
    // ~lock.txt lies inside the dropped folder A and is missing from the result, whereas
    // ~direct.txt, dropped on its own, is listed.
    MakeFiles(d, {"first.txt", "A/a1.txt", "A/a2.doc", "A/~lock.txt", "~direct.txt", "B/b.txt", "B/sub/c.csv",
                  "last.doc"});
    ShownList list;
    FileListView& view = list.view;
    view.add("/already/there.txt");

    QMimeData data;
    // A is given without a trailing slash and B with one; both are scanned.
    data.setUrls({QUrl::fromLocalFile(d + "/first.txt"), QUrl::fromLocalFile(d + "/A"),
                  QUrl::fromLocalFile(d + "/~direct.txt"), QUrl::fromLocalFile(d + "/B/"),
                  QUrl::fromLocalFile(d + "/last.doc")});
    const QPoint at(20, 20);
    // The drag-enter event must be accepted with a copy action before the drop is sent.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    QVERIFY(drop.isAccepted());

    // The entries may appear after the drop returns, so the test waits for the count: one earlier
    // entry plus seven dropped ones.
    QTRY_COMPARE(view.count(), 8);
    QStringList entries = Entries(view);
    // A dropped folder's own files come in the file system's order: compare them as a set.
    std::sort(entries.begin() + 2, entries.begin() + 4);
    QCOMPARE(entries, QStringList({"/already/there.txt", d + "/first.txt", d + "/A/a1.txt", d + "/A/a2.doc",
                                   d + "/~direct.txt", d + "/B/b.txt", d + "/B/sub/c.csv", d + "/last.doc"}));
    QVERIFY(list.user.messages.isEmpty());
}

void TestFileListView::refusesDataThatIsNoFileList_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("picture") << "picture";
    QTest::newRow("web address") << "web";
}

void TestFileListView::refusesDataThatIsNoFileList() {
    QFETCH(QString, kind);
    QMimeData data;
    if (kind == "text")
        data.setText("/tmp/looks-like-a-path.txt");
    else if (kind == "picture")
        data.setData("image/png", QByteArray("\x89PNG", 4));
    else
        data.setUrls({QUrl("https://example.org/file.txt")});
    ShownList list;
    FileListView& view = list.view;
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    // Gives any queued additions time to arrive before the count is checked.
    QTest::qWait(20);
    QCOMPARE(view.count(), 0);
}

void TestFileListView::mouseDrag_data() {
    QTest::addColumn<QString>("entries");
    QTest::addColumn<int>("pressed");
    // Each step of path is paired with the entry of the same position in lists. Worked case "A
    // jumps straight to D": pressing A and moving straight to 4 swaps 1 and 4, which gives DBCA
    // and not a shift.
    QTest::addColumn<QList<int>>("path");   // entries the pointer passes over; 0 is the empty area
    QTest::addColumn<QStringList>("lists"); // the list after each movement
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<bool>("busy");
    QTest::newRow("A slowly down to D")
        << "ABCD" << 1 << QList<int>{1, 2, 3, 4} << QStringList{"ABCD", "BACD", "BCAD", "BCDA"} << 4 << false;
    QTest::newRow("A jumps straight to D")
        << "ABCD" << 1 << QList<int>{4} << QStringList{"DBCA"} << 4 << false;
    QTest::newRow("D slowly up to A")
        << "ABCD" << 4 << QList<int>{3, 2, 1} << QStringList{"ABDC", "ADBC", "DABC"} << 1 << false;
    // PPQ pressed at 1: passing over the equal entry 2 changes nothing, and passing over 3 swaps 1
    // and 3 to give QPP, with 3 selected on release.
    QTest::newRow("equal texts never swap")
        << "PPQ" << 1 << QList<int>{2, 3} << QStringList{"PPQ", "QPP"} << 3 << false;
    // B passes over 3, giving ACBD, and then back over 2, which restores ABCD.
    QTest::newRow("there and back") << "ABCD" << 2 << QList<int>{3, 2} << QStringList{"ACBD", "ABCD"} << 2
                                    << false;
    QTest::newRow("empty area swaps nothing")
        << "ABC" << 2 << QList<int>{0} << QStringList{"ABC"} << 2 << false;
    QTest::newRow("dragging is not refused while busy")
        << "ABCD" << 1 << QList<int>{2} << QStringList{"BACD"} << 2 << true;
}

void TestFileListView::mouseDrag() {
    QFETCH(QString, entries);
    QFETCH(int, pressed);
    QFETCH(QList<int>, path);
    QFETCH(QStringList, lists);
    QFETCH(int, selectedAfter);
    QFETCH(bool, busy);
    ShownList list;
    FileListView& view = list.view;
    for (const QChar letter : entries)
        view.add(QString(letter));
    list.busy.setBusy(busy);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, EntryPoint(view, pressed));
    QVERIFY(view.isDragging());
    QCOMPARE(view.draggedIndex(), pressed);
    // WA_SetCursor shows that the view has set its own pointer on the viewport.
    QVERIFY2(view.viewport()->testAttribute(Qt::WA_SetCursor), "the drag pointer shows while dragging");
    // The picture from the program folder when it is there, else the toolkit's own drag pointer.
    QCOMPARE(view.viewport()->cursor().shape(),
             QFile::exists(ProgramFile("drag.ico")) ? Qt::BitmapCursor : Qt::DragMoveCursor);
    for (qsizetype step = 0; step < path.size(); ++step) {
        MoveHeld(view, path[step] ? EntryPoint(view, path[step]) : EmptyPoint(view));
        QCOMPARE(Word(view), lists[step]);
    }
    // The release happens where the last movement ended.
    const QPoint end = path.last() ? EntryPoint(view, path.last()) : EmptyPoint(view);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
    QCOMPARE(view.selectedIndex(), selectedAfter);
    QVERIFY(!view.isDragging());
    QVERIFY2(!view.viewport()->testAttribute(Qt::WA_SetCursor), "the arrow is back after the release");
    QCOMPARE(view.count(), entries.size());

    // Moving the pointer after the release changes nothing.
    const QString before = Word(view);
    // This move carries no held button, so it must not reorder anything.
    QTest::mouseMove(view.viewport(), EntryPoint(view, 1));
    QCOMPARE(Word(view), before);
}

void TestFileListView::pressBesideTheEntriesDragsNothing() {
    ShownList list;
    FileListView& view = list.view;
    for (const char* letter : {"A", "B", "C"})
        view.add(QString::fromLatin1(letter));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, EntryPoint(view, 2));
    MoveHeld(view, EntryPoint(view, 3));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, EntryPoint(view, 3));
    // Dragging B over entry 3 swaps them, which gives ACB before the second part starts.
    QCOMPARE(Word(view), QStringLiteral("ACB"));

    // The next press lands below the entries: passing over them afterwards moves nothing.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, EmptyPoint(view));
    // A press below the entries starts no drag, so draggedIndex reports 0.
    QCOMPARE(view.draggedIndex(), 0);
    MoveHeld(view, EntryPoint(view, 1));
    MoveHeld(view, EntryPoint(view, 2));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, EntryPoint(view, 2));
    QCOMPARE(Word(view), QStringLiteral("ACB"));
}

void TestFileListView::dragScrollsNearTheViewsEdges_data() {
    QTest::addColumn<QString>("edge");
    QTest::addColumn<int>("windowTop"); // where the window stands must not matter
    QTest::addColumn<int>("direction"); // -1 up, 0 none, 1 down
    QTest::newRow("bottom edge, window at the top of the screen") << "bottom" << 0 << 1;
    QTest::newRow("bottom edge, window low on the screen") << "bottom" << 500 << 1;
    QTest::newRow("top edge, window at the top of the screen") << "top" << 0 << -1;
    QTest::newRow("top edge, window low on the screen") << "top" << 500 << -1;
    QTest::newRow("middle, window at the top of the screen") << "middle" << 0 << 0;
    QTest::newRow("middle, window low on the screen") << "middle" << 500 << 0;
}

void TestFileListView::dragScrollsNearTheViewsEdges() {
    QFETCH(QString, edge);
    QFETCH(int, windowTop);
    QFETCH(int, direction);
    ShownList list;
    FileListView& view = list.view;
    // 200 entries named with three-digit numbers, file001 to file200.
    for (int i = 1; i <= 200; ++i)
        view.add(QStringLiteral("/data/file%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    view.resize(300, 200);
    view.move(0, windowTop);
    // Row 100 is scrolled to the middle, so the list can still scroll in both directions.
    view.scrollTo(view.model()->index(99, 0), QAbstractItemView::PositionAtCenter);
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const int rowHeight = view.visualRect(view.model()->index(99, 0)).height();
    const int height = view.viewport()->height();
    // hitTest is read here as an entry number; pressed must be past the first entry, which shows
    // the list is scrolled away from the top.
    const int pressed = view.hitTest(QPoint(10, height / 2));
    QVERIFY(pressed > 1);
    // Bottom and top lie a third of a row inside the viewport's edges, and middle lies one row
    // below the centre. For a row height of 30 and a viewport height of 180, the points are y =
    // 170, 10 and 120.
    const QPoint target = edge == "bottom" ? QPoint(10, height - rowHeight / 3)
                          : edge == "top"  ? QPoint(10, rowHeight / 3)
                                           : QPoint(10, height / 2 + rowHeight);
    // The target must lie on a different entry from the pressed one, so the move is a real drag
    // over another entry.
    QVERIFY(view.hitTest(target) != pressed);
    const int before = view.verticalScrollBar()->value();

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(10, height / 2));
    MoveHeld(view, target);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, target);

    const int after = view.verticalScrollBar()->value();
    // The sign of the scroll change is 1, -1 or 0, and it must match the row's direction.
    QCOMPARE((after > before) - (after < before), direction);
    // Dragging only reorders entries, so the count stays at 200.
    QCOMPARE(view.count(), 200);
}

void TestFileListView::scanBatchesReachTheViewInOrder() {
    // A scan hands the list a folder's files at once; the list counts them at once, shows them a
    // moment later, and anything else added meanwhile comes after them.
    ShownList list;
    FileListView& view = list.view;
    view.add("/first.txt");
    view.addAll({"/scan/a.txt", "/scan/b.txt"});
    view.addAll({"/scan/sub/c.txt"});
    // Batches are counted and readable through the view at once, before the model shows them.
    QCOMPARE(view.count(), 4);
    QCOMPARE(view.text(4), QStringLiteral("/scan/sub/c.txt"));
    QVERIFY(view.contains("/scan/b.txt"));
    QTRY_COMPARE(view.model()->rowCount(), 4);
    QCOMPARE(view.model()->index(3, 0).data().toString(), QStringLiteral("/scan/sub/c.txt"));

    // The list then reads first, a, b, c, d, dropped, e; selecting 7 picks e, and removing a moves
    // e to 6 while keeping it selected.
    view.addAll({"/scan/d.txt"});
    view.add("/dropped.txt");
    view.addAll({"/scan/e.txt"});
    view.select(7);
    QCOMPARE(view.selectedIndex(), 7);
    view.remove(2);
    QCOMPARE(Entries(view), QStringList({"/first.txt", "/scan/b.txt", "/scan/sub/c.txt", "/scan/d.txt",
                                         "/dropped.txt", "/scan/e.txt"}));
    // Checked without waiting: after the removal the model already holds all six rows, the pending
    // batches included.
    QCOMPARE(view.model()->rowCount(), 6);
    QCOMPARE(view.selectedIndex(), 6);
}

void TestFileListView::hundredThousandEntries() {
    // The list as a large scan fills it: one entry at a time, the window repainting in between.
    constexpr int kEntries = 100000;
    ShownList list;
    FileListView& view = list.view;
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= kEntries; ++i) {
        // i / 100 names the folder, so i = 100000 gives folder1000/file100000.txt, and every file
        // name is unique.
        view.add(QStringLiteral("/data/folder%1/file%2.txt").arg(i / 100).arg(i));
        // Yields after each add, so the window repaints between additions as it does during a
        // large scan.
        YieldToEventLoop();
    }
    const qint64 added = timer.restart();
    QCOMPARE(view.count(), kEntries);
    QCOMPARE(view.text(kEntries), QStringLiteral("/data/folder1000/file100000.txt"));

    // Selects entry 50000 and scrolls to it; after Delete, position 50000 holds what was entry
    // 50001, which lies in folder500 because 50001 / 100 = 500.
    view.select(kEntries / 2);
    view.ensureVisible(kEntries / 2);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(view.count(), kEntries - 1);
    QCOMPARE(view.text(kEntries / 2), QStringLiteral("/data/folder500/file50001.txt"));
    QVERIFY(view.contains(QStringLiteral("/data/folder1000/file100000.txt")));
    timer.restart();

    // Removed one by one, from the top and from the bottom.
    while (view.count() > 0) {
        view.remove(1);
        if (view.count() > 0)
            view.remove(view.count());
        YieldToEventLoop();
    }
    const qint64 removed = timer.restart();
    QCOMPARE(view.count(), 0);
    // The timings are only printed; the test sets no limit on them.
    qInfo("100,000 entries: added in %lld ms, removed in %lld ms", added, removed);
}

QUENLOW_TEST_MAIN(TestFileListView)
#include "tst_filelistview.moc"
