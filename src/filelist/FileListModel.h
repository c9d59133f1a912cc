#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace quenlow {

// The entries of the file list behind ListView1: one text per row, in import order. Every change
// tells the view only about the rows it touches, so a scan that adds 100,000 files one by one, or
// their removal one by one, stays linear.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHeaderText(const QString& text);
    const QString& entry(int row) const { return m_entries.at(row); }
    const QStringList& entries() const { return m_entries; }
    void setEntry(int row, const QString& text);
    void insertEntry(int row, const QString& text);
    void removeEntry(int row);
    void clearEntries();

private:
    QStringList m_entries;
    QString m_header;
};

} // namespace quenlow
