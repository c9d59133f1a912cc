#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace quenlow {

class FileEntries;
class UserPort;

// The folder scan behind "Add All File(s) In Folder" and behind folders dropped on the file list.
//
// Paths use "/" as the separator. The walk's folder list holds folders with a final "/"; entries
// added to the list are normalised (no doubled separators).

// Appends to `list` every file below `folder` (given without a final "/") whose name matches
// `pattern` ("*.txt", "*.*"): first the folder's own files, then those of each folder one level
// down, and so on (the order of GetSubDirectories2016). Names beginning with "~" and hidden,
// writable files (attribute value exactly 34) are left out. Failures of the walk are reported to
// `user`; a folder that cannot be listed simply contributes nothing.
void AddFolderFiles(const QString& folder, const QString& pattern, FileEntries& list, UserPort& user);

// Appends to `folders` (each ending in "/") every folder below them, breadth-first: all folders one
// level down (grouped by parent, in the parents' order), then two levels down, and so on. A folder
// of the list that cannot be listed (permission denied, vanished) is removed from it.
//
// Symbolic links to folders are followed, but a folder reached a second time (same device and
// inode as one already in this walk) is skipped, so a link that points back up the tree neither
// loops nor lists the same files twice.
void GetSubDirectories2016(QStringList& folders, bool recurse, UserPort& user);

// The names (not paths) of the regular files in `folder` that match `pattern`, hidden ones
// included, folders excluded, in the order the file system lists them. Nothing when the folder
// cannot be listed.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// The file-name wildcards of the scan: "*" stands for any run of characters (also none), "?" for
// exactly one; every other character stands for itself, letter case ignored, as the file names of
// the product's own platform compare. A pattern ending in ".*" also matches names without any
// extension, so "*.*" matches every name.
bool MatchesFilePattern(const QString& pattern, const QString& name);

// True when the path names an existing regular file (a link to one included). Folders, devices,
// pipes, missing paths and paths that cannot be examined give false. Never reports.
bool IsExistingFile(const QString& path);

// True when the path names an existing folder (a link to one included). Never reports.
bool IsFolder(const QString& path);

// True for the root folder "/" (however many separators spell it).
bool IsRootFolder(const QString& path);

// True when a folder name holds a character that the product's single-byte code page
// (Windows-1252) would store as a code below 32, from 127 to 159, or as "?"; a character the code
// page cannot represent becomes "?" and so counts as unsafe too. Such folders are skipped by the
// walk, with everything below them.
bool HasUnsafeChars(const QString& name);

// Collapses the doubled separators that arise when a folder that already ends in "/" is joined to
// a name with another "/": every "//" becomes "/", scanning once from left to right without
// overlap ("a///b" gives "a//b"). A path that begins with "/" is an ordinary absolute path and
// keeps exactly one leading "/", whatever the run of separators it begins with.
QString NormalizePath(const QString& path);

// How the window waits for a folder scan that runs on a thread of its own.
struct FolderScanWait {
    // Every few milliseconds while the walk goes on: the window's event loop. Empty: nothing.
    std::function<void()> turn;
    // A folder whose listing has taken a second or more, and the whole seconds so far, once a
    // second; an empty folder and 0 once that listing is over. Empty: nothing is told.
    std::function<void(const QString& folder, int seconds)> waited;
    // Asked every few milliseconds; true ends the scan: nothing more is added, and the walk is
    // left to end on its own once the listing it is in returns. Empty: never.
    std::function<bool()> stopped;
};

// AddFolderFiles with the walk (listing folders, reading attributes) on a thread of its own: a
// folder on a share that stops answering holds up that thread, never the window. The files reach
// `list` in the same order, each folder's files as soon as the walk knows that folder keeps its
// place, so the list fills as the walk goes; failures are reported to `user` from the calling
// thread. Returns when the walk has ended or the wait was stopped.
void AddFolderFilesInBackground(const QString& folder, const QString& pattern, FileEntries& list,
                                UserPort& user, const FolderScanWait& wait);

// "Scanning FOLDER: N seconds so far."
QString FolderScanWaitText(const QString& folder, int seconds);

// For tests: called on the walk's thread of a background scan before each folder is listed, with
// the folder (ending in "/"), so a test can hold a listing up as a share that stopped answering
// would. Empty by default.
void SetFolderListingHook(std::function<void(const QString& folder)> hook);

} // namespace quenlow
