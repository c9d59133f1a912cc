#include "gui/Form2.h"

#include "core/ErrorReport.h"
#include "core/EventLoopYield.h"
#include "core/FileWait.h"
#include "core/Settings.h"
#include "core/ProgramFolder.h"
#include "db/DatabaseThread.h"
#include "gui/FileListActions.h"
#include "gui/FileListView.h"
#include "gui/FilePreviewPanel.h"
#include "gui/ImportOptionsControls.h"
#include "gui/ProgramEnd.h"
#include "gui/RunReportWindow.h"
#include "import/ImportRun.h"
#include "import/RunReportCollector.h"
#include "import/RunResume.h"
#include "filelist/FileEntries.h"
#include "import/TimeLeft.h"
#include "samples/Samples.h"
#include "ui_Form2.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace quenlow {

namespace {

// Puts `added` right after `widget` in whichever box layout of `top` holds it; at the end of
// `top` when none does.
void InsertAfter(QLayout* top, QWidget* widget, QWidget* added) {
    const std::function<bool(QLayout*)> place = [&](QLayout* layout) {
        if (!layout)
            return false;
        if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
            const int at = box->indexOf(widget);
            if (at >= 0) {
                box->insertWidget(at + 1, added);
                return true;
            }
        }
        for (int k = 0; k < layout->count(); ++k)
            if (place(layout->itemAt(k)->layout()))
                return true;
        return false;
    };
    if (!place(top) && top)
        top->addWidget(added);
}

// How long a run closed with its window may take to stop before the program ends regardless.
constexpr std::chrono::milliseconds kStopGrace{800};
} // namespace

Form2::Form2(Database& database, UserPort& user, Links links, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Form2>()), m_database(database), m_user(user),
      m_links(std::move(links)), m_busy(*this) {
    m_ui->setupUi(this);
    m_tables = std::make_unique<TableListBox>(*m_ui->List1);
    m_options =
        new ImportOptionsControls({m_ui->Option1, m_ui->Option2, m_ui->Option3, m_ui->Option4, m_ui->Option5,
                                   m_ui->Option6, m_ui->Option7, m_ui->Text2, m_ui->Text3, m_ui->Label2,
                                   m_ui->Label5, m_ui->Frame4, m_ui->List1, m_ui->Check2, m_ui->Check3,
                                   m_ui->Frame1, m_ui->Frame3, m_ui->CheckFastLoad, makeLedgerBox(),
                                   makeFilesAtOnceBox()},
                                  this);

    // Beside "Start Importing": stops the run in progress at its next row.
    m_stopButton = new QPushButton(tr("Stop Importing"), this);
    m_stopButton->setObjectName(QStringLiteral("StopButton"));
    m_stopButton->setToolTip(tr("Stops the import at the next row; the rows sent stay and the run report "
                                "says where each file stopped"));
    m_stopButton->setEnabled(false);
    m_ui->bottomButtons->addWidget(m_stopButton);

    m_hover = new HoverRules(*this, m_busy);
    for (QWidget* button : {m_ui->PushButton1, m_ui->PushButton2, m_ui->PushButton3, m_ui->PushButton4,
                            m_ui->PushButton5, m_ui->PushButton6, m_ui->PushButton7, m_ui->PushButton8,
                            m_ui->PushButton9, m_ui->PushButton10, m_ui->PushButton11, m_stopButton})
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
    connect(m_stopButton, &QPushButton::clicked, this, &Form2::StopButton_Click);

    // How rows are sent: a row of its own over the buttons, so the window stays narrow.
    m_ui->bottomButtons->removeWidget(m_ui->CheckFastLoad);
    auto* loading = new QHBoxLayout;
    loading->addWidget(m_ui->CheckFastLoad);
    loading->addWidget(m_ledgerBox);
    loading->addSpacing(12);
    loading->addWidget(m_filesAtOnceBefore);
    loading->addWidget(m_filesAtOnce);
    loading->addWidget(m_filesAtOnceAfter);
    loading->addStretch(1);
    if (auto* top = qobject_cast<QBoxLayout*>(layout())) {
        int at = top->count();
        for (int k = 0; k < top->count(); ++k)
            if (top->itemAt(k)->layout() == m_ui->bottomButtons)
                at = k;
        top->insertLayout(at, loading);
    }
    m_scanStatus = new QLabel(this);
    m_scanStatus->setObjectName(QStringLiteral("ScanStatus"));
    m_scanStatus->setAccessibleDescription(tr("Folder scan"));
    m_scanStatus->hide();
    InsertAfter(layout(), m_ui->ListView1, m_scanStatus);
    // Folders are scanned beside the window, whatever share they are on: the line under the list
    // names a folder whose listing keeps the scan waiting.
    m_actions->setScanWait([this](const QString& text) {
        m_scanStatus->setText(text);
        m_scanStatus->setVisible(!text.isEmpty());
    });
    m_ui->ListView1->setDropInBackground([actions = m_actions](const QString& path, const QString& dropped) {
        return actions->addDroppedInBackground(path, dropped);
    });
    setUpPreview();
}

void Form2::setUpPreview() {
    m_preview = new FilePreviewPanel(this);
    QVBoxLayout* column = m_ui->listColumn;
    const int statusAt = column->indexOf(m_ui->ImportStatus);
    column->removeWidget(m_ui->ImportStatus);
    // Under the file list, sharing its height with it.
    column->insertWidget(statusAt, m_preview, 1);
    column->setStretch(column->indexOf(m_ui->ListView1), 1);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("ImportProgressBar"));
    m_progressBar->setAccessibleName(tr("Progress"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setFixedWidth(180);
    // Hidden between runs without the line beside it moving.
    QSizePolicy policy = m_progressBar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progressBar->setSizePolicy(policy);
    m_progressBar->setVisible(false);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_ui->ImportStatus, 1);
    statusRow->addWidget(m_progressBar, 0, Qt::AlignTop);
    column->insertLayout(statusAt + 1, statusRow);
    resize(qMax(width(), 1000), qMax(height(), 740));

    // Every change asks once, after the events of the click or keystroke have settled.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &Form2::refreshPreview);
    const auto later = [timer = m_previewTimer] { timer->start(); };
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (button->isCheckable())
            connect(button, &QAbstractButton::toggled, this, later);
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, later);
    connect(m_ui->List1, &QListWidget::itemSelectionChanged, this, later);
    FileListView* list = m_ui->ListView1;
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, later);
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, later);
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::rowsMoved, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this, later);
    connect(m_preview, &FilePreviewPanel::separatorChosen, this, &Form2::useSeparator);
    connect(m_preview, &FilePreviewPanel::quotedFieldsChosen, this, [this] {
        if (QCheckBox* quoted = m_options->quotedFieldsBox())
            quoted->setChecked(true);
    });

    m_widthTimer = new QTimer(this);
    m_widthTimer->setSingleShot(true);
    m_widthTimer->setInterval(0);
    connect(m_widthTimer, &QTimer::timeout, this, &Form2::countTableColumns);
    // Another table chosen: a table whose width could not be read is tried again when chosen again.
    connect(m_ui->List1, &QListWidget::itemSelectionChanged, this, [this] {
        m_widthFailedTable.clear();
        m_widthFailure.clear();
    });
}

void Form2::refreshPreview() {
    QString path;
    const int selected = m_ui->ListView1->selectedIndex();
    if (selected > 0) {
        try {
            path = m_ui->ListView1->text(selected);
        } catch (const std::exception&) {
            // An entry that cannot be read shows no preview; the import reports it in its turn.
        }
    }
    PreviewRequest request{m_options->options(), {}, {}};
    QString note;
    const ImportOptions& options = request.options;
    if (options.tableMode == TableMode::AppendExisting && options.appendTable) {
        // Widths read on another connection (another server or database) may be another table's.
        const ConnectionSettings connection =
            m_links.connection ? m_links.connection() : ConnectionSettings{};
        if (m_widthsFrom != connection) {
            m_tableWidths.clear();
            m_widthFailedTable.clear();
            m_widthFailure.clear();
            m_widthsFrom = connection;
        }
        const QString& table = *options.appendTable;
        if (const auto known = m_tableWidths.constFind(table); known != m_tableWidths.constEnd()) {
            request.tableWidth = *known;
        } else if (m_widthFailedTable == table) {
            note = m_widthFailure;
        } else {
            note = tr("Counting the columns of the table %1 ...").arg(table);
            m_widthTimer->start(0);
        }
    }
    m_preview->setNote(note);
    m_preview->showFile(path, request);
}

void Form2::countTableColumns() {
    // One count at a time; the refresh after it asks for the next table, if another is chosen.
    if (!m_countingTable.isEmpty())
        return;
    const ImportOptions options = m_options->options();
    if (options.tableMode != TableMode::AppendExisting || !options.appendTable || !m_widthsFrom)
        return;
    const QString table = *options.appendTable;
    if (m_tableWidths.contains(table) || m_widthFailedTable == table)
        return;
    // Work that lets events in while it goes on (a run, a folder walk, a message box) would wait
    // for the count before going on: the count waits for it instead.
    if (WindowWork::anyRunning()) {
        m_widthTimer->start(250);
        return;
    }
    const ConnectionSettings connection = *m_widthsFrom;
    m_countingTable = table;
    {
        // The window goes on handling its events while the server answers; closing it meanwhile
        // ends the program at once, as during any other call.
        WindowWork running;
        try {
            const int count = CountTableColumns(m_database, connection, table);
            if (m_widthsFrom == connection)
                m_tableWidths.insert(table, count);
        } catch (const std::exception& e) {
            if (m_widthsFrom == connection) {
                m_widthFailedTable = table;
                m_widthFailure = tr("The columns of the table %1 could not be counted, so the preview "
                                    "shows the first line's width: %2")
                                     .arg(table, DescriptionOf(e));
            }
        }
    }
    m_countingTable.clear();
    m_previewTimer->start();
}

void Form2::useSeparator(const QString& separator) {
    ImportOptions chosen;
    ApplySeparator(chosen, separator);
    switch (chosen.separatorChoice) {
    case SeparatorChoice::CommaSpace:
        m_ui->Option5->click();
        break;
    case SeparatorChoice::Comma:
        m_ui->Option6->click();
        break;
    case SeparatorChoice::Other:
        m_ui->Option7->click();
        m_ui->Text3->setText(separator);
        break;
    case SeparatorChoice::None:
        break;
    }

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
    // Line 114 gave the column a fixed width; it takes the list's width instead, so every entry
    // shows its file's name.
    m_options->restore(load);
    tellUnfinishedRun();
}

void Form2::tellUnfinishedRun() {
    // The program ended under the last run (killed, crashed, the session ended): its record on
    // disk says how far each file got.
    std::optional<RunReport> unfinished;
    try {
        unfinished = TakeUnfinishedRunReport();
    } catch (const std::exception& e) {
        m_user.message(DescriptionOf(e), ApplicationTitle(), MessageIcon::Exclamation);
        return;
    }
    if (!unfinished)
        return;
    m_user.message(tr("The last import, started %1, did not finish: the program ended during it. Its run "
                      "report says how far each file got.")
                       .arg(QLocale().toString(unfinished->started, QLocale::ShortFormat)),
                   ApplicationTitle(), MessageIcon::Exclamation);
    m_lastReport = unfinished;
    showRunReport(*m_lastReport);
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

void Form2::runFiles(bool checkOnly, const RunResume* resume) {
    // The window stays live during a run; a second click meanwhile would start a run inside the
    // run, so it does nothing.
    if (m_importRunning)
        return;
    m_importRunning = true;
    m_checking = checkOnly;
    WindowWork running;
    RunReportCollector report;
    // A resumed run takes the files and options of the run it finishes, not the window's.
    PathList resumedFiles(resume ? resume->files : QStringList{});
    FileEntries& files = resume ? static_cast<FileEntries&>(resumedFiles) : *m_ui->ListView1;
    const auto options = [this, resume] { return resume ? resume->options : m_options->options(); };
    // What finishing this run later would take, should it stop early: the run measures every
    // file on its reading thread, where a share that stops answering holds no window.
    std::function<void(const QList<RunPlanFile>&)> measured;
    if (!checkOnly)
        measured = [&report, plan = options()](const QList<RunPlanFile>& found) {
            report.setPlan(RunPlan{plan, found});
        };
    RunSettings settings{&report, !checkOnly && m_options->collectErrors(), checkOnly,
                         resume ? resume->points : QList<ResumePoint>{}, measured};
    // With the load ledger, a file loaded before is loaded again only when the user says so.
    settings.askBeforeLoadingAgain = true;
    ImportRun run(ImportContext{m_database,
                                m_user,
                                files,
                                *m_tables,
                                m_busy,
                                options,
                                m_links.connection,
                                [this](const ImportProgress& progress) { showProgress(progress); },
                                {},
                                WatchServerWait,
                                GiveUpWhenStopped},
                  settings);
    m_run = &run;
    m_runReport = &report;
    m_stopButton->setEnabled(true);
    m_progressBar->setValue(0);
    m_progressBar->setVisible(true);
    const RunOutcome outcome = run.run();
    m_progressBar->setVisible(false);
    m_progressBar->setValue(0);
    m_stopButton->setEnabled(false);
    m_run = nullptr;
    m_runReport = nullptr;
    m_importRunning = false;
    m_checking = false;
    // Closed during the run: the run stopped and wrote its report; now the program ends.
    if (m_closing) {
        EndProgram();
        return;
    }
    if (!report.hasReport())
        return; // the run ended at its first checks, with their message
    m_lastReport = report.report();
    if (outcome.end == RunOutcome::End::Stopped) {
        // The run stopped at the user's word: how far it got, then where each file stopped.
        if (!outcome.closingMessage.isEmpty())
            m_user.message(outcome.closingMessage.join(QStringLiteral("\r\n")), ApplicationTitle());
        showRunReport(*m_lastReport);
        return;
    }
    // After the closing message: a clean import opens nothing, a check always shows what it found.
    if (checkOnly || m_lastReport->hasProblems())
        showRunReport(*m_lastReport);
}

void Form2::StopButton_Click() {
    if (m_run)
        m_run->requestStop();
}

void Form2::resumeRun(const RunReport& report) {
    if (m_importRunning)
        return;
    std::optional<RunResume> resume;
    try {
        WindowWork running;
        // The journal beside the report, if any, may know more than the report shown.
        const RunReport record = report.savedTo.isEmpty() ? report : LoadRunReport(report.savedTo);
        const QString name = report.savedTo.isEmpty() ? tr("The report") : report.savedTo;
        // Each file is measured again to show it is the same: beside the window, as the run
        // measures it, so a share that stopped answering holds nothing and the wait is shown.
        resume = RunBesideCaller<RunResume>([record, name] { return PrepareRunResume(record, name); },
                                            FileWait{[] { YieldToEventLoop(); },
                                                     [this](int seconds) {
                                                         m_ui->ImportStatus->setText(
                                                             seconds > 0 ? FileWaitText(seconds) : QString());
                                                     },
                                                     {}});
    } catch (const std::exception& e) {
        m_user.message(DescriptionOf(e), ApplicationTitle(), MessageIcon::Exclamation);
        return;
    }
    runFiles(false, &*resume);
}

void Form2::showRunReport(const RunReport& report) {
    if (!m_reportWindow) {
        m_reportWindow = new RunReportWindow(m_user, this);
        m_reportWindow->setResume([this](const RunReport& shown) { resumeRun(shown); });
    }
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
        else if (progress.filesLoading > 1)
            // Several at once: the first of them in the list is named, the counts are of all.
            text = tr("Importing files %1 to %2 of %3, the first %4: ")
                       .arg(progress.fileIndex)
                       .arg(progress.fileIndex + progress.filesLoading - 1)
                       .arg(progress.fileCount)
                       .arg(progress.path);
        else
            text = tr("Importing file %1 of %2: %3, ")
                       .arg(progress.fileIndex)
                       .arg(progress.fileCount)
                       .arg(progress.path);
        if (progress.typeDetectionPercent)
            text += tr("choosing its column types, %1 % of it read; ").arg(*progress.typeDetectionPercent);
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
    if (progress.bytesTotal > 0)
        m_progressBar->setValue(progress.finished ? 100
                                                  : PercentDone(progress.bytesDone, progress.bytesTotal));
    // Last, so the line keeps its place while the seconds count up.
    if (progress.waitingSeconds > 0)
        text += QLatin1Char(' ') + ServerWaitText(progress.waitingSeconds);
    if (progress.fileWaitingSeconds > 0)
        text += QLatin1Char(' ') + FileWaitText(progress.fileWaitingSeconds);
    m_ui->ImportStatus->setText(text);
}

QCheckBox* Form2::makeLedgerBox() {
    m_ledgerBox = new QCheckBox(tr("Keep a load ledger in the database"), this);
    m_ledgerBox->setObjectName(QStringLiteral("CheckLedger"));
    m_ledgerBox->setToolTip(
        tr("Each file's load is recorded in the table QuenlowLoads of the database, in the same transactions "
           "as its rows: every line lands exactly once, a stopped load is finished from where it stopped, "
           "and a file loaded before is not loaded again unless you say so"));
    return m_ledgerBox;
}

QSpinBox* Form2::makeFilesAtOnceBox() {
    const QString why = tr("How many of the listed files load at the same time, each over a connection of its "
                           "own; 1 loads them one after another");
    m_filesAtOnce = new QSpinBox(this);
    m_filesAtOnce->setObjectName(QStringLiteral("FilesAtOnce"));
    m_filesAtOnce->setToolTip(why);
    // The words either side of the box, as the window shows them: the one before names it (its
    // buddy), the one after is heard with it, before what the tip says.
    m_filesAtOnceBefore = new QLabel(tr("Load up to"), this);
    m_filesAtOnceBefore->setObjectName(QStringLiteral("FilesAtOnceLabel"));
    m_filesAtOnceBefore->setBuddy(m_filesAtOnce);
    m_filesAtOnceBefore->setToolTip(why);
    m_filesAtOnceAfter = new QLabel(tr("files at a time"), this);
    m_filesAtOnceAfter->setObjectName(QStringLiteral("FilesAtOnceUnit"));
    m_filesAtOnceAfter->setToolTip(why);
    m_filesAtOnce->setAccessibleDescription(m_filesAtOnceAfter->text() + QStringLiteral(". ") + why);
    return m_filesAtOnce;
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
    LoadSampleFiles(m_user, *m_ui->ListView1,
                    FileWait{[] { YieldToEventLoop(); },
                             [this](int seconds) {
                                 m_scanStatus->setText(seconds > 0 ? FileWaitText(seconds) : QString());
                                 m_scanStatus->setVisible(seconds > 0);
                             },
                             {}});
}

void Form2::closeEvent(QCloseEvent* event) {
    event->accept();
    if (m_run && !m_closing) {
        // The run stops at its next row (its statement in progress cancelled), writes its report,
        // and the program ends as the run returns. A run held up past the grace (a driver that
        // ignores the cancel, a message box of the run still open) gets its report written as it
        // stands, and the program ends all the same.
        m_closing = true;
        m_run->requestStop();
        QTimer::singleShot(kStopGrace, this, [this] {
            if (m_runReport)
                m_runReport->saveInterrupted();
            EndProgram();
        });
        return;
    }
    EndProgram();
}

} // namespace quenlow
