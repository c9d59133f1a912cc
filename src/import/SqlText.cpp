#include "import/SqlText.h"

#include <QSet>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlow {

namespace {

inline char16_t* Put(char16_t* out, const char16_t* text, qsizetype n) {
    std::memcpy(out, text, size_t(n) * sizeof(char16_t));
    return out + n;
}

template <qsizetype N> inline char16_t* Put(char16_t* out, const char16_t (&text)[N]) {
    return Put(out, text, N - 1);
}

// Writes a name for the inside of brackets, "]" doubled, double quotes dropped when asked.
char16_t* PutName(char16_t* out, QStringView name, bool dropQuotes) {
    for (QChar c : name) {
        if (dropQuotes && c == u'"')
            continue;
        *out++ = c.unicode();
        if (c == u']')
            *out++ = u']';
    }
    return out;
}

// Writes the literal of one value: double quotes removed (unless `KeepQuotes`), apostrophes doubled,
// within apostrophes; NULL (or '' in the first position) when nothing is left. Eight characters are copied at a time
// and only a quote or an apostrophe among them needs a step of its own; the output always has room
// for the eight, as every character of the value has two places reserved.
template <bool KeepQuotes>
char16_t* PutLiteral(char16_t* out, QStringView value, bool first, bool unicode) {
    char16_t* const start = out;
    if (unicode)
        *out++ = u'N';
    char16_t* const open = out;
    *out++ = u'\'';
    const auto* p = reinterpret_cast<const char16_t*>(value.utf16());
    const char16_t* const end = p + value.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i apostrophe = _mm_set1_epi16(u'\'');
    auto specials = [&](__m128i v) {
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, apostrophe))));
    };
    const char16_t* copied = p; // from here up to p the output is the input unchanged
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const unsigned mask = specials(v);
        if (mask == 0) {
            p += 8;
            out += 8;
            continue;
        }
        const int at = __builtin_ctz(mask) / 2;
        p += at;
        out += at;
        if (*p++ == u'\'') {
            *out++ = u'\'';
            *out++ = u'\'';
        } else if (KeepQuotes) {
            ++out; // the quote is stored already
        }
        copied = p;
    }
    // The last few characters of a long value: the eight that end the value are loaded, and when
    // the new ones among them are plain, all eight are stored so that they end where the value does
    // (the others land on their own copies).
    const qsizetype left = end - p;
    if (left > 0 && end - copied >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 8));
        if ((specials(v) >> (2 * (8 - left))) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out - (8 - left)), v);
            out += left;
            p = end;
        }
    }
#endif
    // Without branches on the character: it is written with an apostrophe after it, and the output
    // moves on by none (a double quote), one, or two (an apostrophe, now doubled) places.
    for (; p < end; ++p) {
        const char16_t c = *p;
        out[0] = c;
        out[1] = u'\'';
        out += int(KeepQuotes || c != u'"') + int(c == u'\'');
    }
    if (out == open + 1)
        return first ? Put(open, u"''") : Put(start, u"NULL");
    *out++ = u'\'';
    return out;
}

// Writes the literal of one value of the given kind: text by the product's rule, a typed value
// without the N and NULL when empty, whatever its position. A "whole number" that is no plain
// number after all (the file changed after its types were chosen) is quoted, so the server refuses
// it as the value it is instead of reading it as SQL.
char16_t* PutTypedLiteral(char16_t* out, QStringView value, LiteralKind kind, bool first, bool unicode,
                          bool keepQuotes) {
    const auto text = [&](bool isFirst, bool isUnicode) {
        return keepQuotes ? PutLiteral<true>(out, value, isFirst, isUnicode)
                          : PutLiteral<false>(out, value, isFirst, isUnicode);
    };
    switch (kind) {
    case LiteralKind::Text:
        return text(first, unicode);
    case LiteralKind::Bare: {
        char16_t* p = out;
        bool plain = true;
        for (const QChar c : value) {
            const char16_t u = c.unicode();
            if (u == u'"' && !keepQuotes)
                continue;
            plain = plain && ((u >= u'0' && u <= u'9') || u == u'-' || u == u'.');
            *p++ = u;
        }
        if (p == out)
            return Put(out, u"NULL");
        if (plain)
            return p;
        return text(false, false);
    }
    case LiteralKind::SpacedDateTime: {
        char16_t* const end = text(false, false);
        if (end - out > 12 && out[0] == u'\'' && out[11] == u'T')
            out[11] = u' ';
        return end;
    }
    case LiteralKind::Quoted:
        break;
    }
    return text(false, false);
}

template <class Values>
void BuildInsertText(QString& statement, QStringView name, const Values& values, bool unicodeLiterals,
                     bool keepQuotes, std::span<const LiteralKind> kinds) {
    // The longest the text can be: every name character a doubled "]", every value character a
    // doubled apostrophe, and an empty value written NULL. The text is then cut to what was written.
    qsizetype longest = 32 + 2 * name.size();
    for (const auto& value : values)
        longest += 2 * value.size() + 5;
    statement.resize(longest);
    auto* const begin = reinterpret_cast<char16_t*>(statement.data());
    char16_t* out = Put(begin, u"INSERT INTO [");
    out = PutName(out, name, true);
    out = Put(out, u"] VALUES(");
    bool first = true;
    if (kinds.empty()) {
        for (const auto& value : values) {
            out = keepQuotes ? PutLiteral<true>(out, QStringView(value), first, unicodeLiterals)
                             : PutLiteral<false>(out, QStringView(value), first, unicodeLiterals);
            *out++ = u',';
            first = false;
        }
    } else {
        std::size_t k = 0;
        for (const auto& value : values) {
            const LiteralKind kind = k < kinds.size() ? kinds[k] : LiteralKind::Text;
            out = PutTypedLiteral(out, QStringView(value), kind, first, unicodeLiterals, keepQuotes);
            *out++ = u',';
            first = false;
            ++k;
        }
    }
    --out; // the last "," (or, with no values, the "(")
    out = Put(out, u");");
    statement.resize(out - begin);
}

} // namespace

QString EscapeBracketName(QStringView name) {
    QString text(2 * name.size(), Qt::Uninitialized);
    auto* begin = reinterpret_cast<char16_t*>(text.data());
    text.resize(PutName(begin, name, false) - begin);
    return text;
}

QString TableNameFor(const QString& pattern, int i) {
    QString name = pattern;
    return name.replace(QStringLiteral("[counter]"), QString::number(i), Qt::CaseSensitive);
}

QString CleanColumnName(QStringView s) {
    QString clean;
    clean.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            clean.append(c);
    }
    return clean;
}

QStringList UniqueColumnNames(const QStringList& headerFields) {
    QStringList names;
    names.reserve(headerFields.size());
    QSet<QString> taken;
    for (qsizetype k = 0; k < headerFields.size(); ++k) {
        const QString position = QString::number(k + 1);
        QString base = CleanColumnName(headerFields[k]);
        if (base.isEmpty())
            base = QStringLiteral("Column") + position;
        QString name = base;
        if (taken.contains(name.toLower())) {
            name = base + position;
            for (int counter = 2; taken.contains(name.toLower()); ++counter)
                name = base + position + u'_' + QString::number(counter);
        }
        taken.insert(name.toLower());
        names.append(name);
    }
    return names;
}

QString BuildCreateTable(const QString& name, const QStringList& columns, const QString& columnType) {
    const QString type = QStringLiteral("] ") + columnType + QStringLiteral(", ");
    QString text = QStringLiteral("CREATE TABLE [") + EscapeBracketName(name) + QStringLiteral("](");
    for (const QString& column : columns)
        text += u'[' + EscapeBracketName(column) + type;
    text.chop(2);
    text += QStringLiteral(");");
    return text;
}

QString BuildCreateTable(const QString& name, const QStringList& columns, const QStringList& columnTypes) {
    QString text = QStringLiteral("CREATE TABLE [") + EscapeBracketName(name) + QStringLiteral("](");
    for (qsizetype k = 0; k < columns.size(); ++k)
        text += u'[' + EscapeBracketName(columns[k]) + QStringLiteral("] ") +
                columnTypes.value(k, QStringLiteral("TEXT")) + QStringLiteral(", ");
    text.chop(2);
    text += QStringLiteral(");");
    return text;
}

QString BuildInsert(const QString& name, const QStringList& values, bool unicodeLiterals, bool keepQuotes,
                    std::span<const LiteralKind> kinds) {
    QString statement;
    BuildInsertText(statement, name, values, unicodeLiterals, keepQuotes, kinds);
    return statement;
}

void BuildInsert(QString& statement, QStringView name, const QList<QStringView>& values,
                 bool unicodeLiterals, bool keepQuotes, std::span<const LiteralKind> kinds) {
    BuildInsertText(statement, name, values, unicodeLiterals, keepQuotes, kinds);
}

QString StoredValue(QStringView value, bool keepQuotes) {
    // The literal as the statement writes it, then its apostrophes taken off and undoubled: one
    // rule for quotes, so what is shown can never differ from what is sent. The literal needs two
    // places for every character, its apostrophes, and room for the last eight-character copy.
    QString literal(2 * value.size() + 16, Qt::Uninitialized);
    auto* const begin = reinterpret_cast<char16_t*>(literal.data());
    const char16_t* const end = keepQuotes ? PutLiteral<true>(begin, value, true, false)
                                           : PutLiteral<false>(begin, value, true, false);
    QString stored;
    stored.reserve(end - begin);
    for (const char16_t* p = begin + 1; p < end - 1; ++p) {
        stored.append(QChar(*p));
        if (*p == u'\'')
            ++p;
    }
    return stored;
}

QString BuildColumnProbe(const QString& name) {
    return QStringLiteral("SELECT * FROM [") + EscapeBracketName(name) + u']';
}

QString BuildInsertHead(QStringView name) {
    QString head(24 + 2 * name.size(), Qt::Uninitialized); // "INSERT INTO [" and "] VALUES": 21
    auto* const begin = reinterpret_cast<char16_t*>(head.data());
    char16_t* out = Put(begin, u"INSERT INTO [");
    out = PutName(out, name, true);
    out = Put(out, u"] VALUES");
    head.resize(out - begin);
    return head;
}

void AppendInsertValues(QString& text, const QList<QStringView>& values, bool unicodeLiterals, bool keepQuotes,
                        std::span<const LiteralKind> kinds) {
    // As for the single-row text: room for the longest it can be, then cut to what was written.
    qsizetype longest = 2;
    for (QStringView value : values)
        longest += 2 * value.size() + 5;
    const qsizetype at = text.size();
    text.resize(at + longest);
    auto* const begin = reinterpret_cast<char16_t*>(text.data()) + at;
    char16_t* out = begin;
    *out++ = u'(';
    bool first = true;
    std::size_t k = 0;
    for (QStringView value : values) {
        if (kinds.empty())
            out = keepQuotes ? PutLiteral<true>(out, value, first, unicodeLiterals)
                             : PutLiteral<false>(out, value, first, unicodeLiterals);
        else
            out = PutTypedLiteral(out, value, k < kinds.size() ? kinds[k] : LiteralKind::Text, first,
                                  unicodeLiterals, keepQuotes);
        *out++ = u',';
        first = false;
        ++k;
    }
    out[-1] = u')'; // over the last "," (or, with no values, the "(", as the single-row text does)
    text.resize(at + (out - begin));
}

} // namespace quenlow
