#pragma once

#include <QString>

namespace quenlow {

class FileEntries;
class UserPort;

// The key of the "Snapshot" entry's scrambling.
inline constexpr const char* kSampleListKey = "tamborel";

// Restores the "|"-joined sample paths from the "Snapshot" entry's text.
QString UnscrambleSampleList(const QString& text);
// The installation's side: scrambles so that UnscrambleSampleList restores `paths`.
QString ScrambleSampleList(const QString& paths);

// "Load Sample/Example Files" (Form2.PushButton9_Click).
void LoadSampleFiles(UserPort& user, FileEntries& files);
// The main window's "Help" (Form2.PushButton6_Click): what an input text file must look like.
void ShowFormatHelp(UserPort& user);

} // namespace quenlow
