#pragma once

#include "import/RunReport.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace quenlow {

class UserPort;

// "Run report": what the last import or check did, one row per file with its counts (files with
// problems first), and for the file selected the lines behind each count. It can save a copy of
// the report as JSON or CSV and open the folder that holds the reports and the rejected rows.
class RunReportWindow : public QWidget {
    Q_OBJECT
public:
    explicit RunReportWindow(UserPort& user, QWidget* parent = nullptr);

    // Shows the report, replacing the one shown before, and brings the window up.
    void showReport(const RunReport& report);
    const RunReport& report() const { return m_report; }
    // The file behind a row of the table, as the rows are ordered now.
    int fileAtRow(int row) const { return m_order.value(row, -1); }

    // "Save Copy...": asks where, and writes JSON or CSV by the filter chosen or the name's ending.
    void saveCopy();
    // "Open Reports Folder".
    void openFolder();

    // What "Resume" does with the report shown; without it, or for a report whose run reached its
    // end, the button is hidden.
    void setResume(std::function<void(const RunReport&)> resume);
    // "Resume": finishes the interrupted run the report shows.
    void resume();

private:
    void fill();
    void showFile(int row);
    QString summaryText() const;

    UserPort& m_user;
    RunReport m_report;
    QList<int> m_order; // table row -> index into m_report.files
    QLabel* m_summary;
    QTableWidget* m_files;
    QPlainTextEdit* m_details;
    QPushButton* m_save;
    QPushButton* m_folder;
    QPushButton* m_close;
    QPushButton* m_resume = nullptr;
    std::function<void(const RunReport&)> m_resumeRun;
};

// The lines behind each count of one file, as the window shows them. Long lists are cut short:
// the whole of them is in the report's JSON.
QString FileReportDetails(const FileReport& file, bool checkOnly);

} // namespace quenlow
