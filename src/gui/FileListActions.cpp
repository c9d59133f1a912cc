#include "gui/FileListActions.h"

#include "core/BusyState.h"
#include "core/EventLoopYield.h"
#include "core/FileWait.h"
#include "core/ErrorReport.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "core/UserPort.h"
#include "filelist/FolderScan.h"
#include "gui/FileListView.h"

namespace quenlow {

namespace {

const char* const kAddFilesTitle = "Add File(s) - Hold Ctrl to select multiple files";
const char* const kExtensionPrompt =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, "
    "doc for all doc files, etc.)";
const char* const kFolderPrompt = "Please select folder:";

QStringList AddFilesFilters() {
    return {QStringLiteral("Text Files (*.txt)"), QStringLiteral("CSV Files (*.csv)"),
            QStringLiteral("All Files (*)")};
}

} // namespace

FileListActions::FileListActions(FileListView& view, UserPort& user, BusyState& busy, QObject* parent)
    : QObject(parent), m_view(view), m_user(user), m_busy(busy) {}

void FileListActions::addTextFiles() {
    // The open dialog has no buffer to overflow: any number of files may be chosen at once, so the
    // product's message about too many files never arises here.
    Procedure proc(m_user, Location::Form2_PushButton3_Click);
    QStringList chosen;
    proc.line(100, [&] { chosen = m_user.openFiles(QString::fromUtf8(kAddFilesTitle), AddFilesFilters()); });
    if (proc.condition(102, [&] { return chosen.isEmpty(); }))
        return;
    if (proc.condition(104, [&] { return chosen.size() == 1; })) {
        proc.line(106, [&] { m_view.add(chosen.first()); });
        return;
    }
    // Several files: each is its folder joined to its name, and the join of a root folder that
    // already ends in "/" is mended by NormalizePath.
    for (const QString& path : std::as_const(chosen)) {
        proc.line(108, [&] {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash < 0) {
                m_view.add(path);
                return;
            }
            const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
            m_view.add(NormalizePath(folder + QLatin1Char('/') + path.mid(slash + 1)));
        });
    }
}

void FileListActions::addAllFilesInFolder() {
    Procedure proc(m_user, Location::Form2_PushButton4_Click);
    QString answer;
    proc.line(100, [&] {
        answer = m_user.input(QString::fromUtf8(kExtensionPrompt), ApplicationTitle(),
                              GetSetting(QStringLiteral("Extension"), QStringLiteral("txt")));
    });
    if (proc.condition(102, [&] { return answer.isEmpty(); }))
        return;
    proc.line(104, [&] { SaveSetting(QStringLiteral("Extension"), answer); });
    QString folder;
    proc.line(106, [&] {
        folder = m_user.browseForFolder(QString::fromUtf8(kFolderPrompt),
                                        GetSetting(QStringLiteral("LastFolder")));
    });
    if (proc.condition(108, [&] { return folder.isEmpty(); }))
        return;
    proc.line(110, [&] { SaveSetting(QStringLiteral("LastFolder"), folder); });
    proc.line(112, [&] { m_busy.setBusy(true); });
    // The walk runs beside the window: the list fills as it goes, the window says which folder
    // keeps it waiting, and "Clear List" or closing the window ends it.
    proc.line(114, [&] { scanInBackground(folder, QStringLiteral("*.") + answer); });
    proc.line(116, [&] { m_busy.setBusy(false); });
}

void FileListActions::scanInBackground(const QString& folder, const QString& pattern) {
    // A scan started while another runs (the window stays live) shares its stop: Clear List ends both.
    if (m_scans++ == 0)
        m_scanStop = false;
    const auto show = [this](const QString& text) {
        if (m_showWait)
            m_showWait(text);
    };
    struct Done {
        FileListActions& actions;
        std::function<void(const QString&)> show;
        ~Done() {
            --actions.m_scans;
            show(QString());
        }
    } done{*this, show};
    AddFolderFilesInBackground(
        folder, pattern, m_view, m_user,
        FolderScanWait{[] { YieldToEventLoop(); },
                       [show](const QString& name, int seconds) {
                           show(seconds > 0 ? FolderScanWaitText(name, seconds) : QString());
                       },
                       [this] { return m_scanStop; }});
}

bool FileListActions::addDroppedInBackground(const QString& path, const QString& dropped) {
    // Even asking whether the path is a folder waits on a share that stopped answering.
    bool folder = false;
    try {
        if (m_scans++ == 0)
            m_scanStop = false;
        struct Done {
            FileListActions& actions;
            ~Done() {
                --actions.m_scans;
                if (actions.m_showWait)
                    actions.m_showWait(QString());
            }
        } done{*this};
        folder = RunBesideCaller<bool>(
            [path] { return IsFolder(path); },
            FileWait{[] { YieldToEventLoop(); },
                     [this, path](int seconds) {
                         if (m_showWait)
                             m_showWait(seconds > 0 ? FolderScanWaitText(path, seconds) : QString());
                     },
                     [this] { return m_scanStop; }});
    } catch (const FileWaitStopped&) {
        return true; // the list was cleared meanwhile: the drop goes no further
    }
    if (folder)
        scanInBackground(path == QLatin1String("/") ? QString() : path, QStringLiteral("*.*"));
    else
        m_view.add(dropped);
    return true;
}

void FileListActions::moveUp() {
    Procedure proc(m_user, Location::Form2_PushButton2_Click);
    if (proc.condition(100, [&] { return m_busy.isBusy(); }))
        return;
    if (proc.condition(102, [&] { return m_view.count() == 0; }))
        return;
    int i = 0;
    proc.line(104, [&] { i = m_view.selectedIndex(); });
    if (i == 0)
        return;
    if (proc.condition(106, [&] { return i == 1; })) {
        proc.line(108, [&] { m_view.setFocus(); });
        return;
    }
    proc.line(110, [&] { m_view.add(m_view.text(i), i - 1); });
    proc.line(112, [&] { m_view.remove(i + 1); });
    proc.line(114, [&] { m_view.select(i - 1); });
    proc.line(116, [&] { m_view.ensureVisible(i - 1); });
    proc.line(118, [&] { m_view.setFocus(); });
}

void FileListActions::moveDown() {
    Procedure proc(m_user, Location::Form2_PushButton7_Click);
    if (proc.condition(100, [&] { return m_busy.isBusy(); }))
        return;
    if (proc.condition(102, [&] { return m_view.count() == 0; }))
        return;
    int i = 0;
    proc.line(104, [&] { i = m_view.selectedIndex(); });
    if (i == 0)
        return;
    if (proc.condition(106, [&] { return i >= m_view.count(); })) {
        proc.line(108, [&] { m_view.setFocus(); });
        return;
    }
    proc.line(110, [&] { m_view.add(m_view.text(i), i + 2); });
    proc.line(112, [&] { m_view.remove(i); });
    proc.line(114, [&] { m_view.select(i + 1); });
    proc.line(116, [&] { m_view.ensureVisible(i + 1); });
    proc.line(118, [&] { m_view.setFocus(); });
}

void FileListActions::clearList() {
    // A scan in the background ends with the list it was filling.
    if (m_scans > 0) {
        m_scanStop = true;
        Procedure proc(m_user, Location::Form2_PushButton10_Click);
        proc.line(102, [&] { m_view.clear(); });
        return;
    }
    Procedure proc(m_user, Location::Form2_PushButton10_Click);
    if (proc.condition(100, [&] { return m_busy.isBusy(); }))
        return;
    proc.line(102, [&] { m_view.clear(); });
}

} // namespace quenlow
