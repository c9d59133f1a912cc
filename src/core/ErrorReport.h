#pragma once

#include "core/UserPort.h"

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

namespace quenlow {

// The product's failure: what() is the description the user sees, as UTF-8.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& description) : std::runtime_error(description.toStdString()) {}
    QString description() const { return QString::fromUtf8(what()); }
};

// The description of any failure, as shown to the user.
QString DescriptionOf(const std::exception& e);

// Every procedure that reports its own failures, by its location in the error report.
enum class Location {
    Form1_Form_Load,
    Form1_PushButton5_Click,  // "Test Connection"
    Form1_PushButton4_Click,  // login window "Help"
    Form1_PushButton3_Click,  // "Next >"
    Form2_Form_Load,
    Form2_PushButton1_Click,  // "Start Importing"
    Form2_PushButton5_Click,  // "Switch SQL Server Database"
    Form2_PushButton3_Click,  // "Add Text File(s)"
    Form2_PushButton4_Click,  // "Add All File(s) In Folder"
    AddFolder_GetSubDirectories2016,
    Form2_PushButton2_Click,  // "Move Up"
    Form2_PushButton7_Click,  // "Move Down"
    Form2_PushButton10_Click, // "Clear List"
    Form2_PushButton6_Click,  // main window "Help"
    Form2_PushButton9_Click,  // "Load Sample/Example Files"
};

// The location text of the report, e.g. "in Quenlow2021/08/31.Form2.PushButton2_Click ".
QString LocationName(Location where);

inline constexpr const char* kErrorReportTitle = "Application Error";
inline constexpr const char* kSupportAddress = "support@quenlow.com";

// The report's text: description, CR LF, location, "at line " and the number, two CRs, and the
// request to e-mail a screenshot.
QString ErrorReportText(const QString& description, Location where, int line);

// Shows the error report and returns when the user has closed it.
void ReportError(UserPort& user, Location where, int line, const QString& description);

// Runs the numbered lines of one reporting procedure. A line that fails is reported with its own
// number, and the procedure goes on with the next line: "report, then resume" lives here only.
//
//     Procedure proc(user, Location::Form2_PushButton2_Click);
//     proc.line(100, [&] { ... });
//     if (proc.condition(102, [&] { return list.count() > 0; })) { ... }
class Procedure {
public:
    Procedure(UserPort& user, Location where) : m_user(user), m_where(where) {}

    // Runs the line's statements; true when they all succeeded.
    template <class Body> bool line(int number, Body&& body) {
        m_line = number;
        try {
            std::forward<Body>(body)();
            return true;
        } catch (const std::exception& e) {
            m_lastException = std::current_exception();
            fail(DescriptionOf(e));
        } catch (...) {
            m_lastException = std::current_exception();
            fail(QStringLiteral("Unknown error"));
        }
        return false;
    }

    // The condition of a block. When it cannot be evaluated, the report is shown and the block's
    // body runs all the same, as the product has always done after a failed condition.
    template <class Test> bool condition(int number, Test&& test) {
        bool result = true;
        line(number, [&] { result = std::forward<Test>(test)(); });
        return result;
    }

    int currentLine() const { return m_line; }
    int failures() const { return m_failures; }
    Location location() const { return m_where; }
    // The description of the last failure, for a caller that keeps a record of it.
    const QString& lastFailure() const { return m_lastFailure; }
    // The last failure itself, so the code that decides can tell failures apart by their kind
    // (a database error's SQLSTATE) rather than by their text.
    std::exception_ptr lastException() const { return m_lastException; }

    // Hands every failure from now on to `observer` (its line and description) as well. With
    // `showReports` false no error report is shown: the observer is then where the failures go, as
    // in a run whose errors are collected in its report.
    void observeFailures(std::function<void(int, const QString&)> observer, bool showReports = true) {
        m_observer = std::move(observer);
        m_showReports = showReports || !m_observer;
    }

private:
    void fail(const QString& description);

    UserPort& m_user;
    Location m_where;
    int m_line = 0;
    int m_failures = 0;
    QString m_lastFailure;
    std::exception_ptr m_lastException;
    std::function<void(int, const QString&)> m_observer;
    bool m_showReports = true;
};

} // namespace quenlow
