#pragma once

#include "db/ConnectionSettings.h"
#include "gui/TableListBox.h"
#include "gui/WindowLook.h"
#include "import/ImportOptions.h"
#include "import/RunReport.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QProgressBar;
class QSpinBox;
class QTimer;
class QLabel;
class QPushButton;
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Form2;
}

namespace quenlow {

class Database;
class FilePreviewPanel;
class FileListActions;
class FileListView;
class ImportOptionsControls;
struct ImportProgress;
class ImportRun;
class RunReportCollector;
class RunReportWindow;
struct RunResume;
class UserPort;

// The main import window: the file list, the import options and the buttons that start every
// operation. It is created and loaded on its first showing and then only hidden and shown again,
// so its file list, options and busy state survive a visit to the login window.
class Form2 : public QWidget {
    Q_OBJECT
public:
    struct Links {
        // The login window's values at the moment a connection is made.
        std::function<ConnectionSettings()> connection;
        // "Switch SQL Server Database": brings the login window back.
        std::function<void()> showLogin;
    };

    Form2(Database& database, UserPort& user, Links links, QWidget* parent = nullptr);
    ~Form2() override;

    // Form_Load: runs once, on the first showing; later calls do nothing.
    void load();
    bool isLoaded() const { return m_loaded; }
    // Show: loads the window on its first showing, then makes it visible.
    void showWindow();

    BusyState& busy() { return m_busy; }
    TableList& tableList() { return *m_tables; }
    FileListView& fileList();
    HoverRules& hoverRules() { return *m_hover; }
    ImportOptions importOptions() const;
    bool importRunning() const { return m_importRunning; }
    // The line under the file list that tells what a folder scan waits for.
    QLabel* scanStatus() const { return m_scanStatus; }
    // The report of the last import or check of this session, if there was one.
    const std::optional<RunReport>& lastRunReport() const { return m_lastReport; }
    // The "Run report" window, once it has been shown.
    RunReportWindow* runReportWindow() const { return m_reportWindow; }
    // The preview of the selected file under the file list.
    FilePreviewPanel& preview() { return *m_preview; }

    // Button handlers, by the product's names.
    void PushButton1_Click();  // "Start Importing"
    void PushButton5_Click();  // "Switch SQL Server Database"
    // Made before the import options are tied to the window, which store and restore it.
    QCheckBox* makeLedgerBox();
    // "Load up to N files at a time": the box of the number with the words either side of it.
    QSpinBox* makeFilesAtOnceBox();
    void PushButton6_Click();  // "Help"
    void PushButton9_Click();  // "Load Sample/Example Files"
    void PushButton8_Click();  // "Check Files"
    void PushButton11_Click(); // "Last Run Report"
    void StopButton_Click();   // "Stop Importing"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // "Start Importing" and "Check Files": the same run, the second sending nothing.
    void runFiles(bool checkOnly, const RunResume* resume = nullptr);
    // "Resume" in the run report: finishes the interrupted run the report records.
    void resumeRun(const RunReport& report);
    void showProgress(const ImportProgress& progress);
    void showRunReport(const RunReport& report);
    // At the first showing: tells of a run the program ended under, and opens its report.
    void tellUnfinishedRun();

    std::unique_ptr<Ui::Form2> m_ui;
    Database& m_database;
    UserPort& m_user;
    Links m_links;
    WindowBusyState m_busy;
    std::unique_ptr<TableListBox> m_tables;
    HoverRules* m_hover = nullptr;
    ImportOptionsControls* m_options = nullptr;
    FileListActions* m_actions = nullptr;
    bool m_loaded = false;
    ImportRun* m_run = nullptr; // the run in progress, if any
    bool m_importRunning = false;
    bool m_checking = false;
    std::optional<RunReport> m_lastReport;
    RunReportWindow* m_reportWindow = nullptr;

    // The preview under the file list and the bar beside the progress line.
    void setUpPreview();
    // Asks the preview for the selected file under the options as they stand now.
    void refreshPreview();
    // "Use It": selects the separator the preview suggests, as a click on its option would.
    void useSeparator(const QString& separator);
    FilePreviewPanel* m_preview = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTimer* m_previewTimer = nullptr;
    // The line under the file list that tells what a folder scan waits for.
    QLabel* m_scanStatus = nullptr;
    QPushButton* m_stopButton = nullptr;       // "Stop Importing", enabled while a run goes on
    QCheckBox* m_ledgerBox = nullptr;          // "Keep a load ledger in the database"
    QSpinBox* m_filesAtOnce = nullptr;         // the N of "Load up to N files at a time"
    QLabel* m_filesAtOnceBefore = nullptr;     // "Load up to", its buddy the box
    QLabel* m_filesAtOnceAfter = nullptr;      // "files at a time"
    RunReportCollector* m_runReport = nullptr; // the report of the run in progress
    bool m_closing = false;                    // the window was closed during a run: the program ends with it

    // Appending, the preview is cut to the chosen table's width. The width is read beside the
    // window, through the database port as every other call of the window, once per table and
    // connection; the preview shows the first line's width until it is known.
    void countTableColumns();
    QTimer* m_widthTimer = nullptr;
    QHash<QString, int> m_tableWidths;
    std::optional<ConnectionSettings> m_widthsFrom; // the connection the widths were read on
    QString m_widthFailedTable;                     // the table whose width could not be read
    QString m_widthFailure;                         // and why, for the line under the preview
    QString m_countingTable;                        // the table being counted now, if any
};

} // namespace quenlow
