#include "filelist/FileAttributes.h"

#include <QFile>
#include <sys/stat.h>

namespace quenlow {

namespace {

// The path without trailing separators (the root stays "/"): the attributes belong to the entry
// itself, and a trailing "/" would make lstat look through a symbolic link.
QString WithoutTrailingSeparators(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

} // namespace

int FileAttributes(const QString& path) {
    if (path.isEmpty())
        return -1;
    const QString entry = WithoutTrailingSeparators(path);
    const QByteArray encoded = QFile::encodeName(entry);
    struct stat link {};
    if (::lstat(encoded.constData(), &link) != 0)
        return -1;
    int attributes = 0;
    struct stat target = link;
    if (S_ISLNK(link.st_mode)) {
        attributes |= kAttributeReparsePoint;
        if (::stat(encoded.constData(), &target) != 0)
            target = link; // dangling: only what the link itself has
    }
    if (S_ISDIR(target.st_mode))
        attributes |= kAttributeFolder;
    else if (S_ISREG(target.st_mode))
        attributes |= kAttributeArchive;
    const qsizetype slash = entry.lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(entry).mid(slash + 1);
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        attributes |= kAttributeHidden;
    if (!(target.st_mode & S_IWUSR))
        attributes |= kAttributeReadOnly;
    return attributes;
}

} // namespace quenlow
