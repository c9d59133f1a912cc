#include "import/TableMaker.h"

#include "import/FieldSplitter.h"
#include "import/RecordReader.h"
#include "import/SqlText.h"

namespace quenlow {

TypeDialect DialectOf(const TextStorage& storage) {
    return storage.unicodeLiterals ? TypeDialect::SqlServer : TypeDialect::Embedded;
}

TableColumns NewTableColumns(const QStringList& names, const ImportOptions& options,
                             const TextStorage& storage, const QList<ColumnType>& detected) {
    TableColumns columns;
    columns.names = names;
    const auto count = std::size_t(names.size());
    if (options.detectTypes) {
        // Text columns are Unicode here: nothing is lost to a code page, so nothing is checked.
        const TypeDialect dialect = DialectOf(storage);
        columns.detected = detected.mid(0, names.size());
        while (columns.detected.size() < names.size())
            columns.detected.append(ColumnType{});
        for (const ColumnType& type : std::as_const(columns.detected)) {
            columns.sqlTypes.append(SqlTypeName(type, dialect));
            columns.literals.push_back(LiteralKindOf(type, dialect));
        }
        columns.codePageText.assign(count, false);
        return columns;
    }
    // A SQL Server (the one that wants N'' literals) needs the length MAX: a bare NVARCHAR holds one
    // character. The embedded default refuses MAX as a length but keeps any type name as written,
    // and keeps every character in any column.
    const QString type = !options.unicodeColumns   ? QStringLiteral("TEXT")
                         : storage.unicodeLiterals ? QStringLiteral("NVARCHAR(MAX)")
                                                   : QStringLiteral("NVARCHAR");
    for (std::size_t k = 0; k < count; ++k)
        columns.sqlTypes.append(type);
    // TEXT keeps the code page's characters only; Unicode columns keep every one.
    columns.codePageText.assign(count, !options.unicodeColumns);
    return columns;
}

QString CreateTableText(const QString& name, const TableColumns& columns) {
    return BuildCreateTable(name, columns.names, columns.sqlTypes);
}

TableColumns ExistingTableColumns(const std::vector<ColumnDescription>& described) {
    TableColumns columns;
    for (const ColumnDescription& column : described) {
        columns.names << column.name;
        columns.codePageText.push_back(column.codePageText);
    }
    return columns;
}

void ObserveRecord(ColumnTypeDetector& detector, Record& record, int width) {
    if (record.problem == RecordProblem::UnclosedQuote)
        return;
    const RecordShape shape = ShapeOfRecord(record, width);
    if (shape == RecordShape::Empty || shape == RecordShape::OneField)
        return;
    FitRowViews(record.fields, width);
    thread_local QString stored; // reused: a value with quotes to remove costs no allocation
    for (int k = 0; k < width; ++k) {
        const QStringView value = record.fields[k];
        if (!record.keepsQuotes && value.contains(u'"')) {
            if (detector.settled(k)) {
                detector.observeLength(k, value.size() - value.count(u'"'));
                continue;
            }
            stored.resize(0);
            for (const QChar c : value)
                if (c != u'"')
                    stored.append(c);
            detector.observe(k, stored);
        } else {
            detector.observe(k, value);
        }
    }
}

} // namespace quenlow
