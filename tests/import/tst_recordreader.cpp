// The record readers over real bytes: the plain reading (every line a row, cut at every separator)
// and the reading of fields in double quotes, rows spanning lines, and quotes that never close.

#include "import/RecordReader.h"
#include "support/TestMain.h"

using namespace quenlow;

namespace {

// "LINE-LASTLINE[M|U]:field¦field¦...": M for text after a closing quote, U for a quote never closed.
QString Describe(const Record& record) {
    QString text = QStringLiteral("%1-%2").arg(record.line).arg(record.lastLine);
    if (record.problem == RecordProblem::MalformedQuote)
        text += u'M';
    else if (record.problem == RecordProblem::UnclosedQuote)
        text += u'U';
    text += u':';
    QStringList fields;
    for (QStringView field : record.fields)
        fields << field.toString();
    return text + fields.join(u'\u00A6');
}

} // namespace

class TestRecordReader : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void copyKeepsItsOwnValues_data();
    void copyKeepsItsOwnValues();
};

void TestRecordReader::read_data() {
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("maxLines");
    QTest::addColumn<QStringList>("records");

    const qint64 lines = QuotedRecordReader::kMaxSpannedLines;
    QTest::newRow("quotes off: today's cut, quotes and all")
        << false << "," << QByteArray("name,city\n\"Smith, John\",Paris\n") << lines
        << QStringList{"1-1:name¦city", "2-2:\"Smith¦ John\"¦Paris"};
    QTest::newRow("separator inside quotes")
        << true << "," << QByteArray("name,city\n\"Smith, John\",Paris\n") << lines
        << QStringList{"1-1:name¦city", "2-2:Smith, John¦Paris"};
    QTest::newRow("doubled quote is one quote")
        << true << "," << QByteArray("\"say \"\"hi\"\"\",\"\"\"\"\n") << lines << QStringList{"1-1:say \"hi\"¦\""};
    QTest::newRow("quoted empty field") << true << "," << QByteArray("a,\"\",c\n") << lines
                                        << QStringList{"1-1:a¦¦c"};
    QTest::newRow("quote inside an unquoted field is no quote")
        << true << "," << QByteArray("5\" pipe,x\"y\"z,\"q\"\n") << lines << QStringList{"1-1:5 pipe¦xyz¦q"};
    QTest::newRow("several-character separator")
        << true << "<->" << QByteArray("\"x<->y\"<->z<->\"\"\n") << lines << QStringList{"1-1:x<->y¦z¦"};
    QTest::newRow("comma-space around a quoted comma")
        << true << ", " << QByteArray("\"Smith, John\", Paris\n") << lines << QStringList{"1-1:Smith, John¦Paris"};
    QTest::newRow("line feed inside quotes")
        << true << "," << QByteArray("a,\"l1\nl2\",b\nc,d\n") << lines
        << QStringList{"1-2:a¦l1\nl2¦b", "3-3:c¦d"};
    QTest::newRow("CR LF inside quotes")
        << true << "," << QByteArray("a,\"l1\r\nl2\",b\r\nc,d\r\n") << lines
        << QStringList{"1-2:a¦l1\r\nl2¦b", "3-3:c¦d"};
    QTest::newRow("empty lines and a doubled quote across a break")
        << true << "," << QByteArray("\"a\"\"\n\nb\",c\nd,e") << lines << QStringList{"1-3:a\"\n\nb¦c", "4-4:d¦e"};
    QTest::newRow("text after a closing quote is kept")
        << true << "," << QByteArray("\"ab\"cd,e\n\"x\" ,y\n") << lines
        << QStringList{"1-1M:abcd¦e", "2-2M:x ¦y"};
    QTest::newRow("unclosed quote at the end of the file")
        << true << "," << QByteArray("a,b\nc,\"d\ne,f\n") << lines << QStringList{"1-1:a¦b", "2-2U:", "3-3:e¦f"};
    QTest::newRow("unclosed quote in the middle, past the limit")
        << true << "," << QByteArray("h,k\nx,\"open\n1,2\n3,4\n5,6\n\"q\",r\n") << qint64(2)
        << QStringList{"1-1:h¦k", "2-2U:", "3-3:1¦2", "4-4:3¦4", "5-5:5¦6", "6-6:q¦r"};
    QTest::newRow("a later quote closes an earlier one")
        << true << "," << QByteArray("a,\"b\nc,\"d\",e\n") << lines << QStringList{"1-2M:a¦b\nc,d\"¦e"};
    QTest::newRow("first line by the same rules, last line without a break")
        << true << "," << QByteArray("\"first\nname\",\"x,y\"\n1,2") << lines
        << QStringList{"1-2:first\nname¦x,y", "3-3:1¦2"};
    QTest::newRow("empty separator: the whole row is one field")
        << true << "" << QByteArray("\"a,b\"\n") << lines << QStringList{"1-1:a,b"};
    static const char16_t utf16[] = u"\"\u0141\u00F3d\u017A\r\nPL\",x\r\ny,z\r\n";
    QTest::newRow("UTF-16 with a break inside quotes")
        << true << ","
        << (QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2))
        << lines << QStringList{QStringLiteral("1-2:\u0141\u00F3d\u017A\r\nPL¦x"), "3-3:y¦z"};
}

void TestRecordReader::read() {
    QFETCH(bool, quoted);
    QFETCH(QString, separator);
    QFETCH(QByteArray, file);
    QFETCH(qint64, maxLines);
    QFETCH(QStringList, records);

    // A small chunk makes the line reader refill in the middle of rows.
    LineReader lines = LineReader::fromBytes(file, QStringLiteral("test"), 5);
    std::unique_ptr<RecordReader> reader;
    if (quoted)
        reader = std::make_unique<QuotedRecordReader>(std::move(lines), separator, maxLines);
    else
        reader = std::make_unique<LineRecordReader>(std::move(lines), separator);
    QStringList read;
    QByteArray again;
    Record record;
    while (reader->next(record)) {
        read << Describe(record);
        if (read.size() == 1)
            again += reader->byteOrderMark().toByteArray();
        // Every line's bytes come once, in order, with the row they start: the rejected-rows file
        // gives the file back.
        again += record.raw + record.rawBreak;
        QCOMPARE(record.keepsQuotes, quoted && record.text.contains(u'"') &&
                                         record.problem != RecordProblem::UnclosedQuote);
    }
    QCOMPARE(read, records);
    QCOMPARE(again, file);
    QCOMPARE(reader->linesRead(), record.lastLine);
    QCOMPARE(reader->position(), reader->size());
}

// A record waiting in a batch, and the first record a run keeps, hold their values and their bytes
// while the reader reuses its buffers, whichever reader read them; so does a record that goes from
// one reader to the other (the options may change between two files of a run).
void TestRecordReader::copyKeepsItsOwnValues_data() {
    QTest::addColumn<bool>("quoted");
    QTest::newRow("line reader") << false;
    QTest::newRow("quoted reader") << true;
}

void TestRecordReader::copyKeepsItsOwnValues() {
    QFETCH(bool, quoted);
    const QByteArray file = "\"a\"\"b\",c\r\nx,\"y\nz\"\n" + QByteArray(300, 'q') + "\n";
    const auto open = [&](bool quotedFields) -> std::unique_ptr<RecordReader> {
        // A small chunk: the reader's buffer moves and is overwritten from line to line.
        LineReader lines = LineReader::fromBytes(file, QStringLiteral("test"), 5);
        if (quotedFields)
            return std::make_unique<QuotedRecordReader>(std::move(lines), QStringLiteral(","));
        return std::make_unique<LineRecordReader>(std::move(lines), QStringLiteral(","));
    };
    std::unique_ptr<RecordReader> reader = open(quoted);
    Record record;
    QVERIFY(reader->next(record));
    const Record kept = record;
    Record first = std::move(record);
    first.keepBytes();
    QVERIFY(reader->next(record));
    while (reader->next(record)) {
    }
    QCOMPARE(Describe(kept), quoted ? QStringLiteral("1-1:a\"b¦c") : QStringLiteral("1-1:\"a\"\"b\"¦c"));
    QCOMPARE(kept.raw, QByteArray("\"a\"\"b\",c"));
    QCOMPARE(kept.rawBreak, QByteArray("\r\n"));
    QCOMPARE(first.raw, kept.raw);
    QCOMPARE(Describe(first), Describe(kept));
    QCOMPARE(record.raw, QByteArray(300, 'q'));

    // The record the other reader fills next lets go of what the first lent it, now gone.
    reader.reset();
    const std::unique_ptr<RecordReader> other = open(!quoted);
    QVERIFY(other->next(record));
    QCOMPARE(record.raw, kept.raw);
}

QUENLOW_CORE_TEST_MAIN(TestRecordReader)
#include "tst_recordreader.moc"
