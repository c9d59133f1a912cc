#pragma once

// What every fuzz target checks with: a failed check aborts with its reason, which is what the
// fuzzer catches and what the corpus test reports.

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace quenlow::fuzz {

// The target's name in every failure it reports; each target defines it.
extern const char* const kTargetName;

[[noreturn]] inline void Fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "%s: %s\n%s\n", kTargetName, what, qPrintable(detail));
    std::abort();
}

inline void Check(bool ok, const char* what, const QString& detail = QString()) {
    if (!ok)
        Fail(what, detail);
}

// A text as a failure shows it: printable ASCII as it is, any other character as \uXXXX.
inline QString Shown(const QString& s) {
    QString shown;
    for (QChar c : s)
        shown += c.unicode() >= 0x20 && c.unicode() < 0x7F
                     ? QString(c)
                     : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    return shown;
}

} // namespace quenlow::fuzz
