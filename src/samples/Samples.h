#pragma once

#include <QString>
#include <QStringList>

namespace quenlow {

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

// "Load Sample/Example Files" (Form2.PushButton9_Click).
void LoadSampleFiles(UserPort& user, FileEntries& files);
// The main window's "Help" (Form2.PushButton6_Click): what an input text file must look like.
void ShowFormatHelp(UserPort& user);

} // namespace quenlow
