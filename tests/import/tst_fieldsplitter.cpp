/*
 * Checks the plain text splitter used by the import on data-driven rows: SplitFields cuts a line
 * at each exact, case-sensitive, non-overlapping match of the separator, FitRow pads or cuts a row
 * to a width, and IsDataRow tells whether a line splits into more than one field. Each test also
 * runs the copy-free form (SplitFieldViews, FitRowViews, or IsDataRow on a field count) on the
 * same input and requires it to give the very same result as the copying form.
 */
#include "import/FieldSplitter.h"
#include "support/TestMain.h"

using namespace quenlow;

class TestFieldSplitter : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void fit_data();
    void fit();
    void dataRow_data();
    void dataRow();
};

void TestFieldSplitter::split_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("fields");

    // Only the whole two-character ", " cuts, so the plain comma in "b,c" stays inside the second
    // field.
    QTest::newRow("comma-space leaves a plain comma inside a field") << "a, b,c"
                                                                     << ", " << QStringList{"a", "b,c"};
    QTest::newRow("separators next to each other and at the end") << "a,,b,"
                                                                  << "," << QStringList{"a", "", "b", ""};
    QTest::newRow("separator at the start") << ",a"
                                            << "," << QStringList{"", "a"};
    // A line that is nothing but the separator still yields two empty fields, while the empty line
    // below yields none at all.
    QTest::newRow("the line is the separator") << ", "
                                               << ", " << QStringList{"", ""};
    QTest::newRow("empty line has no fields") << ""
                                              << "," << QStringList{};
    // An empty separator never matches, so the whole line comes back as one field rather than
    // being split at every character.
    QTest::newRow("empty separator gives the whole line") << "a,b"
                                                          << "" << QStringList{"a,b"};
    QTest::newRow("no separator in the line") << "a;b"
                                              << "," << QStringList{"a;b"};
    QTest::newRow("comma-space on a plain comma file") << "a,b,c"
                                                       << ", " << QStringList{"a,b,c"};
    // Cutting is by exact text only: the comma inside "Smith, John" splits it, and the quote
    // characters stay in the values.
    QTest::newRow("quotes are not special") << R"(1,"Smith, John",'x')"
                                            << "," << QStringList{"1", R"("Smith)", R"( John")", "'x'"};
    // Matching resumes after each match: ",," is found at index 0, then only one comma is left, so
    // the fields are "" and ",".
    QTest::newRow("matches do not overlap") << ",,,"
                                            << ",," << QStringList{"", ","};
    // The two adjacent "<->" between b and c give one empty field, as with single-character
    // separators.
    QTest::newRow("long separator") << "a<->b<-><->c"
                                    << "<->" << QStringList{"a", "b", "", "c"};
    // The upper-case "AND" is left alone and only the lower-case "and" cuts.
    QTest::newRow("case-sensitive") << "xANDyandz"
                                    << "and" << QStringList{"xANDy", "z"};
    // Spaces and tabs around the separator stay in the values.
    QTest::newRow("nothing trimmed") << " a |\tb "
                                     << "|" << QStringList{" a ", "\tb "};
    // QString::fromUtf8 makes the "§" one character in both line and separator, so the trailing
    // one leaves an empty last field.
    QTest::newRow("non-ASCII separator")
        << QString::fromUtf8("a§b§") << QString::fromUtf8("§") << QStringList{"a", "b", ""};
}

void TestFieldSplitter::split() {
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitFields(line, separator), fields);

    // The copy-free form cuts at the same places, and reuses a list that held another row.
    QList<QStringView> views{u"stale", u"row", u"of", u"fields", u"!"};
    SplitFieldViews(line, separator, views);
    QStringList copied;
    for (QStringView view : views)
        copied.append(view.toString());
    QCOMPARE(copied, fields);
}

void TestFieldSplitter::fit_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("values");

    // FitRow adds empty strings up to the width, cuts extra fields, and a width of 0 gives an
    // empty row.
    QTest::newRow("short row padded with empty values")
        << QStringList{"1", "2"} << 4 << QStringList{"1", "2", "", ""};
    QTest::newRow("long row cut") << QStringList{"1", "2", "3", "4", "5"} << 2 << QStringList{"1", "2"};
    QTest::newRow("row of the right width unchanged")
        << QStringList{"a", "", "c"} << 3 << QStringList{"a", "", "c"};
    QTest::newRow("width of an empty first line") << QStringList{"a", "b"} << 0 << QStringList{};
}

void TestFieldSplitter::fit() {
    QFETCH(QStringList, fields);
    QFETCH(int, width);
    QFETCH(QStringList, values);
    QCOMPARE(FitRow(fields, width), values);

    // The views point into the fields list, which lives until the end of this test, so they stay
    // valid through FitRowViews and the copy below.
    QList<QStringView> views(fields.begin(), fields.end());
    FitRowViews(views, width);
    QStringList copied;
    for (QStringView view : views)
        copied.append(view.toString());
    QCOMPARE(copied, values);
}

void TestFieldSplitter::dataRow_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("isRow");

    QTest::newRow("two fields") << "a,b"
                                << "," << true;
    QTest::newRow("value and a trailing separator") << "a,"
                                                    << "," << true;
    // A lone separator splits into two empty fields, which is enough to count as a data row.
    QTest::newRow("only the separator") << ","
                                        << "," << true;
    QTest::newRow("empty line") << ""
                                << "," << false;
    QTest::newRow("no separator") << "single column"
                                  << "," << false;
    QTest::newRow("empty separator") << "a,b"
                                     << "" << false;
    QTest::newRow("comma-space on plain commas") << "a,b"
                                                 << ", " << false;
}

void TestFieldSplitter::dataRow() {
    QFETCH(QString, line);
    QFETCH(QString, separator);
    QFETCH(bool, isRow);
    QCOMPARE(IsDataRow(line, separator), isRow);
    // The count overload must agree with the line overload: "a,b" under ", " splits into one
    // field, so both say it is not a data row.
    QCOMPARE(IsDataRow(line, SplitFields(line, separator).size()), isRow);
}

QUENLOW_CORE_TEST_MAIN(TestFieldSplitter)
#include "tst_fieldsplitter.moc"
