#include "gui/FileListView.h"

#include "core/BusyState.h"
#include "core/ErrorReport.h"
#include "core/ProgramFolder.h"
#include "core/UserPort.h"
#include "filelist/FolderScan.h"
#include "gui/FileListModel.h"
#include "gui/ProgramEnd.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace quenlow {

const char* const FileListView::kColumnTitle = "Text File(s)";
const char* const FileListView::kToolTip = "Drag and drop files here. Double-click item to remove it. Move | "
                                           "line to right and out of window to reveal full names.";

namespace {

// The walk behind a dropped folder reports its failures to the window's user port; before the
// window has set one, there is nobody to tell.
class SilentUserPort : public UserPort {
public:
    MessageAnswer message(const QString&, const QString&, MessageIcon, MessageButtons buttons) override {
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QStringList&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openWithDesktop(const QString&) override { return false; }
};

// The local files of a drop, in the drop's order; empty when the data holds no file list.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

Error BadIndex() {
    return Error(QStringLiteral("Index out of bounds"));
}

} // namespace

FileListView::FileListView(QWidget* parent) : QTreeView(parent), m_model(new FileListModel(this)) {
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Entries are reordered by this view's own mouse handling, and only files from outside are
    // dropped: the item view's internal drag and drop and its drag scrolling stay off.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setAutoScroll(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The one column always spans the list, and a path too long for it loses its middle: the
    // folders nearest the root go first, the file's own name stays in sight, and the whole path
    // is the entry's tooltip.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Until the window's load adds the column, the list shows no header.
    setHeaderHidden(true);
    setToolTip(QString::fromUtf8(kToolTip));
}

FileListView::~FileListView() = default;

void FileListView::setBusyState(BusyState* busy) {
    m_busy = busy;
}

void FileListView::setUserPort(UserPort* user) {
    m_user = user;
}

void FileListView::addFileColumn() {
    m_model->setHeaderText(QString::fromUtf8(kColumnTitle));
    setHeaderHidden(false);
}

int FileListView::count() const {
    return m_model->entryCount();
}

void FileListView::checkIndex(int index, int last) const {
    if (index < 1 || index > last)
        throw BadIndex();
}

QModelIndex FileListView::entryIndex(int index) const {
    return m_model->index(index - 1, 0);
}

QString FileListView::text(int index) const {
    checkIndex(index, count());
    return m_model->entry(index - 1);
}

void FileListView::setText(int index, const QString& text) {
    checkIndex(index, count());
    m_model->setEntry(index - 1, text);
}

void FileListView::add(const QString& path, int position) {
    if (position == 0) {
        m_model->insertEntry(count(), path);
        return;
    }
    checkIndex(position, count() + 1);
    m_model->insertEntry(position - 1, path);
}

void FileListView::addAll(const QStringList& paths) {
    m_model->appendEntries(paths);
}

void FileListView::remove(int index) {
    checkIndex(index, count());
    m_model->removeEntry(index - 1);
}

void FileListView::clear() {
    m_model->clearEntries();
}

bool FileListView::contains(const QString& path) const {
    return m_model->entries().contains(path);
}

int FileListView::selectedIndex() const {
    // Entries not yet shown cannot be selected: the selection lies among the shown ones.
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void FileListView::select(int index) {
    checkIndex(index, count());
    m_model->showPending();
    selectionModel()->setCurrentIndex(entryIndex(index),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FileListView::ensureVisible(int index) {
    checkIndex(index, count());
    m_model->showPending();
    scrollTo(entryIndex(index), QAbstractItemView::EnsureVisible);
}

int FileListView::hitTest(const QPoint& point) const {
    // The entry drawn at that height, anywhere across the list's width: a drag works the same to
    // the right of a narrow column.
    m_model->showPending();
    if (!viewport()->rect().contains(point) || count() == 0)
        return 0;
    const int x = header()->sectionViewportPosition(0);
    const QModelIndex hit = indexAt(QPoint(x, point.y()));
    return hit.isValid() ? hit.row() + 1 : 0;
}

bool FileListView::isBusy() const {
    return m_busy && m_busy->isBusy();
}

void FileListView::removeSelectedEntry() {
    if (isBusy() || count() == 0)
        return;
    const int index = selectedIndex();
    if (index == 0)
        return;
    remove(index);
    // The entry that took its place (or the new last one) is selected, so Delete can go on.
    if (count() > 0)
        select(std::min(index, count()));
}

void FileListView::addDroppedPaths(const QStringList& paths) {
    // A dropped folder is scanned with the event loop turning: closing the window meanwhile ends
    // the program at once, not when a listing that hangs returns.
    WindowWork running;
    SilentUserPort silent;
    UserPort& user = m_user ? *m_user : silent;
    for (const QString& dropped : paths) {
        try {
            QString path = dropped;
            while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
                path.chop(1);
            if (m_dropInBackground && m_dropInBackground(path, dropped))
                continue;
            if (IsFolder(path))
                AddFolderFiles(path == QLatin1String("/") ? QString() : path, QStringLiteral("*.*"), *this,
                               user);
            else
                add(dropped);
        } catch (const std::exception& e) {
            // A dropped path that fails while it is examined is told, and the drop goes on.
            user.message(DescriptionOf(e), ApplicationTitle());
        }
    }
}

int FileListView::draggedIndex() const {
    return m_draggedItem.isValid() ? m_draggedItem.row() + 1 : 0;
}

void FileListView::showDragPointer() {
    // Read anew on every click, so a drag pointer put into the program folder shows at once.
    const QPixmap picture(ProgramFile(QStringLiteral("drag.ico")));
    if (picture.isNull())
        viewport()->setCursor(Qt::DragMoveCursor);
    else
        viewport()->setCursor(QCursor(picture));
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    QTreeView::mousePressEvent(event);
    m_dragging = true;
    if (hitTest(event->position().toPoint()) != 0) {
        showDragPointer();
        const int selected = selectedIndex();
        m_draggedItem = selected ? QPersistentModelIndex(entryIndex(selected)) : QPersistentModelIndex();
    } else {
        // A press beside the entries holds none of them: moving on over the list must not carry
        // along the entry of an earlier drag.
        m_draggedItem = QPersistentModelIndex();
    }
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    dragOver(event->position().toPoint());
}

void FileListView::dragOver(const QPoint& point) {
    const int target = hitTest(point);
    const int dragged = draggedIndex();
    if (target == 0 || dragged == 0)
        return;
    const QString draggedText = text(dragged);
    const QString targetText = text(target);
    // Entries with the same path never trade places: nothing would change but the selection.
    if (draggedText == targetText)
        return;
    setText(dragged, targetText);
    setText(target, draggedText);
    select(target);
    m_draggedItem = QPersistentModelIndex(entryIndex(target));
    // Near the view's top or bottom edge (within one entry's height), bring the next entry on that
    // side into view so the drag can carry on past the visible entries.
    const int edge = std::max(1, rowHeight(entryIndex(target)));
    if (point.y() < edge) {
        if (target > 1)
            ensureVisible(target - 1);
    } else if (point.y() > viewport()->height() - edge) {
        if (target < count())
            ensureVisible(target + 1);
    }
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    m_dragging = false;
    viewport()->unsetCursor();
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The double-click removes the selected entry (the first click selected the one under the
    // pointer); it is also a button press for the drag.
    m_dragging = true;
    if (event->button() == Qt::LeftButton)
        removeSelectedEntry();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        removeSelectedEntry();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // Only file lists are accepted; refusing anything else shows the no-drop pointer.
    if (DroppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The drop is finished for the program it came from before a dropped folder is scanned.
    QTimer::singleShot(0, this, [this, paths] { addDroppedPaths(paths); });
}

} // namespace quenlow
