#pragma once

#include "import/FilePreview.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace quenlow {

// The preview under the main window's file list: the selected file's first rows as the import
// would cut them with the options as they stand, the line that says what the file is, and a
// "Use It" button when the file looks separated by another separator than the chosen one.
//
// The file is read in a thread of its own, a new one for every change, and only the answer to the
// latest request is shown: a file on a slow share, or one that never answers, holds no window.
class FilePreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit FilePreviewPanel(QWidget* parent = nullptr);

    // Shows the preview of `path` under the request; an empty path empties the preview. Nothing
    // happens when neither has changed since the last call.
    void showFile(const QString& path, const PreviewRequest& request);

    // A sentence of the window's own about the preview (the chosen table's width being counted, or
    // why it could not be), shown after the line under the table until it is changed; empty for none.
    void setNote(const QString& note);

    QTableView* table() const { return m_table; }
    QLabel* line() const { return m_line; }
    QPushButton* useIt() const { return m_useIt; }
    // The preview on show, once its file has been read.
    const std::optional<FilePreview>& shown() const { return m_shown; }
    // True while the latest request's file is being read.
    bool reading() const { return m_reading; }

signals:
    // "Use It": the hint's separator should become the chosen one.
    void separatorChosen(const QString& separator);
    // "Use It": the fields should be read as CSV, in double quotes.
    void quotedFieldsChosen();
    // The latest request's preview is on show.
    void previewShown();

private:
    void present(const FilePreview& preview);
    void clear(const QString& lineText);
    // Shows `text` with the note after it.
    void setLine(const QString& text);

    QTableView* m_table;
    QStandardItemModel* m_model;
    QLabel* m_line;
    QPushButton* m_useIt;
    QString m_path;
    QString m_lineText; // the line's own text, without the note
    QString m_note;
    std::optional<PreviewRequest> m_request;
    std::optional<FilePreview> m_shown;
    quint64 m_generation = 0;
    bool m_reading = false;
};

} // namespace quenlow
