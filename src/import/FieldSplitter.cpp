#include "import/FieldSplitter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlow {

// Finds the separator by its first character, eight characters at a time, and writes the views
// straight into the list's storage: the import cuts every line of a file here.
void SplitFieldViews(QStringView line, QStringView separator, QList<QStringView>& fields) {
    fields.resize(0);
    if (line.isEmpty())
        return;
    if (separator.isEmpty()) {
        fields.append(line);
        return;
    }
    const auto* const s = reinterpret_cast<const char16_t*>(line.utf16());
    const auto* const sep = reinterpret_cast<const char16_t*>(separator.utf16());
    const qsizetype n = line.size();
    const qsizetype m = separator.size();

    qsizetype count = 0;
    QStringView* out = nullptr;
    qsizetype from = 0; // where the current field starts; no match may begin before it
    auto cutAt = [&](qsizetype at) {
        if (count == fields.size()) {
            fields.resize(qMax<qsizetype>(16, 2 * count));
            out = fields.data();
        }
        out[count++] = QStringView(s + from, at - from);
    };
    auto tryAt = [&](qsizetype at) {
        if (at >= from &&
            (m == 1 || std::memcmp(s + at + 1, sep + 1, size_t(m - 1) * sizeof(char16_t)) == 0)) {
            cutAt(at);
            from = at + m;
        }
    };

    const qsizetype lastStart = n - m; // the last place a separator can begin
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(sep[0]));
    for (; i + 8 <= lastStart + 1; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, first))); mask != 0;) {
            const int bit = __builtin_ctz(mask);
            tryAt(i + bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if (s[i] == sep[0])
            tryAt(i);
    cutAt(n);
    fields.resize(count);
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
