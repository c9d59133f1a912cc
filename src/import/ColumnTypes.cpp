#include "import/ColumnTypes.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace quenlow {

namespace {

// The most digits a DECIMAL holds, on a SQL Server and in the report's types alike.
constexpr int kMaxPrecision = 38;
// DATETIME2 and TIME keep at most seven digits of a second.
constexpr int kMaxFraction = 7;
// Past this many characters an NVARCHAR must be MAX.
constexpr int kMaxSizedText = 4000;

// What one value could be stored as, exactly.
struct Shape {
    bool integer = false;
    bool decimal = false;
    bool date = false;
    bool dateTime = false;
    bool time = false;
    bool fitsInt = false;
    bool fitsBigInt = false;
    int digits = 0;
    int scale = 0;
    int fraction = 0;
};

inline bool IsDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Whether the digits (no sign, no leading zero) stay within `limit`, a number of the same kind.
bool WithinLimit(QStringView digits, const char* limit) {
    const auto size = qsizetype(std::strlen(limit));
    if (digits.size() != size)
        return digits.size() < size;
    for (qsizetype i = 0; i < size; ++i) {
        if (digits[i].unicode() != char16_t(limit[i]))
            return digits[i].unicode() < char16_t(limit[i]);
    }
    return true;
}

// [-]digits[.digits], written as a number reads back: no "+", no leading zero before other
// digits, no point without digits on both sides, and no minus on a zero (it reads back "0").
void NumberShape(QStringView v, Shape& shape) {
    qsizetype i = 0;
    const bool negative = !v.isEmpty() && v[0] == u'-';
    if (negative)
        ++i;
    const qsizetype start = i;
    while (i < v.size() && IsDigit(v[i]))
        ++i;
    const qsizetype intDigits = i - start;
    if (intDigits == 0 || (intDigits > 1 && v[start] == u'0'))
        return;
    bool zero = v[start] == u'0';
    if (i == v.size()) {
        if ((negative && zero) || intDigits > kMaxPrecision)
            return;
        shape.integer = true;
        shape.digits = int(intDigits);
        const QStringView digits = v.mid(start);
        shape.fitsInt = WithinLimit(digits, negative ? "2147483648" : "2147483647");
        shape.fitsBigInt = WithinLimit(digits, negative ? "9223372036854775808" : "9223372036854775807");
        return;
    }
    if (v[i] != u'.')
        return;
    const qsizetype point = ++i;
    while (i < v.size() && IsDigit(v[i])) {
        zero = zero && v[i] == u'0';
        ++i;
    }
    const qsizetype scale = i - point;
    if (scale == 0 || i != v.size() || (negative && zero) || intDigits + scale > kMaxPrecision)
        return;
    shape.decimal = true;
    shape.digits = int(intDigits);
    shape.scale = int(scale);
}

int TwoDigits(QStringView v, qsizetype at) {
    if (at + 2 > v.size() || !IsDigit(v[at]) || !IsDigit(v[at + 1]))
        return -1;
    return (v[at].unicode() - u'0') * 10 + (v[at + 1].unicode() - u'0');
}

// hh:mm[:ss[.f...]] from `at` to the end; the fraction digits, or -1 when it is no time of day.
int TimeFraction(QStringView v, qsizetype at) {
    const int hours = TwoDigits(v, at);
    if (hours < 0 || hours > 23 || at + 2 >= v.size() || v[at + 2] != u':')
        return -1;
    const int minutes = TwoDigits(v, at + 3);
    if (minutes < 0 || minutes > 59)
        return -1;
    qsizetype i = at + 5;
    if (i == v.size())
        return 0;
    if (v[i] != u':')
        return -1;
    const int seconds = TwoDigits(v, i + 1);
    if (seconds < 0 || seconds > 59)
        return -1;
    i += 3;
    if (i == v.size())
        return 0;
    if (v[i] != u'.')
        return -1;
    const qsizetype from = ++i;
    while (i < v.size() && IsDigit(v[i]))
        ++i;
    const qsizetype fraction = i - from;
    if (fraction == 0 || fraction > kMaxFraction || i != v.size())
        return -1;
    return int(fraction);
}

// yyyy-mm-dd at the start of `v`, a day of the calendar from year 1 to 9999.
bool IsoDateAtStart(QStringView v) {
    if (v.size() < 10 || v[4] != u'-' || v[7] != u'-')
        return false;
    for (const qsizetype at : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!IsDigit(v[at]))
            return false;
    const int year = TwoDigits(v, 0) * 100 + TwoDigits(v, 2);
    return year >= 1 && QDate::isValid(year, TwoDigits(v, 5), TwoDigits(v, 8));
}

void TemporalShape(QStringView v, Shape& shape) {
    if (v.size() >= 5 && v[2] == u':') {
        const int fraction = TimeFraction(v, 0);
        if (fraction >= 0) {
            shape.time = true;
            shape.fraction = fraction;
        }
        return;
    }
    if (!IsoDateAtStart(v))
        return;
    if (v.size() == 10) {
        shape.date = true;
        return;
    }
    if (v[10] != u' ' && v[10] != u'T')
        return;
    const int fraction = TimeFraction(v, 11);
    if (fraction >= 0) {
        shape.dateTime = true;
        shape.fraction = fraction;
    }
}

Shape ShapeOf(QStringView v) {
    Shape shape;
    if (v.isEmpty())
        return shape;
    const char16_t c = v[0].unicode();
    if (c == u'-' || (c >= u'0' && c <= u'9')) {
        NumberShape(v, shape);
        if (!shape.integer && !shape.decimal && c != u'-')
            TemporalShape(v, shape);
    }
    return shape;
}

// Room for longer values appended later, in steps a reader of the table recognises.
int SizedLength(int longest) {
    static constexpr std::array<int, 9> kSteps{16, 32, 64, 128, 256, 512, 1024, 2048, kMaxSizedText};
    const int wanted = longest + longest / 4;
    for (const int step : kSteps)
        if (step >= wanted)
            return step;
    return kMaxSizedText;
}

} // namespace

void ColumnTypeDetector::observeValue(int column, QStringView value) {
    if (column < 0)
        return;
    if (std::size_t(column) >= m_columns.size())
        m_columns.resize(std::size_t(column) + 1);
    Column& c = m_columns[std::size_t(column)];
    c.length = std::max(c.length, int(std::min<qsizetype>(value.size(), std::numeric_limits<int>::max())));
    if (value.isEmpty())
        return;
    c.any = true;
    // Once nothing but text is left, the values only count for their length.
    if (c.settled())
        return;
    const Shape shape = ShapeOf(value);
    c.integer = c.integer && shape.integer;
    c.decimal = c.decimal && shape.decimal && (c.scale < 0 || c.scale == shape.scale);
    c.date = c.date && shape.date;
    c.dateTime = c.dateTime && shape.dateTime;
    c.time = c.time && shape.time;
    if (c.integer) {
        c.fitsInt = c.fitsInt && shape.fitsInt;
        c.fitsBigInt = c.fitsBigInt && shape.fitsBigInt;
    }
    if (c.integer || c.decimal)
        c.digits = std::max(c.digits, shape.digits);
    if (c.decimal)
        c.scale = shape.scale;
    if (c.dateTime || c.time)
        c.fraction = std::max(c.fraction, shape.fraction);
}

QList<ColumnType> ColumnTypeDetector::types(int width) const {
    QList<ColumnType> types;
    types.reserve(width);
    for (int k = 0; k < width; ++k) {
        ColumnType type;
        if (std::size_t(k) >= m_columns.size()) {
            types.append(type);
            continue;
        }
        const Column& c = m_columns[std::size_t(k)];
        type.length = c.length;
        if (!c.any) {
            // Only empty values: nothing to choose a type from.
        } else if (c.integer) {
            type.kind = c.fitsInt ? ColumnKind::Int : c.fitsBigInt ? ColumnKind::BigInt : ColumnKind::Decimal;
            if (type.kind == ColumnKind::Decimal)
                type.precision = c.digits;
        } else if (c.decimal && c.digits + c.scale <= kMaxPrecision) {
            type.kind = ColumnKind::Decimal;
            type.precision = c.digits + c.scale;
            type.scale = c.scale;
        } else if (c.date) {
            type.kind = ColumnKind::Date;
        } else if (c.dateTime) {
            type.kind = ColumnKind::DateTime;
            type.fraction = c.fraction;
        } else if (c.time) {
            type.kind = ColumnKind::Time;
            type.fraction = c.fraction;
        }
        if (type.kind != ColumnKind::Text)
            type.length = 0;
        types.append(type);
    }
    return types;
}

ColumnType TypeOfValue(QStringView value) {
    ColumnTypeDetector detector;
    detector.observe(0, value);
    return detector.types(1).first();
}

QString SqlTypeName(const ColumnType& type, TypeDialect dialect) {
    const bool server = dialect == TypeDialect::SqlServer;
    switch (type.kind) {
    case ColumnKind::Int:
        return QStringLiteral("INT");
    case ColumnKind::BigInt:
        return QStringLiteral("BIGINT");
    case ColumnKind::Decimal:
        // The embedded default would keep a DECIMAL as a floating-point number: "12.50" would
        // read back "12.5", and a 20-digit number lose its last digits. Text keeps it as written.
        return server ? QStringLiteral("DECIMAL(%1,%2)").arg(type.precision).arg(type.scale)
                      : QStringLiteral("TEXT");
    case ColumnKind::Date:
        return QStringLiteral("DATE");
    case ColumnKind::DateTime:
        return QStringLiteral("DATETIME2(%1)").arg(type.fraction);
    case ColumnKind::Time:
        return QStringLiteral("TIME(%1)").arg(type.fraction);
    case ColumnKind::Text:
        break;
    }
    if (type.length > kMaxSizedText)
        // The embedded default takes no MAX as a length, and keeps text of any length in any column.
        return server ? QStringLiteral("NVARCHAR(MAX)") : QStringLiteral("NVARCHAR");
    return QStringLiteral("NVARCHAR(%1)").arg(SizedLength(type.length));
}

LiteralKind LiteralKindOf(const ColumnType& type, TypeDialect dialect) {
    switch (type.kind) {
    case ColumnKind::Text:
        return LiteralKind::Text;
    case ColumnKind::Int:
    case ColumnKind::BigInt:
        return LiteralKind::Bare;
    case ColumnKind::DateTime:
        return dialect == TypeDialect::SqlServer ? LiteralKind::SpacedDateTime : LiteralKind::Quoted;
    case ColumnKind::Decimal:
    case ColumnKind::Date:
    case ColumnKind::Time:
        break;
    }
    return LiteralKind::Quoted;
}

} // namespace quenlow
