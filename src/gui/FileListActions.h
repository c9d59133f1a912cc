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
    // Files in the background: whether the folder scan runs on a thread of its own (asked at each
    // click), and where it tells the folder it waits for (an empty text when it waits no more).
    struct Background {
        std::function<bool()> on;
        std::function<void(const QString& text)> showWait;
    };
    void setBackground(Background background) { m_background = std::move(background); }
    // True while a folder scan in the background is adding files.
    bool scanning() const { return m_scans > 0; }
    // A dropped path, when files are handled in the background: a folder is scanned for every
    // file, anything else added as dropped, and true is answered. False when they are not.
    bool addDroppedInBackground(const QString& path, const QString& dropped);

private:
    // The scan of a folder in the background, with its wait shown and Clear List heeded.
    void scanInBackground(const QString& folder, const QString& pattern);

    FileListView& m_view;
    UserPort& m_user;
    BusyState& m_busy;
    Background m_background;
    int m_scans = 0; // background scans in progress, one inside the other
    bool m_scanStop = false;
};

} // namespace quenlow
