#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <climits>
#include <vector>

namespace quenlow {

// Column types chosen from a file's values, so that a new table can be queried, sorted and summed
// as its data means it, without one value being changed on its way in: a column takes a type only
// when every one of its non-empty values, stored in that type and read back, is the text the file
// had (dates and times in their ISO form). Anything else stays text.

enum class ColumnKind {
    Text,     // NVARCHAR(n) sized to the longest value
    Int,      // whole numbers that fit 32 bits
    BigInt,   // whole numbers that fit 64 bits
    Decimal,  // exact numbers: one scale for the whole column, at most 38 digits
    Date,     // yyyy-mm-dd
    DateTime, // yyyy-mm-dd hh:mm[:ss[.f...]] with a space or a T
    Time,     // hh:mm[:ss[.f...]]
};

struct ColumnType {
    ColumnKind kind = ColumnKind::Text;
    // Decimal: the digits in all and after the point.
    int precision = 0;
    int scale = 0;
    // DateTime and Time: the fraction digits of a second; Text: the longest value, in UTF-16 units
    // (the server's own count of NVARCHAR characters).
    int fraction = 0;
    int length = 0;

    bool operator==(const ColumnType&) const = default;
};

// Which database the types are declared for: the names and what each stores differ.
enum class TypeDialect {
    SqlServer,
    // The embedded default. Its columns keep what the type's affinity keeps: a DECIMAL column would
    // turn "12.50" into the floating-point 12.5, so exact decimals are declared as text there.
    Embedded,
};

// How a value goes into an INSERT for a column of this type: text as the product always wrote it,
// whole numbers bare, and the other typed values as plain quoted literals. A typed column's empty
// value is NULL in every position (an empty text would be 0 or 1900-01-01 there).
enum class LiteralKind : unsigned char {
    Text,
    Bare,
    Quoted,
    // A date-time for a SQL Server: quoted, with the T between date and time written as a space,
    // the one form its DATETIME2 reads with or without seconds.
    SpacedDateTime,
};

// The type a column of `values` gets: the narrowest that keeps every non-empty one exactly.
// A column without a non-empty value is text.
class ColumnTypeDetector {
public:
    // Looks at one row's stored values (as the statement would carry them: double quotes already
    // removed where the statement removes them); positions beyond the first `width` are ignored.
    void observe(int column, QStringView value) {
        // Once a column can be nothing but text, its values count for their length alone: the
        // common case, looked at here without a call.
        if (column >= 0 && std::size_t(column) < m_columns.size()) {
            Column& c = m_columns[std::size_t(column)];
            if (c.settled()) {
                if (value.size() > c.length)
                    c.length = int(std::min<qsizetype>(value.size(), INT_MAX));
                return;
            }
        }
        observeValue(column, value);
    }
    // Whether the column can be nothing but text any more: then a value's length is all it takes.
    bool settled(int column) const {
        return column >= 0 && std::size_t(column) < m_columns.size() && m_columns[std::size_t(column)].settled();
    }
    // A value of a settled column, by its length alone.
    void observeLength(int column, qsizetype length) {
        Column& c = m_columns[std::size_t(column)];
        if (length > c.length)
            c.length = int(std::min<qsizetype>(length, INT_MAX));
    }
    // The columns' types; columns never observed are text of length 0.
    QList<ColumnType> types(int width) const;

private:
    void observeValue(int column, QStringView value);

    // What the values of one column so far allow.
    struct Column {
        bool any = false;
        // Still possible for every value seen.
        bool integer = true;
        bool decimal = true;
        bool date = true;
        bool dateTime = true;
        bool time = true;
        bool fitsInt = true;
        bool fitsBigInt = true;
        int digits = 0;   // most digits before the point (whole numbers: all digits)
        int scale = -1;   // the scale of every decimal seen; -1 before the first
        int fraction = 0; // most fraction digits of a time
        int length = 0;
        bool settled() const { return any && !(integer || decimal || date || dateTime || time); }
    };
    std::vector<Column> m_columns;
};

// The type one value alone would get, with its length; Text when no exact type holds it. For
// tests and the preview's cell tooltips.
ColumnType TypeOfValue(QStringView value);

// The type's name as a CREATE TABLE declares it ("INT", "DECIMAL(5,2)", "NVARCHAR(64)", ...).
QString SqlTypeName(const ColumnType& type, TypeDialect dialect);

LiteralKind LiteralKindOf(const ColumnType& type, TypeDialect dialect);

} // namespace quenlow
