#pragma once

#include <QString>

namespace quenlow {

// The attribute values the folder scan decides by. They are bit sets, and some rules compare the
// whole value ("exactly 34"), so every bit must come out as the scan expects.
enum FileAttribute : int {
    kAttributeReadOnly = 1,
    kAttributeHidden = 2,
    kAttributeSystem = 4,
    kAttributeFolder = 16,
    kAttributeArchive = 32,
    kAttributeReparsePoint = 1024,
};

// The attribute value of a file or folder, made from its Linux properties:
//
//   folder 16          the path is a directory (a symbolic link to a directory counts as one);
//   archive 32         the path is a regular file (or a link to one);
//   hidden 2           the name (last path component) begins with ".";
//   read-only 1        the owner's write bit is not set in the mode, whoever runs the program
//                      (the mode is what the user sees in a listing, and it does not change
//                      when the program runs as root);
//   reparse point 1024 the path itself is a symbolic link;
//   system 4           never: Linux has no such property.
//
// So a hidden, writable regular file is exactly 34 (hidden + archive), like the hidden lock files
// office programs leave beside an open document, and a hidden read-only one is 35. A dangling link
// has only its link and name bits. Trailing "/" are ignored, so "T/A/" is the folder A itself.
// -1 when the path cannot be examined (missing, no search permission on a parent folder, ...).
int FileAttributes(const QString& path);

} // namespace quenlow
