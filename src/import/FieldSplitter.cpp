#include "import/FieldSplitter.h"

namespace quenlow {

void SplitFieldViews(QStringView line, QStringView separator, QList<QStringView>& fields) {
    fields.resize(0);
    if (line.isEmpty())
        return;
    if (separator.isEmpty()) {
        fields.append(line);
        return;
    }
    qsizetype from = 0;
    if (separator.size() == 1) {
        const QChar cut = separator.front();
        for (qsizetype at; (at = line.indexOf(cut, from)) >= 0; from = at + 1)
            fields.append(line.sliced(from, at - from));
    } else {
        for (qsizetype at; (at = line.indexOf(separator, from)) >= 0; from = at + separator.size())
            fields.append(line.sliced(from, at - from));
    }
    fields.append(line.sliced(from));
}

QStringList SplitFields(QStringView line, QStringView separator) {
    QList<QStringView> views;
    SplitFieldViews(line, separator, views);
    QStringList fields;
    fields.reserve(views.size());
    for (QStringView field : views)
        fields.append(field.toString());
    return fields;
}

QStringList FitRow(QStringList fields, int width) {
    fields.resize(qMax(width, 0));
    return fields;
}

void FitRowViews(QList<QStringView>& fields, int width) {
    fields.resize(qMax(width, 0));
}

bool IsDataRow(QStringView line, QStringView separator) {
    return !line.isEmpty() && !separator.isEmpty() && line.contains(separator);
}

} // namespace quenlow
