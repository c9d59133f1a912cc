#pragma once

#include <functional>

#include "filelist/FileEntries.h"

#include <QPersistentModelIndex>
#include <QStringList>
#include <QTreeView>

namespace quenlow {

class BusyState;
class FileListModel;
class UserPort;

// ListView1: the file list of the main window. One column headed "Text File(s)", single selection,
// removal by double-click and the Delete key, drops of files and folders from the desktop, and
// reordering by dragging an entry with the mouse. It is the list's only store and implements the
// FileList operations (entries numbered from 1).
class FileListView : public QTreeView, public FileEntries {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);
    ~FileListView() override;

    // Set by the main window before use: the busy state refuses removal and reordering, the user
    // port reports failures of the folder walk behind a dropped folder.
    void setBusyState(BusyState* busy);
    void setUserPort(UserPort* user);
    // Shows the column "Text File(s)", as wide as the list: a step of the window's load.
    void addFileColumn();

    // FileList operations. An index outside the list raises an Error for the calling procedure.
    int count() const override;
    QString text(int index) const override;
    void setText(int index, const QString& text);
    void add(const QString& path, int position = 0) override;
    void remove(int index);
    void clear();
    bool contains(const QString& path) const override;
    void addAll(const QStringList& paths) override;
    int selectedIndex() const; // 0 when no entry is selected
    void select(int index);
    void ensureVisible(int index);
    int hitTest(const QPoint& point) const; // 0 over an empty area

    // True while the main window is busy (no busy state set: never).
    bool isBusy() const;
    // Double-click and Delete: removes the selected entry unless the window is busy.
    void removeSelectedEntry();
    // What a drop of these local paths does, in their order: a folder is scanned for every file,
    // anything else is added as it was dropped.
    void addDroppedPaths(const QStringList& paths);
    // Takes over one dropped path (trimmed of final "/", and as dropped) when it answers true: the
    // main window's files in the background. Empty: every drop is handled here.
    void setDropInBackground(std::function<bool(const QString& path, const QString& dropped)> take) {
        m_dropInBackground = std::move(take);
    }

    // The mouse drag's state, for the main window and the tests.
    bool isDragging() const { return m_dragging; }
    int draggedIndex() const; // 0 when no entry is being dragged

    static const char* const kColumnTitle;
    static const char* const kToolTip;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QModelIndex entryIndex(int index) const;
    void checkIndex(int index, int last) const;
    void showDragPointer();
    void dragOver(const QPoint& point);

    FileListModel* m_model = nullptr;
    BusyState* m_busy = nullptr;
    UserPort* m_user = nullptr;
    // The mouse drag: a button is held over the list, and the entry whose text it carries (it
    // follows the entry through insertions and becomes invalid when the entry is removed).
    bool m_dragging = false;
    QPersistentModelIndex m_draggedItem;
    std::function<bool(const QString&, const QString&)> m_dropInBackground;
};

} // namespace quenlow
