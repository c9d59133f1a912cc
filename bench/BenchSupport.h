#pragma once

// What the benchmarks share: a failed step ends the benchmark with its reason, and a user who
// answers every box with OK, so a run ends as it would on screen.

#include "core/UserPort.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace quenlow::bench {

// The benchmark's name in every failure it reports; each benchmark defines it.
extern const char* const kBenchName;

inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s failed\n", kBenchName, what);
        std::exit(1);
    }
}

// Answers every box with OK and remembers the texts.
class SilentUser : public UserPort {
public:
    MessageAnswer message(const QString& text, const QString&, MessageIcon, MessageButtons) override {
        texts << text;
        return MessageAnswer::Ok;
    }
    QString input(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QStringList&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openWithDesktop(const QString&) override { return false; }
    QStringList texts;
};

} // namespace quenlow::bench
