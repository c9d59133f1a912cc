#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace quenlow {

class BusyState;
class FileListView;
class UserPort;

// The main window's file-list buttons, each a reporting procedure of its own:
// "Add Text File(s)" (PushButton3), "Add All File(s) In Folder" (PushButton4), "Move Up"
// (PushButton2), "Move Down" (PushButton7) and "Clear List" (PushButton10).
class FileListActions : public QObject {
    Q_OBJECT
public:
    FileListActions(FileListView& view, UserPort& user, BusyState& busy, QObject* parent = nullptr);

public slots:
    void addTextFiles();        // PushButton3_Click
    void addAllFilesInFolder(); // PushButton4_Click
    void moveUp();              // PushButton2_Click
    void moveDown();            // PushButton7_Click
    void clearList();           // PushButton10_Click

public:
    // Where a folder scan tells the folder it waits for (an empty text when it waits no more).
    void setScanWait(std::function<void(const QString& text)> showWait) { m_showWait = std::move(showWait); }
    // True while a folder scan in the background is adding files.
    bool scanning() const { return m_scans > 0; }
    // A dropped path: a folder is scanned beside the window for every file, anything else added
    // as dropped. Answers true: the drop is handled.
    bool addDroppedInBackground(const QString& path, const QString& dropped);

private:
    // The scan of a folder in the background, with its wait shown and Clear List heeded.
    void scanInBackground(const QString& folder, const QString& pattern);

    FileListView& m_view;
    UserPort& m_user;
    BusyState& m_busy;
    std::function<void(const QString&)> m_showWait;
    int m_scans = 0; // background scans in progress, one inside the other
    bool m_scanStop = false;
};

} // namespace quenlow
