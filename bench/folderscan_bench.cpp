// The folder scan on a generated tree of 100,000 files in 1,000 folders, side by side with
// `find <tree> -type f` listing the same files in the same run. The scan should take at most three
// times as long as find.
//
//     build-*/bin/folderscan_bench [rounds] [tree folder]
//
// Without a tree folder the tree is generated in a temporary folder and removed afterwards; a tree
// folder given is generated when it does not exist yet and kept, for repeated runs.
// Each figure is the median of several rounds on a warm file-system cache. The scan is timed twice:
// into a plain list, and into the main window's file list shown on the (offscreen) screen, which
// repaints while the scan yields; and with the walk in the background, into the shown list.
#include "core/UserPort.h"
#include "filelist/FileEntries.h"
#include "filelist/FolderScan.h"
#include "gui/FileListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace quenlow;

namespace {

constexpr int kGroups = 10;
constexpr int kFoldersPerGroup = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kFiles = kGroups * kFoldersPerGroup * kFilesPerFolder;

class PlainList : public FileEntries {
public:
    int count() const override { return static_cast<int>(m_items.size()); }
    QString text(int index) const override { return m_items.at(index - 1); }
    void add(const QString& path, int position) override {
        if (position == 0)
            m_items.append(path);
        else
            m_items.insert(position - 1, path);
    }
    bool contains(const QString& path) const override { return m_items.contains(path); }
    void clear() { m_items.clear(); }

private:
    QStringList m_items;
};

class QuietUser : public UserPort {
public:
    MessageAnswer message(const QString& text, const QString&, MessageIcon, MessageButtons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return MessageAnswer::Ok;
    }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QStringList&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openWithDesktop(const QString&) override { return false; }
};

bool MakeTree(const QString& root) {
    for (int g = 0; g < kGroups; ++g) {
        for (int f = 0; f < kFoldersPerGroup; ++f) {
            const QString folder = QStringLiteral("%1/group%2/folder%3").arg(root).arg(g).arg(f);
            if (!QDir().mkpath(folder))
                return false;
            for (int i = 0; i < kFilesPerFolder; ++i) {
                QFile file(QStringLiteral("%1/data%2.txt").arg(folder).arg(i));
                if (!file.open(QIODevice::WriteOnly))
                    return false;
            }
        }
    }
    return true;
}

// Milliseconds of the median round; `run` answers how many files it found.
double Median(int rounds, const std::function<int()>& run, int& found) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        found = run();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quenlow-folderscan-bench-XXXXXX"));
    const QString root = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath()
                                  : dir.path() + QStringLiteral("/tree");
    const bool generate = !QFileInfo::exists(root);
    if (generate)
        std::printf("Generating %d files in %d folders under %s ...\n", kFiles, kGroups * kFoldersPerGroup,
                    qPrintable(root));
    if (generate && !MakeTree(root)) {
        std::fprintf(stderr, "Could not generate the tree\n");
        return 1;
    }

    const auto find = [&] {
        QProcess process;
        process.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
        process.waitForFinished(-1);
        return static_cast<int>(process.readAllStandardOutput().count('\n'));
    };
    QuietUser user;
    PlainList plain;
    const auto scanPlain = [&] {
        plain.clear();
        AddFolderFiles(root, QStringLiteral("*.*"), plain, user);
        return plain.count();
    };
    FileListView view;
    view.setUserPort(&user);
    view.addFileColumn();
    view.resize(600, 400);
    view.show();
    const auto scanView = [&] {
        view.clear();
        app.processEvents();
        AddFolderFiles(root, QStringLiteral("*.*"), view, user);
        return view.count();
    };

    // The walk on a thread of its own, the list filled as it goes while the window's events turn.
    const auto scanBackground = [&] {
        view.clear();
        app.processEvents();
        AddFolderFilesInBackground(root, QStringLiteral("*.*"), view, user,
                                   FolderScanWait{[&] { app.processEvents(); }, {}, {}});
        return view.count();
    };

    int found = 0;
    find(); // warm the cache
    const double findMs = Median(rounds, find, found);
    std::printf("find -type f:                    %8.1f ms  (%d files)\n", findMs, found);
    const double plainMs = Median(rounds, scanPlain, found);
    std::printf("AddFolderFiles, plain list:      %8.1f ms  (%d files)  %.2f x find\n", plainMs, found,
                plainMs / findMs);
    const double viewMs = Median(rounds, scanView, found);
    std::printf("AddFolderFiles, shown file list: %8.1f ms  (%d files)  %.2f x find\n", viewMs, found,
                viewMs / findMs);
    int foundBackground = 0;
    const double backgroundMs = Median(rounds, scanBackground, foundBackground);
    std::printf("In the background, shown list:   %8.1f ms  (%d files)  %.2f x find\n", backgroundMs,
                foundBackground, backgroundMs / findMs);
    const bool met = found == kFiles && viewMs <= 3 * findMs && foundBackground == kFiles &&
                     backgroundMs <= 3 * findMs;
    std::printf("Target (shown list <= 3 x find): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 2;
}
