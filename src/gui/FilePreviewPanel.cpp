#include "gui/FilePreviewPanel.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

namespace quenlow {

namespace {

const QString kNothingSelected =
    QStringLiteral("Select a file in the list to see its first rows here, cut as the import would cut them.");

// Light enough to read the values on, and told apart without the tooltip: skipped lines greyed,
// cut ones in red, padded ones in yellow.
QColor MarkColour(PreviewMark mark) {
    switch (mark) {
    case PreviewMark::Empty:
    case PreviewMark::OneField:
    case PreviewMark::OneLine:
    case PreviewMark::FileSkipped:
        return QColor(0xE0, 0xE0, 0xE0);
    case PreviewMark::Cut:
        return QColor(0xF8, 0xC8, 0xC0);
    case PreviewMark::Padded:
        return QColor(0xFA, 0xEC, 0xB0);
    case PreviewMark::None:
        break;
    }
    return {};
}

} // namespace

FilePreviewPanel::FilePreviewPanel(QWidget* parent)
    : QWidget(parent), m_table(new QTableView(this)), m_model(new QStandardItemModel(this)),
      m_line(new QLabel(this)), m_useIt(new QPushButton(tr("Use It"), this)) {
    m_table->setObjectName(QStringLiteral("Preview"));
    m_table->setAccessibleName(tr("Preview"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Nothing can be selected, so the corner's "select all" button has nothing to do.
    m_table->setCornerButtonEnabled(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setToolTip(tr("The first rows of the selected file, as the import would cut them. Grey lines "
                           "are skipped, red ones cut, yellow ones padded."));

    m_line->setObjectName(QStringLiteral("PreviewLine"));
    // The line's text is what assistive technology reads, as it changes; the description says
    // what the line is for.
    m_line->setAccessibleDescription(tr("Preview status"));
    // File names and separators are the user's text, never markup.
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_useIt->setObjectName(QStringLiteral("UseIt"));
    m_useIt->setAccessibleName(tr("Use It"));
    m_useIt->setVisible(false);

    auto* under = new QHBoxLayout;
    under->setContentsMargins(0, 0, 0, 0);
    under->addWidget(m_line, 1);
    under->addWidget(m_useIt, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(under);

    connect(m_useIt, &QPushButton::clicked, this, [this] {
        if (!m_shown)
            return;
        const bool quoted = m_shown->quotedHint;
        if (m_shown->hint)
            emit separatorChosen(m_shown->hint->separator);
        if (quoted)
            emit quotedFieldsChosen();
    });
    clear(kNothingSelected);
}

void FilePreviewPanel::clear(const QString& lineText) {
    m_model->clear();
    // No line numbers (and no corner button) over an empty table.
    m_table->verticalHeader()->setVisible(false);
    m_shown.reset();
    m_useIt->setVisible(false);
    setLine(lineText);
}

void FilePreviewPanel::setLine(const QString& text) {
    m_lineText = text;
    m_line->setText(m_note.isEmpty() ? text : text + QLatin1Char(' ') + m_note);
}

void FilePreviewPanel::setNote(const QString& note) {
    if (note == m_note)
        return;
    m_note = note;
    setLine(m_lineText);
}

void FilePreviewPanel::showFile(const QString& path, const PreviewRequest& request) {
    if (m_request && path == m_path && request == *m_request)
        return;
    m_path = path;
    m_request = request;
    const quint64 generation = ++m_generation;
    if (path.isEmpty()) {
        m_reading = false;
        clear(kNothingSelected);
        emit previewShown();
        return;
    }
    m_reading = true;
    // The rows on show stay until the new ones arrive, so typing a separator does not flicker.
    setLine(tr("Reading %1 ...").arg(QFileInfo(path).fileName()));
    m_useIt->setVisible(false);

    // A thread of its own rather than a pool's: one that never returns (a share that stopped
    // answering) is left behind when the program ends instead of being waited for.
    auto promise = std::make_shared<QPromise<FilePreview>>();
    auto* watcher = new QFutureWatcher<FilePreview>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation || watcher->future().resultCount() == 0)
            return;
        m_reading = false;
        present(watcher->future().result());
        emit previewShown();
    });
    watcher->setFuture(promise->future());
    QThread* thread = QThread::create([promise, path, request] {
        promise->start();
        promise->addResult(BuildFilePreview(path, request));
        promise->finish();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void FilePreviewPanel::present(const FilePreview& preview) {
    m_model->clear();
    m_shown = preview;
    const QString summary = PreviewSummary(preview);
    if (!preview.problem.isEmpty()) {
        m_table->verticalHeader()->setVisible(false);
        m_useIt->setVisible(false);
        setLine(summary);
        return;
    }
    m_model->setColumnCount(int(preview.headers.size()));
    // A detected type stands under its column's name.
    QStringList labels = preview.headers;
    for (qsizetype c = 0; c < labels.size() && c < preview.columnTypes.size(); ++c)
        labels[c] += QLatin1Char('\n') + preview.columnTypes[c];
    m_model->setHorizontalHeaderLabels(labels);
    m_model->setRowCount(int(preview.rows.size()));
    m_table->verticalHeader()->setVisible(!preview.rows.isEmpty());
    for (int r = 0; r < preview.rows.size(); ++r) {
        const PreviewRow& row = preview.rows[r];
        const QString mark = PreviewMarkText(row, preview.rowWidth);
        auto* lineItem = new QStandardItem(QString::number(row.line));
        lineItem->setToolTip(mark);
        m_model->setVerticalHeaderItem(r, lineItem);
        for (int c = 0; c < preview.headers.size(); ++c) {
            auto* item = new QStandardItem(row.values.value(c));
            if (row.mark != PreviewMark::None) {
                item->setBackground(MarkColour(row.mark));
                item->setToolTip(mark);
                if (row.mark == PreviewMark::Empty || row.mark == PreviewMark::OneField ||
                    row.mark == PreviewMark::OneLine || row.mark == PreviewMark::FileSkipped)
                    item->setForeground(QColor(0x60, 0x60, 0x60));
            }
            m_model->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    // A long value keeps its column readable without pushing the others out of sight.
    const int widest = qMax(120, m_table->viewport()->width() / 2);
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_table->columnWidth(c) > widest)
            m_table->setColumnWidth(c, widest);

    QString text = summary;
    if (preview.hint)
        text += QLatin1Char(' ') + SeparatorHintText(*preview.hint);
    if (preview.quotedHint)
        text += QLatin1Char(' ') + QuotedHintText();
    setLine(text);
    m_useIt->setVisible(preview.hint.has_value() || preview.quotedHint);
    // "Use It" alone does not say what it would use: the hint goes with it.
    QStringList hints;
    if (preview.hint)
        hints << SeparatorHintText(*preview.hint);
    if (preview.quotedHint)
        hints << QuotedHintText();
    m_useIt->setAccessibleDescription(hints.join(QLatin1Char(' ')));
}

} // namespace quenlow
