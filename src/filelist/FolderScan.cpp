#include "filelist/FolderScan.h"

#include "core/ErrorReport.h"
#include "core/EventLoopYield.h"
#include "filelist/FileAttributes.h"
#include "filelist/FileEntries.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quenlow {

namespace {

// A hidden, writable regular file: lock files and other leftovers nobody means to import.
constexpr int kHiddenArchive = kAttributeHidden | kAttributeArchive; // 34
// Folders the walk never enters unless they are the root: hidden system folders such as a
// recycle bin, also behind a link. Linux has no system attribute, so these never occur here; the
// rule is kept so that the walk decides exactly as the product does wherever the layer reports one.
constexpr int kHiddenSystemFolder = kAttributeHidden | kAttributeSystem | kAttributeFolder; // 22
constexpr int kHiddenSystemLink = kHiddenSystemFolder | kAttributeReparsePoint;             // 1046

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A directory entry that is not a folder, as the walk met it: the file phase needs only these.
struct DirEntry {
    QByteArray name;
    unsigned char type = DT_UNKNOWN;
};

// The folders one walk has reached, by device and inode, so that no folder is entered twice; and,
// for a scan, the file entries of each folder listed, so the file phase need not read the folder
// a second time.
struct WalkState {
    std::set<std::pair<dev_t, ino_t>> visited;
    QHash<QString, std::vector<DirEntry>>* files = nullptr;
    // A walk on a thread of its own lets no events in, and ends early when its scan was stopped.
    bool yield = true;
    const std::atomic<bool>* cancelled = nullptr;

    // True the first time a folder is met.
    bool firstVisit(const struct stat& info) { return visited.emplace(info.st_dev, info.st_ino).second; }
    void remember(const QString& folder) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            firstVisit(info);
    }
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// One file of a folder listing, with what the scan needs to know about it.
struct ListedFile {
    QString name;
    bool hiddenArchive = false; // attribute value exactly 34
};

// Decides one directory entry: a file when IsExistingFile would accept it and its name matches,
// with its attribute test already made. `at` is the open folder, or AT_FDCWD for an entry the walk
// kept, which is then looked up by its full path in `folder`.
//
// A scan of many thousand files must not cost a stat per file: a directory entry whose type is
// "regular file" is one, as IsExistingFile would find; only links and entries of unknown type are
// looked up. Only a name beginning with "." can carry the hidden bit, so only such a name can be
// exactly 34, and only its mode (the read-only bit) is read.
std::optional<ListedFile> FileOf(const char* rawName, unsigned char type, const QString& pattern, int at,
                                 const QByteArray& folder) {
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
        return std::nullopt; // folders, pipes, devices, sockets
    QString name = QFile::decodeName(rawName);
    if (!MatchesFilePattern(pattern, name))
        return std::nullopt;
    const bool hidden = rawName[0] == '.';
    bool link = type == DT_LNK;
    bool writable = true;
    if (type != DT_REG || hidden) {
        const QByteArray full = at == AT_FDCWD ? folder + rawName : QByteArray();
        const char* path = at == AT_FDCWD ? full.constData() : rawName;
        struct stat info {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(at, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return std::nullopt; // vanished
            link = S_ISLNK(info.st_mode);
        }
        if ((type != DT_UNKNOWN || link) && ::fstatat(at, path, &info, 0) != 0)
            return std::nullopt; // vanished, or a link to nothing
        if (!S_ISREG(info.st_mode))
            return std::nullopt;
        writable = info.st_mode & S_IWUSR;
    }
    const int attributes = kAttributeArchive | (hidden ? kAttributeHidden : 0) |
                           (writable ? 0 : kAttributeReadOnly) | (link ? kAttributeReparsePoint : 0);
    return ListedFile{std::move(name), attributes == kHiddenArchive};
}

// The files of `folder` (ending in "/") that match `pattern`, in the file system's order, from the
// entries the walk kept when there are any, else from the folder itself.
std::vector<ListedFile> ListFiles(const QString& folder, const QString& pattern,
                                  const std::vector<DirEntry>* kept = nullptr) {
    std::vector<ListedFile> files;
    const QByteArray encoded = QFile::encodeName(folder);
    if (kept) {
        for (const DirEntry& entry : *kept) {
            if (auto file = FileOf(entry.name.constData(), entry.type, pattern, AT_FDCWD, encoded))
                files.push_back(std::move(*file));
        }
        return files;
    }
    DirHandle dir(::opendir(encoded.constData()));
    if (!dir)
        return files;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (auto file = FileOf(entry->d_name, entry->d_type, pattern, fd, encoded))
            files.push_back(std::move(*file));
    }
    return files;
}

bool WalkEnters(const QString& folder) {
    if (IsRootFolder(folder))
        return true;
    const int attributes = FileAttributes(folder);
    return attributes != kHiddenSystemFolder && attributes != kHiddenSystemLink;
}

// How listing a folder's subfolders ended. A folder the user may not read, or one that vanished
// since it was found, is simply dropped from the walk; anything else is a failure to report.
enum class Listing { Complete, Unreachable };

Listing ListSubfolders(const QString& folder, QStringList& found, WalkState& state) {
    const auto fail = [&](int error) {
        if (error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR)
            return Listing::Unreachable;
        throw Error(QStringLiteral("Cannot list the folder \"%1\": %2.")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
    };
    DirHandle dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return fail(errno);
    const int fd = ::dirfd(dir.get());
    std::vector<DirEntry> keptFiles;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return fail(errno);
            if (state.files)
                state.files->insert(folder, std::move(keptFiles));
            return Listing::Complete;
        }
        if (state.yield)
            YieldToEventLoop();
        else if (state.cancelled && state.cancelled->load(std::memory_order_relaxed))
            return Listing::Complete; // nothing of this walk is used any more
        const unsigned char type = entry->d_type;
        if (type == DT_REG) {
            keptFiles.push_back({QByteArray(entry->d_name), type});
            continue;
        }
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        if (IsDotOrDotDot(entry->d_name) || std::strlen(entry->d_name) > NAME_MAX)
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
            // A file behind a link or of unknown type, a dangling link, or a folder we may not
            // look into: the file phase decides.
            if (type != DT_DIR)
                keptFiles.push_back({QByteArray(entry->d_name), type});
            continue;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (HasUnsafeChars(name) || name.contains(QLatin1Char('?')))
            continue;
        if (!state.firstVisit(info))
            continue; // reached before, through a link: a loop or a second way in
        found.append(folder + name + QLatin1Char('/'));
    }
}

// The walk. Its report lines: 100 start of the level, 102 the folder test, 104 the yield, 106 the
// attribute test, 108 the subfolder listing, 110 the next level, 112 accepting the found folders.
void Walk(QStringList& folders, bool recurse, UserPort& user, WalkState& state) {
    Procedure proc(user, Location::AddFolder_GetSubDirectories2016);
    QStringList found;
    proc.line(100, [&] { found.clear(); });
    for (qsizetype i = 0; i < folders.size();) {
        const QString folder = folders.at(i);
        bool removed = false;
        bool go = false;
        proc.line(102, [&] { go = IsFolder(folder) && QFile::encodeName(folder).size() < PATH_MAX; });
        if (go) {
            proc.line(104, [&] { YieldToEventLoop(); });
            proc.line(106, [&] { go = WalkEnters(folder); });
        }
        if (go) {
            proc.line(108, [&] {
                if (ListSubfolders(folder, found, state) == Listing::Unreachable) {
                    folders.removeAt(i);
                    removed = true;
                }
            });
        }
        if (!removed)
            ++i;
    }
    if (recurse && !found.isEmpty())
        proc.line(110, [&] { Walk(found, true, user, state); });
    for (const QString& folder : std::as_const(found)) {
        proc.line(112, [&] {
            if (IsFolder(folder)) {
                YieldToEventLoop();
                if (WalkEnters(folder))
                    folders.append(folder);
            }
        });
    }
}

// One "//" becomes "/", scanning once from left to right.
QString CollapseDoubledSeparators(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text[i]);
        if (text[i] == QLatin1Char('/') && i + 1 < text.size() && text[i + 1] == QLatin1Char('/'))
            ++i;
    }
    return result;
}

bool SameLetter(QChar a, QChar b) {
    if (a == b)
        return true;
    if (a.unicode() < 128 && b.unicode() < 128) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        return lower(a.unicode()) == lower(b.unicode());
    }
    return a.toCaseFolded() == b.toCaseFolded();
}

bool MatchesFrom(QStringView pattern, QStringView name) {
    // Greedy match with one backtrack point: the position after the last "*".
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || SameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

void AddFolderFiles(const QString& folder, const QString& pattern, FileEntries& list, UserPort& user) {
    QStringList folders{folder + QLatin1Char('/')};
    // GetSubDirectories2016, keeping the file entries of every folder it lists.
    QHash<QString, std::vector<DirEntry>> kept;
    WalkState state;
    state.files = &kept;
    state.remember(folders.first());
    Walk(folders, true, user, state);
    for (const QString& entry : std::as_const(folders)) {
        // Lets the list grow visibly while a long scan adds its files.
        YieldToEventLoop();
        const QString dir = entry.chopped(1);
        // The listing has already made the existence and attribute tests of each file, moments
        // before; a file that vanishes in between is met, and reported, by the import.
        QStringList paths;
        const auto found = kept.constFind(entry);
        const std::vector<ListedFile> files =
            ListFiles(entry, pattern, found != kept.cend() ? &*found : nullptr);
        for (const ListedFile& file : files) {
            if (file.name.startsWith(QLatin1Char('~')) || file.hiddenArchive)
                continue;
            paths.append(NormalizePath(dir + QLatin1Char('/') + file.name));
        }
        // Nothing runs between the files of one folder, so the list may as well take them at once.
        list.addAll(paths);
    }
}

void GetSubDirectories2016(QStringList& folders, bool recurse, UserPort& user) {
    WalkState state;
    for (const QString& folder : std::as_const(folders))
        state.remember(folder);
    Walk(folders, recurse, user, state);
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern) {
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QStringList names;
    for (const ListedFile& file : ListFiles(path, pattern))
        names.append(file.name);
    return names;
}

bool MatchesFilePattern(const QString& pattern, const QString& name) {
    if (MatchesFrom(pattern, name))
        return true;
    return pattern.endsWith(QLatin1String(".*")) && MatchesFrom(QStringView(pattern).chopped(2), name);
}

bool IsExistingFile(const QString& path) {
    // Whether a file can be opened without asking for any access is, on Linux, exactly whether its
    // name resolves (search permission on every folder of the path): what stat tells, without
    // opening anything. Only regular files count, so a pipe or a device never reaches the import.
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const QString& path) {
    const int attributes = FileAttributes(path);
    return attributes >= 0 && (attributes & kAttributeFolder);
}

bool IsRootFolder(const QString& path) {
    return NormalizePath(path) == QLatin1String("/");
}

bool HasUnsafeChars(const QString& name) {
    // Windows-1252 stores 32..126 and 160..255 as the same codes as Unicode; its other printable
    // characters (the euro sign, curly quotes, dashes, ...) take codes 128..159, and everything
    // else cannot be represented at all. So a character is safe exactly when it is printable
    // ASCII other than "?", or in U+00A0..U+00FF.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 32 && u <= 126 && u != u'?') || (u >= 0xA0 && u <= 0xFF);
        if (!safe)
            return true;
    }
    return false;
}

QString NormalizePath(const QString& path) {
    if (!path.contains(QLatin1String("//")))
        return path;
    if (!path.startsWith(QLatin1Char('/')))
        return CollapseDoubledSeparators(path);
    qsizetype k = 0;
    while (k < path.size() && path.at(k) == QLatin1Char('/'))
        ++k;
    return QLatin1Char('/') + CollapseDoubledSeparators(QStringView(path).mid(k));
}

namespace {

std::mutex g_hookLock;
std::function<void(const QString&)> g_listingHook;

// What the walk's thread and the window share. The walk's thread holds it too, so it may outlive
// a scan that was stopped.
struct ScanShared {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<QStringList> batches; // each listed folder's paths, in the walk's order
    QStringList failures;            // descriptions, to be reported by the window
    QString listing;                 // the folder being listed, if any
    QElapsedTimer listingClock;      // since that listing began
    bool finished = false;
    std::atomic<bool> cancelled{false};
};

void Publish(ScanShared& shared, const std::function<void(std::unique_lock<std::mutex>&)>& change) {
    std::unique_lock guard(shared.lock);
    change(guard);
    shared.changed.notify_all();
}

// The files of one accepted folder, as AddFolderFiles adds them.
QStringList PathsOf(const QString& entry, const QString& pattern, const QHash<QString, std::vector<DirEntry>>& kept) {
    const QString dir = entry.chopped(1);
    QStringList paths;
    const auto found = kept.constFind(entry);
    const std::vector<ListedFile> files = ListFiles(entry, pattern, found != kept.cend() ? &*found : nullptr);
    for (const ListedFile& file : files) {
        if (file.name.startsWith(QLatin1Char('~')) || file.hiddenArchive)
            continue;
        paths.append(NormalizePath(dir + QLatin1Char('/') + file.name));
    }
    return paths;
}

// The walk of GetSubDirectories2016 one level at a time, which gives its level order: a level's
// folders are listed (those that cannot be reached leave the list), the ones that keep their
// place have their files handed over, and the folders found below them make the next level. The
// starting folder keeps its place whatever its attributes; a deeper folder only when it is still
// a folder the walk enters.
void WalkInBackground(const std::shared_ptr<ScanShared>& shared, const QString& folder, const QString& pattern) {
    std::function<void(const QString&)> hook;
    {
        const std::lock_guard guard(g_hookLock);
        hook = g_listingHook;
    }
    QHash<QString, std::vector<DirEntry>> kept;
    WalkState state;
    state.files = &kept;
    state.yield = false;
    state.cancelled = &shared->cancelled;
    QStringList level{folder + QLatin1Char('/')};
    state.remember(level.first());
    const auto cancelled = [&] { return shared->cancelled.load(std::memory_order_relaxed); };
    for (bool top = true; !level.isEmpty() && !cancelled(); top = false) {
        QStringList found;
        QStringList keep;
        for (const QString& entry : std::as_const(level)) {
            if (cancelled())
                break;
            const bool go = IsFolder(entry) && QFile::encodeName(entry).size() < PATH_MAX && WalkEnters(entry);
            bool removed = false;
            if (go) {
                Publish(*shared, [&](auto&) {
                    shared->listing = entry;
                    shared->listingClock.start();
                });
                if (hook)
                    hook(entry);
                try {
                    removed = ListSubfolders(entry, found, state) == Listing::Unreachable;
                } catch (const std::exception& e) {
                    const QString description = DescriptionOf(e);
                    Publish(*shared, [&](auto&) { shared->failures.append(description); });
                }
                Publish(*shared, [&](auto&) { shared->listing.clear(); });
            }
            if (!removed && (top || (IsFolder(entry) && WalkEnters(entry))))
                keep.append(entry);
        }
        for (const QString& entry : std::as_const(keep)) {
            if (cancelled())
                break;
            QStringList paths = PathsOf(entry, pattern, kept);
            kept.remove(entry);
            if (!paths.isEmpty())
                Publish(*shared, [&](auto&) { shared->batches.push_back(std::move(paths)); });
        }
        level = std::move(found);
    }
    Publish(*shared, [&](auto&) { shared->finished = true; });
}

} // namespace

QString FolderScanWaitText(const QString& folder, int seconds) {
    return seconds == 1 ? QStringLiteral("Scanning %1: 1 second so far.").arg(folder)
                        : QStringLiteral("Scanning %1: %2 seconds so far.").arg(folder).arg(seconds);
}

void SetFolderListingHook(std::function<void(const QString& folder)> hook) {
    const std::lock_guard guard(g_hookLock);
    g_listingHook = std::move(hook);
}

void AddFolderFilesInBackground(const QString& folder, const QString& pattern, FileEntries& list,
                                UserPort& user, const FolderScanWait& wait) {
    auto shared = std::make_shared<ScanShared>();
    std::thread([shared, folder, pattern] { WalkInBackground(shared, folder, pattern); }).detach();
    QString told;
    int toldSeconds = 0;
    const auto tell = [&](const QString& name, int seconds) {
        if (name == told && seconds == toldSeconds)
            return;
        told = name;
        toldSeconds = seconds;
        if (wait.waited)
            wait.waited(name, seconds);
    };
    for (;;) {
        std::deque<QStringList> batches;
        QStringList failures;
        bool finished = false;
        QString listing;
        int seconds = 0;
        {
            std::unique_lock guard(shared->lock);
            shared->changed.wait_for(guard, std::chrono::milliseconds(10), [&] {
                return !shared->batches.empty() || !shared->failures.isEmpty() || shared->finished;
            });
            batches.swap(shared->batches);
            failures.swap(shared->failures);
            finished = shared->finished;
            if (!shared->listing.isEmpty()) {
                listing = shared->listing;
                seconds = int(shared->listingClock.elapsed() / 1000);
            }
        }
        for (const QStringList& paths : batches)
            list.addAll(paths);
        for (const QString& description : std::as_const(failures)) {
            Procedure proc(user, Location::AddFolder_GetSubDirectories2016);
            proc.line(108, [&] { throw Error(description); });
        }
        if (finished)
            break;
        if (seconds >= 1)
            tell(listing.chopped(1), seconds);
        else
            tell(QString(), 0);
        if (wait.turn)
            wait.turn();
        if (wait.stopped && wait.stopped()) {
            shared->cancelled.store(true);
            break;
        }
    }
    tell(QString(), 0);
}

} // namespace quenlow
