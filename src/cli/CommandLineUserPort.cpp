/*
 * Answers a user port's calls when nobody is at the keyboard: boxes go to the show callback and
 * get the answer that starts nothing, column prompts take the given names in turn until
 * restartAnswers starts them over, and file, folder and desktop requests come back empty or false.
 */
#include "cli/CommandLineUserPort.h"

#include "core/ErrorReport.h"

namespace quenlow {

CommandLineUserPort::CommandLineUserPort(Show show, QStringList columnNames, ShowError showError)
    : m_show(std::move(show)), m_showError(std::move(showError)), m_columnNames(std::move(columnNames)) {}

void CommandLineUserPort::errorReport(Location where, int line, const QString& description) {
    // With no ShowError callback given, the base UserPort handles the report.
    if (!m_showError) {
        UserPort::errorReport(where, line, description);
        return;
    }
    m_showError(description);
}

MessageAnswer CommandLineUserPort::message(const QString& text, const QString& title, MessageIcon icon,
                                           MessageButtons buttons) {
    if (m_show)
        m_show(text, title, icon);
    // A YesNo question gets No; any other set of buttons gets Ok.
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

QString CommandLineUserPort::input(const QString&, const QString&, const QString&) {
    // Once the names run out, every further prompt gets an empty string.
    if (m_next >= m_columnNames.size())
        return {};
    return m_columnNames.at(m_next++);
}

QStringList CommandLineUserPort::openFiles(const QString&, const QStringList&) {
    return {};
}

QString CommandLineUserPort::browseForFolder(const QString&, const QString&) {
    return {};
}

QString CommandLineUserPort::saveFile(const QString&, const QStringList&, const QString&, QString*) {
    return {};
}

bool CommandLineUserPort::openWithDesktop(const QString&) {
    return false;
}

} // namespace quenlow
