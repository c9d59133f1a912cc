#pragma once

#include <QString>
#include <QStringList>

namespace quenlow {

struct FileWait;

class FileEntries;
class UserPort;

// The key of the "Snapshot" entry's scrambling.
inline constexpr const char* kSampleListKey = "tamborel";

// Restores the "|"-joined sample paths from the "Snapshot" entry's text.
QString UnscrambleSampleList(const QString& text);
// The installation's side: scrambles so that UnscrambleSampleList restores `paths`. Raises an
// Error for a character the list cannot carry (outside Windows-1252, or NUL).
QString ScrambleSampleList(const QString& paths);

// The "Snapshot" text for the installed sample files: the paths joined by "|" and scrambled.
// Raises an Error naming the path when one cannot be carried: an empty path, a "|" in it (it would
// split into two pieces), or a character outside Windows-1252 (the list holds one byte a character).
QString SampleListText(const QStringList& paths);
// Writes the current user's "Snapshot" entry for `paths` (SampleListText, then SaveSetting).
void WriteSampleList(const QStringList& paths);

// The sample files a folder stands for: the files directly in it, by name, as full paths.
QStringList SampleFilesIn(const QString& folder);
// The program's start for a user who has no "Snapshot" entry yet (a package installs the samples
// for every user at once, and nobody runs the writer for each of them): writes the entry for the
// files in `samplesFolder`, exactly as the installation step does. An existing entry is left as it
// is, whatever it lists, and without the folder nothing is written. A list that cannot be written
// is said on stderr and stays absent, as after an installation step that could not write it; the
// program goes on. True when it wrote the entry.
bool WriteSampleListAtFirstStart(const QString& samplesFolder);

// "Load Sample/Example Files" (Form2.PushButton9_Click).
void LoadSampleFiles(UserPort& user, FileEntries& files);
// The same with the files' existence asked on a thread of its own, waited for as `wait` says: a
// program folder on a share that stopped answering leaves the window live. A stopped wait adds
// nothing and asks nothing.
void LoadSampleFiles(UserPort& user, FileEntries& files, const FileWait& wait);
// The main window's "Help" (Form2.PushButton6_Click): what an input text file must look like.
void ShowFormatHelp(UserPort& user);

} // namespace quenlow
