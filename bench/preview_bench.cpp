// A file's preview on a generated file of the given size: the time to build it and the bytes the
// process read for it, which must stay the head's and not grow with the file.
//
//     build-*/bin/preview_bench [MB=1024] [folder=/var/tmp] [rounds=20]
//
// The file is generated in a temporary folder under the given one and removed afterwards. The
// bytes read come from /proc/self/io ("rchar": every byte handed to the process by read calls,
// from the page cache or the disk).
#include "import/FilePreview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quenlow;

namespace {

qint64 BytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 1024;
    const QString folder = args.size() > 2 ? args[2] : QStringLiteral("/var/tmp");
    const int rounds = args.size() > 3 ? args[3].toInt() : 20;

    QTemporaryDir dir(folder + QStringLiteral("/preview-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.write("OrderNo;Customer;Amount;Note\n");
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "1001;Jane Doe;12,50;gift wrap, no card, deliver to the side door\n";
        while (file.size() < megabytes * 1024 * 1024)
            file.write(block);
    }
    const qint64 size = QFile(path).size();

    ImportOptions options;
    options.separatorChoice = SeparatorChoice::Comma; // the common first mistake: a hint is made too
    std::vector<double> ms;
    qint64 readMax = 0;
    for (int r = 0; r < rounds; ++r) {
        const qint64 before = BytesRead();
        QElapsedTimer clock;
        clock.start();
        const FilePreview preview = BuildFilePreview(path, {options, {}, {}});
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        readMax = std::max(readMax, BytesRead() - before);
        if (!preview.problem.isEmpty() || preview.rows.size() != kPreviewRows || !preview.hint) {
            std::fprintf(stderr, "unexpected preview: %s\n", qPrintable(PreviewSummary(preview)));
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("file %.0f MB: preview best %.2f ms, median %.2f ms over %d rounds; at most %lld bytes "
                "read per preview (head limit %lld)\n",
                double(size) / 1048576.0, ms.front(), ms[ms.size() / 2], rounds, readMax, kPreviewHeadBytes);
    return 0;
}
