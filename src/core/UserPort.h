#pragma once

#include <QString>
#include <QStringList>

namespace quenlow {

enum class Location; // the procedures that report their own failures (ErrorReport.h)

enum class MessageIcon { None, Exclamation };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// Everything the product asks of the person at the screen. The flows talk only to this port, so
// no flow can open a dialog behind its back: the windows hand in the Qt implementation
// (QtUserPort), the tests a scripted one that records what was shown and answers.
class UserPort {
public:
    virtual ~UserPort() = default;

    // A message box. The caption is `title`; the flows pass the application title unless the box
    // has a title of its own (the error report's "Application Error").
    virtual MessageAnswer message(const QString& text, const QString& title, MessageIcon icon = MessageIcon::None,
                                  MessageButtons buttons = MessageButtons::Ok) = 0;

    // An input box with OK and Cancel. OK gives the text typed, Cancel gives empty text.
    virtual QString input(const QString& prompt, const QString& title, const QString& defaultText = {}) = 0;

    // The multi-selection open dialog: the chosen files as full paths, none when cancelled.
    // `filters` are in Qt's form ("Text Files (*.txt)"), in the order the dialog offers them.
    virtual QStringList openFiles(const QString& title, const QStringList& filters) = 0;

    // The folder picker: the chosen folder's full path, or empty text when cancelled.
    virtual QString browseForFolder(const QString& prompt, const QString& initialFolder) = 0;

    // The save dialog: the path chosen, or empty text when cancelled; `selectedFilter`, when given,
    // receives the filter the user left selected. A port without one saves nothing.
    virtual QString saveFile(const QString& /*title*/, const QStringList& /*filters*/,
                             const QString& /*suggestedPath*/, QString* /*selectedFilter*/ = nullptr) {
        return {};
    }

    // The error report of a failed step: its description, the procedure and the line. The default
    // shows the report's text in a message box titled "Application Error"; a front end without
    // boxes takes the description as it is.
    virtual void errorReport(Location where, int line, const QString& description);

    // Opens a file or folder with the desktop's default application. The answer is not examined
    // by the callers; it is there for the tests.
    virtual bool openWithDesktop(const QString& path) = 0;
};

} // namespace quenlow
