// Throughput of the text-to-SQL engine on one core: a generated delimited file is streamed through
// the line reader, every line cut into fields, fitted to the first line's width and written as its
// INSERT statement, exactly as the import's row loop does before it sends anything.
//
//     engine_bench [megabytes=200] [file=/tmp/quenlow-engine-bench.csv] [keep]
//
// With "keep", an existing file of the given name is used as it is and kept afterwards (for
// profiling the reading alone).
//
// Prints MB/s and rows/s for reading alone, reading and splitting, and the whole path, by the wall
// clock, and the same two with fields in double quotes (the quoted reader over the same file, whose
// every line holds quotes, so none takes the reader's quote-free shortcut) and per second of the process's own CPU time (the figure that holds when the machine is
// shared), and the process's peak resident memory, which must not grow with the file's size. The
// "types:" lines are the pass that reads a whole file before its table is made, to choose its
// column types: the import's reader (plain, then quoted) with every row's values looked at.

#include "import/FieldSplitter.h"
#include "import/RecordReader.h"
#include "import/SqlText.h"
#include "import/TableMaker.h"
#include "import/TextReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <sys/resource.h>

using namespace quenlow;

namespace {

struct Random {
    quint64 state = 0x9E3779B97F4A7C15ull;
    quint32 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return quint32(state >> 16);
    }
    int below(int n) { return int(next() % quint32(n)); }
};

const char* const kNames[] = {"Peter",  "O'Brien",          "Z\xC3\xBCrich", "Anna-Maria", "Lee",
                              "D'Arcy", "S\xC3\xA3o Paulo", "Bj\xC3\xB6rk",  "Smith",      "Nguyen"};
const char* const kWords[] = {"alpha",       "beta", "gamma", "delta",  "it's",    "\"quoted\"",
                              "caf\xC3\xA9", "long", "text",  "values", "between", "commas"};

// Ten columns of mixed widths: ids, names with apostrophes and non-ASCII letters, quoted fields,
// amounts, dates, empty fields and a long free-text column.
void AppendRow(QByteArray& out, Random& random, qint64 id) {
    out += QByteArray::number(id);
    out += ',';
    out += kNames[random.below(10)];
    out += ',';
    out += kNames[random.below(10)];
    out += ",\"";
    out += kWords[random.below(12)];
    out += "\",";
    out += QByteArray::number(random.below(1000000) / 100.0, 'f', 2);
    out += ",2021-";
    out += QByteArray::number(1 + random.below(12));
    out += '-';
    out += QByteArray::number(1 + random.below(28));
    out += ',';
    if (random.below(4) != 0)
        out += kWords[random.below(12)];
    out += ',';
    for (int words = 4 + random.below(16); words > 0; --words) {
        out += kWords[random.below(12)];
        out += ' ';
    }
    out += ',';
    out += QByteArray::number(random.next());
    out += ',';
    out += random.below(2) ? "NH" : "VT";
    out += "\r\n";
}

void Generate(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    Random random;
    QByteArray block = "id,First Name,Last Name,Word,Amount,Date,Note,Text,Number,State\r\n";
    qint64 written = 0;
    for (qint64 id = 1; written < bytes; ++id) {
        AppendRow(block, random, id);
        if (block.size() > (1 << 20)) {
            file.write(block);
            written += block.size();
            block.resize(0);
        }
    }
    file.write(block);
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

enum class Stage { Read, Split, Insert, QuotedSplit, QuotedInsert, Types, QuotedTypes };

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 bytes = 0;
    qint64 rows = 0;
    qint64 chars = 0;
};

// The quoted reading's row loop: records from the quoted reader, fitted, and their INSERT texts
// with the quoted values' double quotes kept.
Result RunQuoted(const QString& path, Stage stage) {
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuSeconds();
    Result result;
    QuotedRecordReader reader(LineReader(path), QStringLiteral(","));
    Record record;
    QString statement;
    const QString table = QStringLiteral("NewTable1");
    qsizetype width = -1;
    while (reader.next(record)) {
        if (width < 0) {
            width = record.fields.size();
            continue;
        }
        if (record.problem == RecordProblem::UnclosedQuote || !IsDataRow(record.text, record.fields.size()))
            continue;
        FitRowViews(record.fields, int(width));
        ++result.rows;
        if (stage == Stage::QuotedSplit) {
            result.chars += record.fields.size();
            continue;
        }
        BuildInsert(statement, table, record.fields, false, record.keepsQuotes);
        result.chars += statement.size();
    }
    result.bytes = reader.position();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpuSeconds = CpuSeconds() - cpuStart;
    return result;
}

// The pass that chooses a new table's column types, as the run makes it: the reader the options
// choose, every record after the first line looked at.
Result RunTypes(const QString& path, bool quoted) {
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuSeconds();
    Result result;
    ImportOptions options;
    options.quotedFields = quoted;
    std::unique_ptr<RecordReader> reader = MakeRecordReader(LineReader(path), QStringLiteral(","), options);
    Record record;
    ColumnTypeDetector detector;
    int width = -1;
    while (reader->next(record)) {
        if (width < 0) {
            width = int(record.fields.size());
            continue;
        }
        ObserveRecord(detector, record, width);
        ++result.rows;
    }
    for (const ColumnType& type : detector.types(width))
        result.chars += SqlTypeName(type, TypeDialect::SqlServer).size();
    result.bytes = reader->position();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpuSeconds = CpuSeconds() - cpuStart;
    if (quoted) {
        std::printf("types chosen:");
        for (const ColumnType& type : detector.types(width))
            std::printf(" %s", qPrintable(SqlTypeName(type, TypeDialect::SqlServer)));
        std::printf("\n");
    }
    return result;
}

Result Run(const QString& path, Stage stage) {
    if (stage == Stage::Types || stage == Stage::QuotedTypes)
        return RunTypes(path, stage == Stage::QuotedTypes);
    if (stage == Stage::QuotedSplit || stage == Stage::QuotedInsert)
        return RunQuoted(path, stage);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuSeconds();
    Result result;
    LineReader reader(path);
    const QString separator = QStringLiteral(",");
    QString line;
    QList<QStringView> fields;
    QString statement;
    const QString table = QStringLiteral("NewTable1");
    qsizetype width = -1;
    while (reader.next(line)) {
        if (stage == Stage::Read) {
            ++result.rows; // lines, here
            result.chars += line.size();
            continue;
        }
        SplitFieldViews(line, separator, fields);
        if (width < 0) {
            width = fields.size();
            continue;
        }
        if (!IsDataRow(line, fields.size()))
            continue;
        FitRowViews(fields, int(width));
        ++result.rows;
        if (stage == Stage::Split) {
            result.chars += fields.size();
            continue;
        }
        BuildInsert(statement, table, fields);
        result.chars += statement.size();
    }
    result.bytes = reader.position();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.cpuSeconds = CpuSeconds() - cpuStart;
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    const QString path =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/quenlow-engine-bench.csv");
    const bool keep = argc > 3 && QByteArray(argv[3]) == "keep";
    try {
        if (!keep || !QFile::exists(path))
            Generate(path, megabytes * 1000 * 1000);
        std::printf("file %s, %lld MB, peak RSS after writing it %ld kB\n", qPrintable(path), megabytes,
                    PeakRssKb());
        Run(path, Stage::Insert); // once to bring the file into the page cache
        const struct {
            Stage stage;
            const char* what;
        } stages[] = {{Stage::Read, "read lines"},
                      {Stage::Split, "read, split, fit"},
                      {Stage::Insert, "read, split, fit, build INSERT"},
                      {Stage::QuotedSplit, "quoted: read, split, fit"},
                      {Stage::QuotedInsert, "quoted: read, split, fit, INSERT"},
                      {Stage::Types, "types: read, split, fit, detect"},
                      {Stage::QuotedTypes, "types quoted: read, split, detect"}};
        for (const auto& [stage, what] : stages) {
            const Result r = Run(path, stage);
            std::printf("%-32s %7.1f MB/s %10.0f rows/s   per CPU second: %7.1f MB/s %10.0f rows/s"
                        "   (%lld bytes, %lld rows, %.3f s, CPU %.3f s, checksum %lld)\n",
                        what, double(r.bytes) / 1e6 / r.seconds, double(r.rows) / r.seconds,
                        double(r.bytes) / 1e6 / r.cpuSeconds, double(r.rows) / r.cpuSeconds, r.bytes, r.rows,
                        r.seconds, r.cpuSeconds, r.chars);
        }
        std::printf("peak RSS %ld kB\n", PeakRssKb());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!keep)
        QFile::remove(path);
    return 0;
}
