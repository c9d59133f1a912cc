#include "gui/Form2.h"

#include "core/ErrorReport.h"
#include "core/ProgramFolder.h"
#include "db/DatabaseThread.h"
#include "gui/FileListActions.h"
#include "gui/FileListView.h"
#include "gui/ImportOptionsControls.h"
#include "gui/ProgramEnd.h"
#include "gui/RunReportWindow.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "import/TimeLeft.h"
#include "samples/Samples.h"
#include "ui_Form2.h"

#include <QCloseEvent>

namespace quenlow {

Form2::Form2(Database& database, UserPort& user, Links links, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Form2>()), m_database(database), m_user(user),
      m_links(std::move(links)), m_busy(*this) {
    m_ui->setupUi(this);
    m_tables = std::make_unique<TableListBox>(*m_ui->List1);
    m_options =
        new ImportOptionsControls({m_ui->Option1, m_ui->Option2, m_ui->Option3, m_ui->Option4, m_ui->Option5,
                                   m_ui->Option6, m_ui->Option7, m_ui->Text2, m_ui->Text3, m_ui->Label2,
                                   m_ui->Label5, m_ui->Frame4, m_ui->List1, m_ui->Check2, m_ui->Check3,
                                   m_ui->CheckFastLoad},
                                  this);

    m_hover = new HoverRules(*this, m_busy);
    for (QWidget* button : {m_ui->PushButton1, m_ui->PushButton2, m_ui->PushButton3, m_ui->PushButton4,
                            m_ui->PushButton5, m_ui->PushButton6, m_ui->PushButton7, m_ui->PushButton8,
                            m_ui->PushButton9, m_ui->PushButton10, m_ui->PushButton11})
        m_hover->watchPushButton(button);
    for (QWidget* area : {static_cast<QWidget*>(m_ui->Frame1), static_cast<QWidget*>(m_ui->Frame2),
                          static_cast<QWidget*>(m_ui->Frame3), static_cast<QWidget*>(m_ui->Frame4),
                          static_cast<QWidget*>(m_ui->Label1), static_cast<QWidget*>(m_ui->List1),
                          static_cast<QWidget*>(m_ui->Text3), static_cast<QWidget*>(m_ui->ListView1)})
        m_hover->watchArrowArea(area);

    m_actions = new FileListActions(*m_ui->ListView1, m_user, m_busy, this);
    // Each file-list command may yield to the event loop (the folder walk does), so each runs as
    // window work: closing a window meanwhile still ends the program at once.
    const auto work = [actions = m_actions](void (FileListActions::*command)()) {
        return [actions, command] {
            WindowWork running;
            (actions->*command)();
        };
    };
    connect(m_ui->PushButton3, &QPushButton::clicked, this, work(&FileListActions::addTextFiles));
    connect(m_ui->PushButton4, &QPushButton::clicked, this, work(&FileListActions::addAllFilesInFolder));
    connect(m_ui->PushButton2, &QPushButton::clicked, this, work(&FileListActions::moveUp));
    connect(m_ui->PushButton7, &QPushButton::clicked, this, work(&FileListActions::moveDown));
    connect(m_ui->PushButton10, &QPushButton::clicked, this, work(&FileListActions::clearList));
    connect(m_ui->PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(m_ui->PushButton5, &QPushButton::clicked, this, &Form2::PushButton5_Click);
    connect(m_ui->PushButton6, &QPushButton::clicked, this, &Form2::PushButton6_Click);
    connect(m_ui->PushButton9, &QPushButton::clicked, this, &Form2::PushButton9_Click);
    connect(m_ui->PushButton8, &QPushButton::clicked, this, &Form2::PushButton8_Click);
    connect(m_ui->PushButton11, &QPushButton::clicked, this, &Form2::PushButton11_Click);
}

Form2::~Form2() = default;

FileListView& Form2::fileList() {
    return *m_ui->ListView1;
}

ImportOptions Form2::importOptions() const {
    return m_options->options();
}

void Form2::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    WindowWork running;
    Procedure load(m_user, Location::Form2_Form_Load);
    load.line(100, [&] { ApplyWindowColours(*this); });
    load.line(102, [&] { setWindowIcon(ApplicationIcon()); });
    if (load.condition(106, [] { return FileExists(ProgramFile(QStringLiteral("HAND-M.CUR"))); }))
        load.line(108, [&] { ApplyHoverCursor(*m_hover); });
    load.line(110, [&] { setWindowTitle(QLatin1String(kProductName)); });
    load.line(112, [&] {
        m_ui->ListView1->setBusyState(&m_busy);
        m_ui->ListView1->setUserPort(&m_user);
        m_ui->ListView1->addFileColumn();
    });
    // Line 114, the column's width of 4500 twips (300 pixels), is part of adding the column.
    m_options->restore(load);
}

void Form2::showWindow() {
    load();
    show();
    raise();
    activateWindow();
}

void Form2::PushButton1_Click() {
    runFiles(false);
}

void Form2::PushButton8_Click() {
    runFiles(true);
}

void Form2::runFiles(bool checkOnly) {
    // The window stays live during a run; a second click meanwhile would start a run inside the
    // run, so it does nothing.
    if (m_importRunning)
        return;
    m_importRunning = true;
    m_checking = checkOnly;
    WindowWork running;
    RunReportCollector report;
    ImportRun run(ImportContext{m_database, m_user, *m_ui->ListView1, *m_tables, m_busy,
                                [this] { return m_options->options(); }, m_links.connection,
                                [this](const ImportProgress& progress) { showProgress(progress); }, {},
                                WatchServerWait},
                  RunSettings{&report, !checkOnly && m_options->collectErrors(), checkOnly});
    m_run = &run;
    run.run();
    m_run = nullptr;
    m_importRunning = false;
    m_checking = false;
    if (!report.hasReport())
        return; // the run ended at its first checks, with their message
    m_lastReport = report.report();
    // After the closing message: a clean import opens nothing, a check always shows what it found.
    if (checkOnly || m_lastReport->hasProblems())
        showRunReport(*m_lastReport);
}

void Form2::showRunReport(const RunReport& report) {
    if (!m_reportWindow)
        m_reportWindow = new RunReportWindow(m_user, this);
    m_reportWindow->showReport(report);
}

void Form2::PushButton11_Click() {
    WindowWork running;
    if (m_lastReport) {
        showRunReport(*m_lastReport);
        return;
    }
    // A report of an earlier session, as its JSON kept it.
    try {
        const std::optional<RunReport> latest = LoadLatestRunReport();
        if (!latest) {
            m_user.message(tr("There is no run report yet."), ApplicationTitle());
            return;
        }
        showRunReport(*latest);
    } catch (const std::exception& e) {
        m_user.message(DescriptionOf(e), ApplicationTitle(), MessageIcon::Exclamation);
    }
}

void Form2::showProgress(const ImportProgress& progress) {
    QString text;
    if (m_checking) {
        if (progress.finished)
            text = tr("Check finished: %n file(s), nothing sent.", nullptr, progress.fileCount);
        else
            text = tr("Checking file %1 of %2: %3.")
                       .arg(progress.fileIndex)
                       .arg(progress.fileCount)
                       .arg(progress.path);
    } else {
        if (progress.finished)
            text = tr("Import finished: %n file(s), ", nullptr, progress.fileCount);
        else
            text = tr("Importing file %1 of %2: %3, ")
                       .arg(progress.fileIndex)
                       .arg(progress.fileCount)
                       .arg(progress.path);
        text += tr("%1 row(s) sent, %2 statement(s) failed.")
                    .arg(progress.rowsSent)
                    .arg(progress.statementsFailed);
        if (progress.rowsNotSent > 0)
            text += QLatin1Char(' ') + tr("%1 row(s) not sent.").arg(progress.rowsNotSent);
    }
    if (!progress.finished && progress.bytesTotal > 0) {
        text += tr(" %1 % done").arg(PercentDone(progress.bytesDone, progress.bytesTotal));
        if (const std::optional<qint64> left =
                EstimateSecondsLeft(progress.bytesDone, progress.bytesTotal, progress.elapsedMs))
            text += tr(", %1 left").arg(TimeLeftText(*left));
        text += QLatin1Char('.');
    }
    // Last, so the line keeps its place while the seconds count up.
    if (progress.waitingSeconds > 0)
        text += QLatin1Char(' ') + ServerWaitText(progress.waitingSeconds);
    m_ui->ImportStatus->setText(text);
}

void Form2::PushButton5_Click() {
    WindowWork running;
    Procedure proc(m_user, Location::Form2_PushButton5_Click);
    proc.line(100, [&] {
        if (m_links.showLogin)
            m_links.showLogin();
    });
    proc.line(102, [&] { hide(); });
}

void Form2::PushButton6_Click() {
    WindowWork running;
    ShowFormatHelp(m_user);
}

void Form2::PushButton9_Click() {
    WindowWork running;
    LoadSampleFiles(m_user, *m_ui->ListView1);
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_run)
        m_run->requestStop();
    EndProgram();
}

} // namespace quenlow
