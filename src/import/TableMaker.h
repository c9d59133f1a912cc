#pragma once

#include "db/Database.h"
#include "import/ColumnTypes.h"
#include "import/ImportOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace quenlow {

struct Record;

// Making the table a file's rows go into, and writing the rows for its columns: a new table's
// column types and its CREATE TABLE text, an existing table's columns as the server describes them,
// how each value is written into the INSERT, and which values must be checked against the
// database's code page first. The import run and the preview decide these here, so they cannot
// disagree.

// The columns of the table a file's rows go into.
struct TableColumns {
    QStringList names;
    // As a new table declares them, in order; empty for an existing table.
    QStringList sqlTypes;
    // The types chosen from the file's values, when they were; empty otherwise.
    QList<ColumnType> detected;
    // How each position's value is written; empty: every value as the product's text literal.
    std::vector<LiteralKind> literals;
    // The columns of code-page text (CHAR, VARCHAR, TEXT), whose values are checked before a row
    // is sent.
    std::vector<bool> codePageText;

    bool operator==(const TableColumns&) const = default;
};

// The database the types are declared for: a connection that wants N'' literals is a SQL Server's.
TypeDialect DialectOf(const TextStorage& storage);

// A new table's columns, named `names` (already unique), typed by the options: TEXT, which keeps
// the database's code page; NVARCHAR(MAX) with Unicode columns; or, with types detected, the types
// in `detected` (a position beyond it is text).
TableColumns NewTableColumns(const QStringList& names, const ImportOptions& options,
                             const TextStorage& storage, const QList<ColumnType>& detected = {});

// CREATE TABLE [name](...) for a new table's columns.
QString CreateTableText(const QString& name, const TableColumns& columns);

// An existing table's columns, as the server describes them: written as text, the code-page ones
// checked.
TableColumns ExistingTableColumns(const std::vector<ColumnDescription>& described);

// Adds one record after the first line to the detection as the import would send it: a line the
// import skips (empty, without the separator, a quote never closed) adds nothing, and a row is
// fitted to `width` first. The values are seen as they are stored (double quotes removed where the
// statement removes them). The record's fields are fitted in place.
void ObserveRecord(ColumnTypeDetector& detector, Record& record, int width);

} // namespace quenlow
