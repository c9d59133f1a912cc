#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quenlow {

// Cuts a line into fields at every occurrence of the separator, scanning from the left; matches do
// not overlap, and the text after the last one is the last field. No quote handling and no trimming:
// a separator inside quotes still separates, and quote characters stay in the field. An empty line
// gives no fields; an empty separator gives the whole line as one field.
QStringList SplitFields(QStringView line, QStringView separator);

// The same cut without copying: the fields are views into `line` and are valid as long as it is.
// `fields` is cleared first and its storage reused, for the import's row loop.
void SplitFieldViews(QStringView line, QStringView separator, QList<QStringView>& fields);

// Brings a row to exactly `width` values: missing ones are empty, extra ones are dropped.
QStringList FitRow(QStringList fields, int width);
void FitRowViews(QList<QStringView>& fields, int width);

// A line is imported as a row only if it is not empty and holds the separator at least once (two
// fields or more).
bool IsDataRow(QStringView line, QStringView separator);
// The same rule for a line already split into `fieldCount` fields.
inline bool IsDataRow(QStringView line, qsizetype fieldCount) {
    return !line.isEmpty() && fieldCount >= 2;
}

} // namespace quenlow
