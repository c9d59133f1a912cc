// Finishing a run that stopped early, from its report: real files in a temporary folder, measured
// as the run measures them at its start.

#include "core/ErrorReport.h"
#include "import/RunResume.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quenlow;

class TestRunResume : public QObject {
    Q_OBJECT
private slots:
    void filesMatchByPathAndPlace_data();
    void filesMatchByPathAndPlace();
};

namespace {

void Write(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

// Each file of the report is taken up where it stopped only when the run's list has that very
// file at its place, unchanged since the run measured it; anything else is refused with why.
void TestRunResume::filesMatchByPathAndPlace_data() {
    QTest::addColumn<QStringList>("listed");   // the run's list, by name in the folder
    QTest::addColumn<QStringList>("reported"); // the report's files, in order
    QTest::addColumn<QByteArray>("changeA");   // written over a.csv after the run measured it
    QTest::addColumn<QList<qint64>>("afterLines");
    QTest::addColumn<QString>("error");

    QTest::newRow("the same files") << QStringList{"a.csv", "b.csv"} << QStringList{"a.csv", "b.csv"}
                                    << QByteArray() << QList<qint64>{4, 2} << QString();
    QTest::newRow("one file listed twice, each place its own")
        << QStringList{"a.csv", "a.csv"} << QStringList{"a.csv", "a.csv"} << QByteArray()
        << QList<qint64>{4, 2} << QString();
    QTest::newRow("the run stopped before its second file")
        << QStringList{"a.csv", "b.csv"} << QStringList{"a.csv"} << QByteArray() << QList<qint64>{4}
        << QString();
    QTest::newRow("the report's file is another at that place")
        << QStringList{"a.csv", "b.csv"} << QStringList{"b.csv", "a.csv"} << QByteArray() << QList<qint64>{}
        << "its file 1 is %1/b.csv, and the run's list has %1/a.csv in that place";
    QTest::newRow("a file changed since")
        << QStringList{"a.csv", "b.csv"} << QStringList{"a.csv", "b.csv"} << QByteArray("x,y\n1,2\n3,4\n")
        << QList<qint64>{} << "%1/a.csv changed since the interrupted run (its size was";
}

void TestRunResume::filesMatchByPathAndPlace() {
    QFETCH(QStringList, listed);
    QFETCH(QStringList, reported);
    QFETCH(QByteArray, changeA);
    QFETCH(QList<qint64>, afterLines);
    QFETCH(QString, error);

    QTemporaryDir dir;
    Write(dir.filePath(QStringLiteral("a.csv")), "x,y\n1,2\n3,4\n5,6\n");
    Write(dir.filePath(QStringLiteral("b.csv")), "x,y\n7,8\n");
    QStringList paths;
    for (const QString& name : listed)
        paths << dir.filePath(name);
    RunReport report;
    report.interrupted = true;
    report.plan = MakeRunPlan(ImportOptions{}, paths, true);
    for (qsizetype k = 0; k < reported.size(); ++k) {
        FileReport file;
        file.index = int(k) + 1;
        file.path = dir.filePath(reported[k]);
        file.lastLineDone = k == 0 ? 4 : 2;
        report.files.append(file);
    }
    if (!changeA.isEmpty())
        Write(dir.filePath(QStringLiteral("a.csv")), changeA);

    try {
        const RunResume resume = PrepareRunResume(report, QStringLiteral("run.json"));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("resumed, and should be refused: ") + error));
        QCOMPARE(resume.files, paths);
        QList<qint64> after;
        for (const ResumePoint& point : resume.points)
            after << point.afterLine;
        QCOMPARE(after, afterLines);
    } catch (const Error& e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.description()));
        QVERIFY2(e.description().contains(error.arg(dir.path())), qPrintable(e.description()));
    }
}

QUENLOW_CORE_TEST_MAIN(TestRunResume)
#include "tst_runresume.moc"
