#include "import/SqlText.h"

#include <QByteArray>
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

// The same texts written straight into UTF-8, the bytes the driver takes: a long line's statement
// is then held once, not as UTF-16 text and again as its UTF-8 copy. Every character is encoded as
// the connection's own encoder would encode the UTF-16 text (a lone surrogate as U+FFFD), so both
// ways send the same bytes.

// Values are written a piece at a time, with room made for the longest the piece can become
// (three bytes a UTF-16 unit): the statement grows with what is written, not by a worst case
// reserved up front for the whole row.
constexpr qsizetype kUtf8Piece = 4096;
// Rows of up to this many characters are written through UTF-16 text first (see BuildInsert).
constexpr qsizetype kShortRowCharacters = 4 * kUtf8Piece;

// Room for `n` more bytes after `out` in `text` (whose size is its room; cut at the end).
inline char* Room(QByteArray& text, char* out, qsizetype n) {
    const qsizetype at = out - text.data();
    if (text.size() - at >= n)
        return out;
    text.resize(qMax(at + n, text.size() + text.size() / 2));
    return text.data() + at;
}

inline char* PutUtf8(char* out, const char* text, qsizetype n) {
    std::memcpy(out, text, size_t(n));
    return out + n;
}

template <qsizetype N> inline char* PutUtf8(char* out, const char (&text)[N]) {
    return PutUtf8(out, text, N - 1);
}

inline bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c < 0xDC00;
}
inline bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c < 0xE000;
}

// One character from `p` (two UTF-16 units for a pair) in UTF-8; the units taken.
inline int PutCharacterUtf8(char*& out, const char16_t* p, const char16_t* end) {
    const char16_t c = *p;
    if (c < 0x80) {
        *out++ = char(c);
        return 1;
    }
    if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
        return 1;
    }
    if (IsHighSurrogate(c) && p + 1 < end && IsLowSurrogate(p[1])) {
        const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
        *out++ = char(0xF0 | (u >> 18));
        *out++ = char(0x80 | ((u >> 12) & 0x3F));
        *out++ = char(0x80 | ((u >> 6) & 0x3F));
        *out++ = char(0x80 | (u & 0x3F));
        return 2;
    }
    const char16_t u = (IsHighSurrogate(c) || IsLowSurrogate(c)) ? char16_t(0xFFFD) : c;
    *out++ = char(0xE0 | (u >> 12));
    *out++ = char(0x80 | ((u >> 6) & 0x3F));
    *out++ = char(0x80 | (u & 0x3F));
    return 1;
}

// Writes `text` in UTF-8 with the literal's or the name's rules: `doubled` doubled (none: -1), double
// quotes dropped when `dropQuotes`. Plain ASCII goes eight characters at a time.
char* PutEscapedUtf8(QByteArray& statement, char* out, QStringView text, int doubled, bool dropQuotes) {
    const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = p + text.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16(short(dropQuotes ? int(u'"') : doubled));
    const __m128i special = _mm_set1_epi16(short(doubled));
    const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
#endif
    while (p < end) {
        // A pair that straddles the piece's end is written whole: one unit more than the piece.
        const char16_t* const stop = p + qMin<qsizetype>(end - p, kUtf8Piece);
        out = Room(statement, out, 3 * (stop - p) + 4);
        while (p < stop) {
#if defined(__SSE2__)
            while (stop - p >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i odd = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, special)),
                    _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero), _mm_set1_epi16(-1)));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
                const unsigned mask = unsigned(_mm_movemask_epi8(odd));
                if (mask == 0) {
                    p += 8;
                    out += 8;
                    continue;
                }
                const int at = __builtin_ctz(mask) / 2;
                p += at;
                out += at;
                break;
            }
            if (p == stop)
                break;
#endif
            const char16_t c = *p;
            if (int(c) == doubled) {
                *out++ = char(c);
                *out++ = char(c);
                ++p;
            } else if (dropQuotes && c == u'"') {
                ++p;
            } else {
                p += PutCharacterUtf8(out, p, end);
            }
        }
    }
    return out;
}

// PutLiteral's text in UTF-8.
char* PutLiteralUtf8(QByteArray& statement, char* out, QStringView value, bool first, bool unicode,
                     bool keepQuotes) {
    out = Room(statement, out, 8);
    const qsizetype start = out - statement.data();
    if (unicode)
        *out++ = 'N';
    const qsizetype open = out - statement.data();
    *out++ = '\'';
    out = PutEscapedUtf8(statement, out, value, u'\'', !keepQuotes);
    out = Room(statement, out, 8);
    char* const base = statement.data();
    if (out == base + open + 1)
        return first ? PutUtf8(base + open, "''") : PutUtf8(base + start, "NULL");
    *out++ = '\'';
    return out;
}

// PutTypedLiteral's text in UTF-8. A typed value is short, and written as the UTF-16 text would
// be, then encoded: its rules (a bare number, the date's "T") then live in one place.
char* PutTypedLiteralUtf8(QByteArray& statement, char* out, QStringView value, LiteralKind kind, bool first,
                          bool unicode, bool keepQuotes, QString& scratch) {
    if (kind == LiteralKind::Text)
        return PutLiteralUtf8(statement, out, value, first, unicode, keepQuotes);
    scratch.resize(2 * value.size() + 16);
    auto* const begin = reinterpret_cast<char16_t*>(scratch.data());
    const char16_t* const end = PutTypedLiteral(begin, value, kind, first, unicode, keepQuotes);
    return PutEscapedUtf8(statement, out, QStringView(begin, end - begin), -1, false);
}

template <class Values>
char* PutValuesUtf8(QByteArray& statement, char* out, const Values& values, bool unicodeLiterals,
                    bool keepQuotes, std::span<const LiteralKind> kinds) {
    bool first = true;
    std::size_t k = 0;
    QString scratch;
    for (const auto& value : values) {
        if (kinds.empty())
            out = PutLiteralUtf8(statement, out, QStringView(value), first, unicodeLiterals, keepQuotes);
        else
            out = PutTypedLiteralUtf8(statement, out, QStringView(value),
                                      k < kinds.size() ? kinds[k] : LiteralKind::Text, first, unicodeLiterals,
                                      keepQuotes, scratch);
        out = Room(statement, out, 8);
        *out++ = ',';
        first = false;
        ++k;
    }
    return out;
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

void BuildInsert(QByteArray& statement, QStringView name, const QList<QStringView>& values,
                 bool unicodeLiterals, bool keepQuotes, std::span<const LiteralKind> kinds) {
    qsizetype characters = name.size();
    for (QStringView value : values)
        characters += value.size();
    // A row of ordinary length is written as UTF-16 text, whose writer copies eight characters at a
    // time, and encoded in one sweep: quicker than value by value into UTF-8, and the text is small.
    if (characters <= kShortRowCharacters) {
        thread_local QString text;
        BuildInsertText(text, name, values, unicodeLiterals, keepQuotes, kinds);
        if (statement.capacity() < 3 * text.size() + 16)
            statement = QByteArray(3 * text.size() + 16, Qt::Uninitialized);
        else
            statement.resize(3 * text.size() + 16);
        char* const out = PutEscapedUtf8(statement, statement.data(), text, -1, false);
        statement.resize(out - statement.constData());
        return;
    }
    // Room for the whole statement as it is when every character is one byte (most are), and for
    // one piece more; only characters of more bytes, or doubled ones, grow it. A buffer too small
    // is replaced rather than grown: what it held is not copied.
    qsizetype room = 64 + 3 * name.size() + 3 * kUtf8Piece;
    for (QStringView value : values)
        room += value.size() + 8;
    if (statement.capacity() < room)
        statement = QByteArray(room, Qt::Uninitialized);
    else
        statement.resize(room);
    char* out = PutUtf8(statement.data(), "INSERT INTO [");
    out = PutEscapedUtf8(statement, out, name, u']', true);
    out = Room(statement, out, 16);
    out = PutUtf8(out, "] VALUES(");
    out = PutValuesUtf8(statement, out, values, unicodeLiterals, keepQuotes, kinds);
    out = Room(statement, out, 2);
    --out; // the last "," (or, with no values, the "(")
    out = PutUtf8(out, ");");
    statement.resize(out - statement.constData());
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
