#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

namespace quenlow::test {

// Makes empty files (and the folders they need) below `root`, by relative path.
inline void MakeFiles(const QString& root, const QStringList& paths) {
    for (const QString& relative : paths) {
        const QString path = root + QLatin1Char('/') + relative;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    }
}

} // namespace quenlow::test
