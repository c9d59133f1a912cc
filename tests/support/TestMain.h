#pragma once

// main() for the test executables: every run gets a fresh temporary HOME (and XDG folders inside
// it), so the settings store, the file dialogs' memory and the samples' "Snapshot" never touch the
// user's own files.
//
//     QUENLOW_TEST_MAIN(TestSettings)        // QApplication, for widget tests
//     QUENLOW_CORE_TEST_MAIN(TestSplitter)   // QCoreApplication

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace quenlow::test {

inline QTemporaryDir& FreshHome() {
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quenlow-test-home-XXXXXX"));
    return home;
}

inline void UseFreshHome() {
    const QByteArray home = QFile::encodeName(FreshHome().path());
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
}

} // namespace quenlow::test

#define QUENLOW_TEST_MAIN_WITH(AppClass, TestClass)                                                         \
    int main(int argc, char* argv[]) {                                                                     \
        quenlow::test::UseFreshHome();                                                                     \
        AppClass app(argc, argv);                                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                           \
        TestClass tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                              \
    }

#define QUENLOW_CORE_TEST_MAIN(TestClass) QUENLOW_TEST_MAIN_WITH(QCoreApplication, TestClass)

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define QUENLOW_TEST_MAIN(TestClass) QUENLOW_TEST_MAIN_WITH(QApplication, TestClass)
#endif
