/*
 * Checks the import preview built by BuildFilePreview: each test writes bytes to a temporary file
 * (or names a sample file), builds ImportOptions through OptionsFor, passes them in a
 * PreviewRequest, and checks the headers, the marked rows, the encoding, the separator and
 * quoted-field hints and the guessed column types against what the import itself would do. Rows
 * flattens the preview's rows into one "line mark values" string each, so a whole expected preview
 * fits in a single data cell. The text helpers PreviewSummary, PreviewTableText, PreviewMarkText
 * and SeparatorHintText are checked against the same preview they are given.
 */
#include "import/FilePreview.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace quenlow;

namespace {

// Each mode stands for one combination of table mode, column naming, skipped first line and quoted
// fields, set up in OptionsFor.
enum class Mode { CreateFromFirstLine, CreateTyped, Append, AppendSkippingFirst, CreateQuoted };

// Both append modes target an existing table, only CreateTyped asks for the column names, and the
// append table is always "Orders", which is the name the skipped-file message quotes.
ImportOptions OptionsFor(const QString& separator, Mode mode) {
    ImportOptions options;
    ApplySeparator(options, separator);
    options.tableMode = mode == Mode::Append || mode == Mode::AppendSkippingFirst ? TableMode::AppendExisting
                                                                                  : TableMode::CreateNew;
    options.columnNaming = mode == Mode::CreateTyped ? ColumnNaming::AskUser : ColumnNaming::FirstLine;
    options.skipFirstLine = mode == Mode::AppendSkippingFirst;
    options.quotedFields = mode == Mode::CreateQuoted;
    options.appendTable = QStringLiteral("Orders");
    return options;
}

// An unmarked row is one the import sends, so None is written "sent" in the expected rows; the
// return after the switch covers values outside the enum.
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
    case PreviewMark::FileSkipped:
        return QStringLiteral("fileskipped");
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
    // The macro is a string literal pasted before the folder, and the trailing slash lets a
    // sample's file name be appended directly.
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
    void quotedFieldsHint_data();
    void quotedFieldsHint();
    void detectedTypesAreAGuessFromTheRowsShown();
};

void TestFilePreview::cutsAsTheImport_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    // The mode is carried as an int and cast back with Mode(mode) in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("hint");
    // Appending: the chosen table's width as the window has read it; 0 while it is not known.
    QTest::addColumn<int>("tableWidth");

    const auto m = [](Mode mode) { return int(mode); };
    // The space in "Order No" is dropped, the second "name" clashes with "Name" and becomes
    // "name3" after its column number, and the empty fourth name becomes "Column4".
    QTest::newRow("comma, first line names the columns (cleaned, made unique)")
        << QByteArray("Order No,Name,name,\nA,B,C,D\n") << "," << m(Mode::CreateFromFirstLine)
        << QStringList{"OrderNo", "Name", "name3", "Column4"} << QStringList{"2 sent A|B|C|D"} << "UTF-8"
        << "" << 0;
    QTest::newRow("skipped, cut and padded lines")
        << QByteArray("a;b;c\r\n\r\nno separator\r\n1;2;3;4\r\n1;2\r\n1;2;3\r\n") << ";"
        << m(Mode::CreateFromFirstLine) << QStringList{"a", "b", "c"}
        << QStringList{"2 empty ", "3 onefield no separator", "4 cut 1|2|3", "5 padded 1|2|", "6 sent 1|2|3"}
        << "UTF-8"
        << "" << 0;
    // With names asked of the user, the headers are numbered placeholders, and the first line is
    // still not shown as a row.
    QTest::newRow("typed names not known yet")
        << QByteArray("x|y\n1|2\n") << "|" << m(Mode::CreateTyped) << QStringList{"Column 1", "Column 2"}
        << QStringList{"2 sent 1|2"} << "UTF-8"
        << "" << 0;
    QTest::newRow("append: the first line is a row")
        << QByteArray("1, 2\n3, 4, 5\n") << ", " << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 sent 1|2", "2 cut 3|4"} << "UTF-8"
        << "" << 0;
    QTest::newRow("append skipping the first line")
        << QByteArray("h1\th2\n1\t2\n") << "\t" << m(Mode::AppendSkippingFirst)
        << QStringList{"Column 1", "Column 2"} << QStringList{"2 sent 1|2"} << "UTF-8"
        << "" << 0;
    // A file with only one line is marked "oneline" instead of "sent".
    QTest::newRow("append: a file of one line sends nothing")
        << QByteArray("1,2\n") << "," << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 oneline 1|2"} << "UTF-8"
        << "" << 0;
    // The bytes are not valid UTF-8, so they are read as Windows-1252, where 0xE8 is "è" and 0x80
    // is the euro sign.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("Name|Price\nCr\xe8me|4,50 \x80\n") << "|" << m(Mode::CreateFromFirstLine)
        << QStringList{"Name", "Price"} << QStringList{QString::fromUtf8("2 sent Crème|4,50 €")}
        << "Windows-1252"
        << "" << 0;
    // The length 18 is given because the literal holds NUL bytes: 2 for the byte-order mark, 8 for
    // the first line and 4 for each half of the second.
    QTest::newRow("UTF-16 LE with mark") << QByteArray("\xff\xfe"
                                                       "a\0;\0b\0\n\0"
                                                       "1\0;\0"
                                                       "2\0\n\0",
                                                       18)
                                         << ";" << m(Mode::CreateFromFirstLine) << QStringList{"a", "b"}
                                         << QStringList{"2 sent 1|2"} << "UTF-16 LE"
                                         << "" << 0;
    QTest::newRow("wrong separator: a hint, and the import's cut all the same")
        << QByteArray("a;b;c\n1;2;3\n") << "," << m(Mode::CreateFromFirstLine) << QStringList{"abc"}
        << QStringList{"2 onefield 1;2;3"} << "UTF-8"
        << ";" << 0;
    // No hint is offered here because every line is one field.
    QTest::newRow("a one-column file gets no hint")
        << QByteArray("name\nAnn\nBob\n") << "," << m(Mode::Append) << QStringList{"Column 1"}
        << QStringList{"1 onefield name", "2 onefield Ann", "3 onefield Bob"} << "UTF-8"
        << "" << 0;
    QTest::newRow("empty first line: no columns, no rows")
        << QByteArray("\na,b\n") << "," << m(Mode::CreateFromFirstLine) << QStringList{} << QStringList{}
        << "UTF-8"
        << "" << 0;
    // The values are those the statement stores: double quotes removed, except from the values of
    // quoted fields; a skipped line is shown as it was cut.
    QTest::newRow("double quotes removed as the statement removes them")
        << QByteArray("a,b\n\"x\",say \"hi\"\n\"\"\"\",O'Brien\n\"no separator\"\n") << ","
        << m(Mode::CreateFromFirstLine) << QStringList{"a", "b"}
        << QStringList{"2 sent x|say hi", "3 sent |O'Brien", "4 onefield \"no separator\""} << "UTF-8"
        << "" << 0;
    // With quoted fields, the doubled quotes inside a quoted value become one quote, "1,5" stays
    // one field and "" is empty; the quotes in the unquoted say "hi" are still removed.
    QTest::newRow("quoted fields keep the quotes their values hold")
        << QByteArray("a,b\n\"x \"\"y\"\"\",say \"hi\"\n\"1,5\",2\nplain,\"\"\n") << ","
        << m(Mode::CreateQuoted) << QStringList{"a", "b"}
        << QStringList{"2 sent x \"y\"|say hi", "3 sent 1,5|2", "4 sent plain|"} << "UTF-8"
        << "" << 0;
    // Appending to a table whose width is known: its columns, and the cut and pad marks against
    // them; a file of another width is skipped whole, each line shown as it was cut.
    QTest::newRow("append to a table as wide as the first line")
        << QByteArray("1,2,3\n4,5\n6,7,8,9\n") << "," << m(Mode::Append)
        << QStringList{"Column 1", "Column 2", "Column 3"}
        << QStringList{"1 sent 1|2|3", "2 padded 4|5|", "3 cut 6|7|8"} << "UTF-8"
        << "" << 3;
    // The file's 3 columns differ from the table's 2, so the headers follow the table while each
    // row keeps the values cut from the file.
    QTest::newRow("append to a narrower table: the file is skipped")
        << QByteArray("1,2,3\n4,5\n") << "," << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 fileskipped 1|2|3", "2 fileskipped 4|5"} << "UTF-8"
        << "" << 2;
    QTest::newRow("append to a wider table, the first line skipped: the file is skipped")
        << QByteArray("h1;h2\n\"1\";2\n") << ";" << m(Mode::AppendSkippingFirst)
        << QStringList{"Column 1", "Column 2", "Column 3", "Column 4"} << QStringList{"2 fileskipped \"1\"|2"}
        << "UTF-8"
        << "" << 4;
    QTest::newRow("append: a one-line file for a table of its width sends nothing")
        << QByteArray("1,2\n") << "," << m(Mode::Append) << QStringList{"Column 1", "Column 2"}
        << QStringList{"1 oneline 1|2"} << "UTF-8"
        << "" << 2;
    // A width of 5 is ignored when a new table is created.
    QTest::newRow("a table's width means nothing to a new table")
        << QByteArray("a,b\n1,2\n") << "," << m(Mode::CreateFromFirstLine) << QStringList{"a", "b"}
        << QStringList{"2 sent 1|2"} << "UTF-8"
        << "" << 5;
}

void TestFilePreview::cutsAsTheImport() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(int, mode);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    QFETCH(QString, encoding);
    QFETCH(QString, hint);
    QFETCH(int, tableWidth);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The second member is set only for a positive width; 0 leaves it at its default, the state
    // the data calls not known.
    PreviewRequest request{OptionsFor(separator, Mode(mode)), {}, {}};
    if (tableWidth > 0)
        request.tableWidth = tableWidth;
    const FilePreview preview = BuildFilePreview(path, request);
    QVERIFY2(preview.problem.isEmpty(), qPrintable(preview.problem));
    QCOMPARE(preview.headers, headers);
    QCOMPARE(Rows(preview), rows);
    QVERIFY(preview.encoding);
    QCOMPARE(TextEncodingName(*preview.encoding), encoding);
    // An absent hint is compared as an empty string, matching the "" in the data.
    QCOMPARE(preview.hint ? preview.hint->separator : QString(), hint);
    QVERIFY(preview.wholeFile);
    const bool appending = Mode(mode) == Mode::Append || Mode(mode) == Mode::AppendSkippingFirst;
    // Appending to a table of a known width that differs from the file's width makes the preview
    // report the file as skipped.
    const bool otherWidth = appending && tableWidth > 0 && tableWidth != preview.width;
    // fileSkipped is empty exactly when there are headers and the widths agree: the
    // empty-first-line row and the two other-width rows are the ones that expect a message.
    QCOMPARE(preview.fileSkipped.isEmpty(), !headers.isEmpty() && !otherWidth);
    // The marks' texts count against the same width as the rows.
    for (const PreviewRow& row : preview.rows)
        if (row.mark == PreviewMark::Padded)
            QVERIFY(PreviewMarkText(row, preview.rowWidth)
                        .endsWith(QStringLiteral("fill the other %1.").arg(headers.size() - row.fieldCount)));
    // The line under the table states the encoding and the first line's width.
    const QString summary = PreviewSummary(preview);
    // The summary starts with the encoding name and then ", ".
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
    // linesRead equal to the last row's line number shows that reading stopped right there.
    QCOMPARE(preview.linesRead, qint64(kPreviewRows + 1));

    // A small file of more rows than are shown is not said to be read whole.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("id,text\n");
    // Only five rows past kPreviewRows: the file is small, yet since rows are left unshown,
    // neither the preview nor the summary may call it whole.
    for (int i = 1; i <= kPreviewRows + 5; ++i)
        file.write(QByteArray::number(i) + ",x\n");
    file.close();
    preview = BuildFilePreview(path, {options, {}, {}});
    QCOMPARE(preview.rows.size(), kPreviewRows);
    QVERIFY(!preview.wholeFile);
    QVERIFY(!PreviewSummary(preview).contains(QStringLiteral("whole")));

    // A first line longer than the head is said to be so, not cut at the head's end.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first line alone is 10 bytes longer than kPreviewHeadBytes, so no line ends inside the
    // head.
    file.write(QByteArray(kPreviewHeadBytes + 10, 'x') + ",y\n1,2\n");
    file.close();
    preview = BuildFilePreview(path, {options, {}, {}});
    // This is not an open failure: problem stays empty, while fileSkipped explains why nothing is
    // shown.
    QVERIFY(preview.problem.isEmpty());
    QVERIFY(preview.rows.isEmpty());
    QVERIFY(preview.headers.isEmpty());
    QVERIFY2(preview.fileSkipped.contains(QStringLiteral("longer than")), qPrintable(preview.fileSkipped));
}

void TestFilePreview::unreadableFile() {
    QTemporaryDir dir;
    // The path lies in the temporary directory and is never written, so opening it fails.
    const QString missing = dir.filePath(QStringLiteral("gone.csv"));
    const FilePreview preview =
        BuildFilePreview(missing, {OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine), {}, {}});
    QVERIFY(preview.rows.isEmpty());
    QVERIFY(preview.headers.isEmpty());
    QVERIFY2(preview.problem.startsWith(QStringLiteral("Cannot open ") + missing),
             qPrintable(preview.problem));
    // With a problem, the summary is the problem text and nothing else.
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
    // No hint is expected when the chosen separator already splits the sample.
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
    // Only the ";" rows check the hint's wording.
    if (preview.hint && hint == QLatin1String(";"))
        QCOMPARE(SeparatorHintText(*preview.hint), QStringLiteral("This file looks separated by \";\"."));
}

void TestFilePreview::textTable() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Id,Name\n7,Ann\n10,Bob,extra\n\n\"8\",\"Cy \"\"C\"\"\"\n");
    file.close();
    const FilePreview preview =
        BuildFilePreview(path, {OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine), {}, {}});
    // The values as stored: without the double quotes the statement removes.
    QCOMPARE(PreviewTableText(preview), QStringLiteral("Line  Id  Name\n"
                                                       "----  --  ----  ---------------\n"
                                                       "   2  7   Ann\n"
                                                       "   3  10  Bob   cut\n"
                                                       "   4            skipped (empty)\n"
                                                       "   5  8   Cy C\n"));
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
    // Against a table of width 3 the file matches, so nothing is skipped.
    QVERIFY(BuildFilePreview(path, {options, 3, {}}).fileSkipped.isEmpty());
    const FilePreview other = BuildFilePreview(path, {options, 2, {}});
    // The message quotes both widths and the table name "Orders" set in OptionsFor.
    QCOMPARE(
        other.fileSkipped,
        QStringLiteral("The file has 3 columns, the table Orders has 2: the import would skip this file."));
    QCOMPARE(other.headers, (QStringList{"Column 1", "Column 2"}));
    QCOMPARE(Rows(other), (QStringList{"1 fileskipped 1|2|3", "2 fileskipped 4|5|6"}));
    QCOMPARE(PreviewMarkText(other.rows.first(), other.rowWidth),
             QStringLiteral("Line 1 is not sent: the import would skip this file."));
    // The last column is 23 dashes wide, the length of "not sent (file skipped)".
    QCOMPARE(PreviewTableText(other), QStringLiteral("Line  Column 1  Column 2\n"
                                                     "----  --------  --------  -----------------------\n"
                                                     "   1  1         2         not sent (file skipped)\n"
                                                     "   2  4         5         not sent (file skipped)\n"));
}

// Fields in double quotes that hold the separator suggest reading the file as CSV; a quote that
// holds no separator, or the option already on, suggests nothing.
void TestFilePreview::quotedFieldsHint_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("quotedOn");
    QTest::addColumn<bool>("hint");
    // The quoted field starting the line holds the separator, so the hint is set.
    QTest::newRow("separator inside quotes") << QByteArray("name,age\n\"Smith, John\",42\n") << "," << false << true;
    QTest::newRow("in a later field") << QByteArray("a;b\n1;\"x;y\"\n") << ";" << false << true;
    QTest::newRow("doubled quotes before it") << QByteArray("a,b\n\"say \"\"hi\"\", then\",1\n") << "," << false
                                              << true;
    QTest::newRow("quotes without the separator") << QByteArray("a,b\n\"Ann\",1\n") << "," << false << false;
    // The quote starts in the middle of the field, not at its start, so no hint is given.
    QTest::newRow("quote inside a field") << QByteArray("a,b\nsays \"x,y\",1\n") << "," << false << false;
    QTest::newRow("option already on") << QByteArray("name,age\n\"Smith, John\",42\n") << "," << true << false;
}

void TestFilePreview::quotedFieldsHint() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(bool, quotedOn);
    QFETCH(bool, hint);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ImportOptions options = OptionsFor(separator, Mode::CreateFromFirstLine);
    // This overrides the false that OptionsFor sets, so the last data row can check that the
    // option already on suppresses the hint.
    options.quotedFields = quotedOn;
    QCOMPARE(BuildFilePreview(path, {options, {}, {}}).quotedHint, hint);
}

// The preview guesses the types from the rows it read, by the rule the run applies to the whole
// file, names them as a SQL Server gets them and says that they are a guess.
void TestFilePreview::detectedTypesAreAGuessFromTheRowsShown() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Id,Price,Day,Name\n7,1.50,2024-01-31,Ann\n10,22.75,,Bob,extra\n\n\"8\",3.00,2024-02-29\n");
    file.close();
    ImportOptions options = OptionsFor(QStringLiteral(","), Mode::CreateFromFirstLine);
    options.detectTypes = true;
    const FilePreview preview = BuildFilePreview(path, {options, {}, {}});
    // 22.75 needs four digits with two after the point, giving DECIMAL(4,2); the empty Day value
    // leaves DATE in place, and the quotes around 8 are removed before the guess, so Id stays INT.
    QCOMPARE(preview.columnTypes, (QStringList{"INT", "DECIMAL(4,2)", "DATE", "NVARCHAR(16)"}));
    // The rows shown are as cut and marked as without types.
    QCOMPARE(Rows(preview), (QStringList{"2 sent 7|1.50|2024-01-31|Ann", "3 cut 10|22.75||Bob",
                                         "4 empty ", "5 padded 8|3.00|2024-02-29|"}));
    QVERIFY2(PreviewSummary(preview).contains(
                 QStringLiteral("The column types are a guess from the 4 row(s) shown; the import chooses them "
                                "from the whole file.")),
             qPrintable(PreviewSummary(preview)));
    // The first two lines are the names and, under them, the types; each column is widened to its
    // type name, so Price is 12 wide for "DECIMAL(4,2)".
    QCOMPARE(PreviewTableText(preview).section(u'\n', 0, 1),
             QStringLiteral("Line  Id   Price         Day         Name\n"
                            "      INT  DECIMAL(4,2)  DATE        NVARCHAR(16)"));
    // Appending, the table's own types decide: nothing is guessed.
    options.tableMode = TableMode::AppendExisting;
    // Appending takes its types from the existing table, so no guess is made.
    QVERIFY(BuildFilePreview(path, {options, {}, {}}).columnTypes.isEmpty());
}

QUENLOW_CORE_TEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"
