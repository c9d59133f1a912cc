#pragma once

#include "filelist/FileEntries.h"

#include <QTreeView>

namespace quenlow {

class BusyState;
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
    // Adds the column "Text File(s)", 300 pixels (4500 twips) wide: a step of the window's load.
    void addFileColumn();

    // FileList operations
    int count() const override;
    QString text(int index) const override;
    void setText(int index, const QString& text);
    void add(const QString& path, int position = 0) override;
    void remove(int index);
    void clear();
    bool contains(const QString& path) const override;
    int selectedIndex() const; // 0 when no entry is selected
    void select(int index);
    void ensureVisible(int index);
    int hitTest(const QPoint& point) const; // 0 over an empty area
};

} // namespace quenlow
