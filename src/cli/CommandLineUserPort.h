#pragma once

#include "core/UserPort.h"

#include <QStringList>
#include <functional>

namespace quenlow {

// The user port of the command line, where nobody answers: every box is handed to `show` and
// answered at once (OK, or No to a question, the choice that starts nothing); no dialog opens.
// The column prompts of a new table are answered from the names given on the command line, the
// first prompt of a file with the first name, as if typed; a prompt beyond the names gets no
// name, which leaves the file alone, as Cancel does in the window.
class CommandLineUserPort : public UserPort {
public:
    using Show = std::function<void(const QString& text, const QString& title, MessageIcon icon)>;

    // An error report's description alone; without it the report is shown as a box is.
    using ShowError = std::function<void(const QString& description)>;

    CommandLineUserPort(Show show, QStringList columnNames, ShowError showError = {});

    // A new file: its prompts start again from the first name.
    void restartAnswers() { m_next = 0; }

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon,
                          MessageButtons buttons) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultText) override;
    QStringList openFiles(const QString& title, const QStringList& filters) override;
    QString browseForFolder(const QString& prompt, const QString& initialFolder) override;
    QString saveFile(const QString& title, const QStringList& filters, const QString& suggestedPath,
                     QString* selectedFilter) override;
    bool openWithDesktop(const QString& path) override;
    void errorReport(Location where, int line, const QString& description) override;

private:
    Show m_show;
    ShowError m_showError;
    QStringList m_columnNames;
    qsizetype m_next = 0;
};

} // namespace quenlow
