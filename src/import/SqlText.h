#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

#include "import/ColumnTypes.h"

namespace quenlow {

// The SQL text the import sends. Table and column names stand in square brackets; a "]" inside a
// name is written "]]", the server's own rule inside brackets, so no name can end its brackets early
// and change what a statement does. A name without "]" is written unchanged.

// A name's text as it goes between the brackets: every "]" doubled.
QString EscapeBracketName(QStringView name);

// The table name for the file at 1-based position `i`: every "[counter]" (exactly so, case-sensitive)
// becomes `i` in decimal; nothing else changes.
QString TableNameFor(const QString& pattern, int i);

// Only the letters A to Z, a to z and the digits 0 to 9 of `s`, in order. May be empty.
QString CleanColumnName(QStringView s);

// One column for every header field, so that a table is as wide as the rows fitted to its first
// line: the cleaned name; "Column" and the field's 1-based position when it cleans to nothing; and
// when a name repeats an earlier one (without regard to letter case, as the server compares names),
// the field's position appended to it. Should even that be taken (fields "ab3", "ab", "ab"), an
// underscore and a counter from 2 follow the position, "ab3_2", until the name is free; cleaned
// names never hold an underscore, so this ends at once in practice.
QStringList UniqueColumnNames(const QStringList& headerFields);

// CREATE TABLE [name]([c1] TEXT, [c2] TEXT); with the columns in order, every one of `columnType`
// (written as given; "NVARCHAR(MAX)" for columns that keep every character). With no columns at all
// the text is not valid SQL ("CREATE TABLE [name);"), and the server rejects it.
QString BuildCreateTable(const QString& name, const QStringList& columns,
                         const QString& columnType = QStringLiteral("TEXT"));
// The same with a type of its own for each column, in order ("INT", "DECIMAL(5,2)", ...).
QString BuildCreateTable(const QString& name, const QStringList& columns, const QStringList& columnTypes);

// INSERT INTO [name] VALUES('a',NULL,'O''Brien'); Double-quote characters are removed from the name
// and from every value; a value then empty is NULL, except in the first position, where it is ''.
// Apostrophes in a value are doubled. With no values at all the text is "INSERT INTO [name] VALUES);",
// which the server rejects. With `unicodeLiterals` every literal is written N'...' (an empty first
// value N''), so that a SQL Server keeps every character on its way into a Unicode column. With
// `keepQuotes` the values' double quotes stay (values read from quoted fields); the name's are still
// removed. `kinds` gives the literal of each position for a table of typed columns (a position
// beyond it is text): a whole number is written bare, another typed value '...' without the N, and
// an empty value of a typed column is NULL in every position.
QString BuildInsert(const QString& name, const QStringList& values, bool unicodeLiterals = false,
                    bool keepQuotes = false, std::span<const LiteralKind> kinds = {});
// The same text into `statement`, replacing what it held and reusing its storage: the import's
// row loop builds every statement in one buffer.
void BuildInsert(QString& statement, QStringView name, const QList<QStringView>& values,
                 bool unicodeLiterals = false, bool keepQuotes = false, std::span<const LiteralKind> kinds = {});
// The same text in UTF-8 (a lone surrogate as U+FFFD), written straight into `statement` (its storage
// reused) without a UTF-16 copy: what a connection's executeUtf8() takes. A long row's statement is
// held once, in the bytes the driver reads.
void BuildInsert(QByteArray& statement, QStringView name, const QList<QStringView>& values,
                 bool unicodeLiterals = false, bool keepQuotes = false,
                 std::span<const LiteralKind> kinds = {});

// What a value's literal in the INSERT text carries into its column: the literal BuildInsert writes
// for it, read back. Double quotes are removed unless `keepQuotes`; a value then empty stays empty
// here (the statement sends it as NULL, or as '' in the first position).
QString StoredValue(QStringView value, bool keepQuotes = false);

// SELECT * FROM [name] (no semicolon): opened only to count the columns of a table.
QString BuildColumnProbe(const QString& name);

// Several rows in one statement, for a fast load: the head "INSERT INTO [name] VALUES", then each
// row's "(...)" as AppendInsertValues writes it, separated by ",", and a closing ";". Every value is
// written exactly as BuildInsert writes it, so a statement of one row is the single-row text, and a
// row means the same whichever statement carries it.
QString BuildInsertHead(QStringView name);
// Appends one row's "('a',NULL,'O''Brien')" to `text`.
void AppendInsertValues(QString& text, const QList<QStringView>& values, bool unicodeLiterals = false,
                        bool keepQuotes = false, std::span<const LiteralKind> kinds = {});

} // namespace quenlow
