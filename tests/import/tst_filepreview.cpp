#include "import/FilePreview.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quenlow;

namespace {

enum class Mode { CreateFromFirstLine, CreateTyped, Append, AppendSkippingFirst };

ImportOptions OptionsFor(const QString& separator, Mode mode) {
    ImportOptions options;
    ApplySeparator(options, separator);
    options.tableMode = mode == Mode::Append || mode == Mode::AppendSkippingFirst ? TableMode::AppendExisting
                                                                                  : TableMode::CreateNew;
    options.columnNaming = mode == Mode::CreateTyped ? ColumnNaming::AskUser : ColumnNaming::FirstLine;
    options.skipFirstLine = mode == Mode::AppendSkippingFirst;
    options.appendTable = QStringLiteral("Orders");
    return options;
}

QString MarkName(PreviewMark mark) {
    switch (mark) {
    case PreviewMark::None:
        return QStringLiteral("sent");
    case PreviewMark::Empty:
        return QStringLiteral("empty");
    case PreviewMark::OneField:
        return QStringLiteral("onefield");
    case PreviewMark::Cut:
        return QStringLiteral("cut");
    case PreviewMark::Padded:
        return QStringLiteral("padded");
    case PreviewMark::OneLine:
        return QStringLiteral("oneline");
    }
    return {};
}

// "LINE MARK v1|v2|...", one string per row, so a table row states the whole preview at a glance.
QStringList Rows(const FilePreview& preview) {
    QStringList rows;
    for (const PreviewRow& row : preview.rows)
        rows << QStringLiteral("%1 %2 %3")
                    .arg(row.line)
                    .arg(MarkName(row.mark), row.values.join(QLatin1Char('|')));
    return rows;
}

QString Samples() {
    return QStringLiteral(QUENLOW_SOURCE_DIR "/data/Samples/");
}

} // namespace

class TestFilePreview : public QObject {
    Q_OBJECT
private slots:
    void cutsAsTheImport_data();
    void cutsAsTheImport();
    void readsOnlyTheHead();
    void unreadableFile();
    void hintOnSamples_data();
    void hintOnSamples();
    void textTable();
    void appendToATableOfAnotherWidth();
};

void TestFilePreview::cutsAsTheImport_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("hint");

    const auto m = [](Mode mode) { return int(mode); };
    QTest::newRow("comma, first line names the columns (cleaned, made unique)")
        << QByteArray("Order No,Name,name,\nA,B,C,D\n") << "," << m(Mode::CreateFromFirstLine)
        << QStringList{"OrderNo", "Name", "name3", "Column4"} << QStringList{"2 sent A|B|C|D"} << "UTF-8"
        << "";
    QTest::newRow("skipped, cut and padded lines")
        << QByteArray("a;b;c\r\n\r\nno separator\r\n1;2;3;4\r\n1;2\r\n1;2;3\r\n") << ";"
        << m(Mode::CreateFromFirstLine) << QStringList{"a", "b", "c"}
        << QStringList{"2 empty ", "3 onefield no separator", "4 cut 1|2|3", "5 padded 1|2|", "6 sent 1|2|3"}
        << "UTF-8"
        << "";
    QTest::newRow("typed names not known yet")
        << QByteArray("x|y\n1|2\n") << "|" << m(Mode::CreateTyped) << QStringList{"Column 1", "Column 2"}
        << QStringList{"2 sent 1|2"} << "UTF-8"
        << "";
    QTest::newRow("append: the first line is a row")
        << QByteArray("1, 2\n3, 4, 5\n") << ", " << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 sent 1|2", "2 cut 3|4"} << "UTF-8"
        << "";
    QTest::newRow("append skipping the first line")
        << QByteArray("h1\th2\n1\t2\n") << "\t" << m(Mode::AppendSkippingFirst)
        << QStringList{"Column 1", "Column 2"} << QStringList{"2 sent 1|2"} << "UTF-8"
        << "";
    QTest::newRow("append: a file of one line sends nothing")
        << QByteArray("1,2\n") << "," << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 oneline 1|2"} << "UTF-8"
        << "";
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("Name|Price\nCr\xe8me|4,50 \x80\n") << "|" << m(Mode::CreateFromFirstLine)
        << QStringList{"Name", "Price"} << QStringList{QString::fromUtf8("2 sent Crème|4,50 €")}
        << "Windows-1252"
        << "";
    QTest::newRow("UTF-16 LE with mark") << QByteArray("\xff\xfe"
                                                       "a\0;\0b\0\n\0"
                                                       "1\0;\0"
                                                       "2\0\n\0",
                                                       18)
                                         << ";" << m(Mode::CreateFromFirstLine) << QStringList{"a", "b"}
                                         << QStringList{"2 sent 1|2"} << "UTF-16 LE"
                                         << "";
    QTest::newRow("wrong separator: a hint, and the import's cut all the same")
        << QByteArray("a;b;c\n1;2;3\n") << "," << m(Mode::CreateFromFirstLine) << QStringList{"abc"}
        << QStringList{"2 onefield 1;2;3"} << "UTF-8"
        << ";";
    QTest::newRow("a one-column file gets no hint")
        << QByteArray("name\nAnn\nBob\n") << "," << m(Mode::Append) << QStringList{"Column 1"}
        << QStringList{"1 onefield name", "2 onefield Ann", "3 onefield Bob"} << "UTF-8"
        << "";
    QTest::newRow("empty first line: no columns, no rows")
        << QByteArray("\na,b\n") << "," << m(Mode::CreateFromFirstLine) << QStringList{} << QStringList{}
        << "UTF-8"
        << "";
}

void TestFilePreview::cutsAsTheImport() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(int, mode);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    QFETCH(QString, encoding);
    QFETCH(QString, hint);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const FilePreview preview = BuildFilePreview(path, {OptionsFor(separator, Mode(mode)), {}, {}});
    QVERIFY2(preview.problem.isEmpty(), qPrintable(preview.problem));
    QCOMPARE(preview.headers, headers);
    QCOMPARE(Rows(preview), rows);
    QVERIFY(preview.encoding);
    QCOMPARE(TextEncodingName(*preview.encoding), encoding);
    QCOMPARE(preview.hint ? preview.hint->separator : QString(), hint);
    QVERIFY(preview.wholeFile);
    QCOMPARE(preview.fileSkipped.isEmpty(), !headers.isEmpty());
    // The line under the table states the encoding and the first line's width.
    const QString summary = PreviewSummary(preview);
    QVERIFY2(summary.startsWith(encoding + QStringLiteral(", ")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("%1 field(s) in the first line").arg(preview.width)),
             qPrintable(summary));
}

void TestFilePreview::readsOnlyTheHead() {
    // Far more than the head: the preview stops at its rows and never keeps a line the head cut.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("id,text\n");
    for (int i = 1; i <= 200000; ++i)
        file.write(QByteArray::number(i) + ",some text to make the file long\n");
    file.close();
    ImportOptions options = OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine);
    FilePreview preview = BuildFilePreview(path, {options, {}, {}});
    QVERIFY(!preview.wholeFile);
    QCOMPARE(preview.rows.size(), kPreviewRows);
    QCOMPARE(preview.rows.last().line, qint64(kPreviewRows + 1));
    QCOMPARE(preview.linesRead, qint64(kPreviewRows + 1));

    // A small file of more rows than are shown is not said to be read whole.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("id,text\n");
    for (int i = 1; i <= kPreviewRows + 5; ++i)
        file.write(QByteArray::number(i) + ",x\n");
    file.close();
    preview = BuildFilePreview(path, {options, {}, {}});
    QCOMPARE(preview.rows.size(), kPreviewRows);
    QVERIFY(!preview.wholeFile);
    QVERIFY(!PreviewSummary(preview).contains(QStringLiteral("whole")));

    // A first line longer than the head is said to be so, not cut at the head's end.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(kPreviewHeadBytes + 10, 'x') + ",y\n1,2\n");
    file.close();
    preview = BuildFilePreview(path, {options, {}, {}});
    QVERIFY(preview.problem.isEmpty());
    QVERIFY(preview.rows.isEmpty());
    QVERIFY(preview.headers.isEmpty());
    QVERIFY2(preview.fileSkipped.contains(QStringLiteral("longer than")), qPrintable(preview.fileSkipped));
}

void TestFilePreview::unreadableFile() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.csv"));
    const FilePreview preview =
        BuildFilePreview(missing, {OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine), {}, {}});
    QVERIFY(preview.rows.isEmpty());
    QVERIFY(preview.headers.isEmpty());
    QVERIFY2(preview.problem.startsWith(QStringLiteral("Cannot open ") + missing),
             qPrintable(preview.problem));
    QCOMPARE(PreviewSummary(preview), preview.problem);
}

void TestFilePreview::hintOnSamples_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("hint");

    QTest::newRow("semicolon sample under comma") << "4-orders-semicolon.txt"
                                                  << ","
                                                  << ";";
    QTest::newRow("semicolon sample under comma-space") << "4-orders-semicolon.txt"
                                                        << ", "
                                                        << ";";
    QTest::newRow("semicolon sample under its own separator") << "4-orders-semicolon.txt"
                                                              << ";"
                                                              << "";
    QTest::newRow("comma-space sample under pipe") << "3-cities-comma-space.txt"
                                                   << "|"
                                                   << ", ";
    QTest::newRow("comma-space sample under comma: even already") << "3-cities-comma-space.txt"
                                                                  << ","
                                                                  << "";
    QTest::newRow("pipe sample under comma") << "6-products-pipe-windows-1252.txt"
                                             << ","
                                             << "|";
    QTest::newRow("comma sample under comma-space") << "1-people.csv"
                                                    << ", "
                                                    << ",";
}

void TestFilePreview::hintOnSamples() {
    QFETCH(QString, file);
    QFETCH(QString, separator);
    QFETCH(QString, hint);
    const FilePreview preview =
        BuildFilePreview(Samples() + file, {OptionsFor(separator, Mode::CreateFromFirstLine), {}, {}});
    QVERIFY2(preview.problem.isEmpty(), qPrintable(preview.problem));
    QCOMPARE(preview.hint ? preview.hint->separator : QString(), hint);
    if (preview.hint && hint == QLatin1String(";"))
        QCOMPARE(SeparatorHintText(*preview.hint), QStringLiteral("This file looks separated by \";\"."));
}

void TestFilePreview::textTable() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Id,Name\n7,Ann\n10,Bob,extra\n\n");
    file.close();
    const FilePreview preview =
        BuildFilePreview(path, {OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine), {}, {}});
    QCOMPARE(PreviewTableText(preview), QStringLiteral("Line  Id  Name\n"
                                                       "----  --  ----  ---------------\n"
                                                       "   2  7   Ann\n"
                                                       "   3  10  Bob   cut\n"
                                                       "   4            skipped (empty)\n"));
}

// When the caller knows the chosen table's width, a file of another width is said to be skipped, as
// the import skips it.
void TestFilePreview::appendToATableOfAnotherWidth() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1,2,3\n4,5,6\n");
    file.close();
    const ImportOptions options = OptionsFor(QStringLiteral(","), Mode::Append);
    QVERIFY(BuildFilePreview(path, {options, 3, {}}).fileSkipped.isEmpty());
    const FilePreview other = BuildFilePreview(path, {options, 2, {}});
    QCOMPARE(
        other.fileSkipped,
        QStringLiteral("The file has 3 columns, the table Orders has 2: the import would skip this file."));
    QCOMPARE(Rows(other), (QStringList{"1 sent 1|2|3", "2 sent 4|5|6"}));
}

QUENLOW_CORE_TEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"
