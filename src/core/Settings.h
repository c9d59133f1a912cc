#pragma once

#include <QString>

namespace quenlow {

// The per-user settings store: text values addressed by application "Zandrel", section "Quenlow"
// and a key. On Linux this is the INI file $XDG_CONFIG_HOME/Zandrel.ini (normally
// ~/.config/Zandrel.ini), group [Quenlow]; on Windows the same three-part address lands in the
// registry under HKEY_CURRENT_USER\Software\Zandrel.
//
// Every read goes to the store and every write reaches the disk before SaveSetting returns, so a
// value written is visible to the next read and survives the program. A store that cannot be read
// or written raises an Error for the calling procedure to report.

// The stored text of `key`, or `defaultValue` when the key is absent.
QString GetSetting(const QString& key, const QString& defaultValue = {});
// True when the store holds an entry for `key`, empty or not.
bool HasSetting(const QString& key);
// Stores `value` under `key` at once, creating or overwriting the entry.
void SaveSetting(const QString& key, const QString& value);
// Deletes the entry of `key` from the store at once; an absent key is no failure. Used only to
// move a secret that older versions kept in the clear out of the settings file.
void RemoveSetting(const QString& key);

// The words flags are written as: "True" and "False".
QString FlagText(bool value);
// Reads a stored flag: True or False in any letter case, or any number (zero is false, every other
// number true). Anything else raises an Error naming the text, for the reading procedure to report.
bool ToFlag(const QString& text);
// Reads a stored count: a whole number, surrounding blanks allowed, brought into lowest..highest
// (a count the window cannot show is taken as the nearest one it can). Anything else raises an
// Error naming the text, as ToFlag does.
int ToCount(const QString& text, int lowest, int highest);

} // namespace quenlow
