/*
 * Keeps line numbers as sorted runs, sums and judges a run report, writes it as JSON and reads it
 * back, and writes a CSV summary of it. WriteRunReportJson sends each file through WriteFile into
 * a JsonWriter, which buffers the text and hands it to the device in large pieces.
 * ReadRunReportJson goes the other way, with small readers that check the value types and throw
 * quenlow::Error through NotAReport. The resume plan is built and parsed as a QJsonObject, and
 * written inline as compact JSON. Totals are never stored: both the JSON and the CSV work them out
 * from the files each time.
 */
#include "import/RunReport.h"

#include "core/ErrorReport.h"

#include <QBuffer>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quenlow {

// ---- LineNumbers

void LineNumbers::add(qint64 line) {
    // Lines added in ascending order take this path: the line either extends the last run or
    // starts a new one. For example, with runs [1-3], adding 4 gives [1-4], and adding 6 then
    // gives [1-4],[6-6]. Runs stay sorted, never overlap and never touch, and m_count holds the
    // number of lines they cover.
    if (m_runs.isEmpty() || line > m_runs.last().last) {
        if (!m_runs.isEmpty() && line == m_runs.last().last + 1)
            ++m_runs.last().last;
        else
            m_runs.append({line, line});
        ++m_count;
        return;
    }
    // Out of order: the first run that does not end before the line.
    auto it = std::lower_bound(m_runs.begin(), m_runs.end(), line,
                               [](const Run& run, qint64 value) { return run.last < value; });
    // The line lies between the found run's first and last, so it is a duplicate and neither the
    // runs nor the count change.
    if (line >= it->first)
        return; // held already
    ++m_count;
    const qsizetype at = it - m_runs.begin();
    // The line sits just below the found run, so that run grows downward. If it now touches the
    // run before it, the two merge. For example, [1-3],[5-7] plus 4 gives [1-7].
    if (line == it->first - 1) {
        --m_runs[at].first;
        if (at > 0 && m_runs[at - 1].last + 1 == m_runs[at].first) {
            m_runs[at - 1].last = m_runs[at].last;
            m_runs.removeAt(at);
        }
        return;
    }
    // The line sits just after the previous run but leaves a gap to the next one. For example,
    // [1-3],[6-7] plus 4 gives [1-4],[6-7].
    if (at > 0 && m_runs[at - 1].last + 1 == line) {
        ++m_runs[at - 1].last;
        return;
    }
    // The line touches no run, so it becomes a run of its own at the found place, which keeps the
    // runs in order.
    m_runs.insert(at, {line, line});
}

// Expands the runs into a flat ascending list; m_count gives its exact size in advance.
QList<qint64> LineNumbers::toList() const {
    QList<qint64> lines;
    lines.reserve(m_count);
    for (const Run& run : m_runs)
        for (qint64 line = run.first; line <= run.last; ++line)
            lines.append(line);
    return lines;
}

// Writes each run as "a" or "a-b", separated by commas. A negative maxRuns shows all runs.
// Otherwise ", ..." stands for the runs beyond the limit. For example, runs [1-3],[7-7],[9-12]
// with maxRuns 2 give "1-3, 7, ...".
QString LineNumbers::toText(qsizetype maxRuns) const {
    QString text;
    qsizetype shown = 0;
    for (const Run& run : m_runs) {
        if (maxRuns >= 0 && shown == maxRuns) {
            text += QStringLiteral(", ...");
            break;
        }
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QString::number(run.first);
        if (run.last > run.first)
            text += QLatin1Char('-') + QString::number(run.last);
        ++shown;
    }
    return text;
}

// ---- the report

bool FileReport::hasProblems() const {
    // A file has problems as soon as any of these lists or texts is non-empty; in-doubt rows count
    // the same as rejected ones.
    return !rowsRejected.isEmpty() || !linesSkippedEmpty.isEmpty() || !linesSkippedOneField.isEmpty() ||
           !rowsCut.isEmpty() || !rowsPadded.isEmpty() || !skippedReason.isEmpty() || !failures.isEmpty() ||
           !notes.isEmpty() || !linesMalformedQuote.isEmpty() || !inDoubt.isEmpty();
}

// Rejected rows are counted by list size, the line sets by their run counts, and a missing
// rows-not-sent counts as zero. A file counts as skipped only when it has a skip reason.
RunTotals RunReport::totals() const {
    RunTotals totals;
    for (const FileReport& file : files) {
        totals.lines += file.lines;
        totals.rowsSent += file.rowsSent;
        totals.rowsChecked += file.rowsChecked;
        totals.rowsRejected += file.rowsRejected.size();
        totals.linesSkippedEmpty += file.linesSkippedEmpty.count();
        totals.linesSkippedOneField += file.linesSkippedOneField.count();
        totals.rowsCut += file.rowsCut.count();
        totals.rowsPadded += file.rowsPadded.count();
        totals.rowsNotSent += file.rowsNotSent.value_or(0);
        totals.rowsInDoubt += file.inDoubt.count();
        if (!file.skippedReason.isEmpty())
            ++totals.filesSkipped;
    }
    return totals;
}

bool RunReport::hasProblems() const {
    // An interrupted run has problems even when no file and no failure shows one.
    return !failures.isEmpty() || interrupted ||
           std::any_of(files.begin(), files.end(), [](const FileReport& file) { return file.hasProblems(); });
}

// Counts only the run's failures plus each file's rejected rows and failures; skipped, cut or
// padded lines are not errors here.
qint64 RunReport::errorCount() const {
    qint64 count = failures.size();
    for (const FileReport& file : files)
        count += file.rowsRejected.size() + file.failures.size();
    return count;
}

// TableMode::None, like any value outside the switch, gives an empty text, which becomes an empty
// CSV cell.
QString TableModeText(TableMode mode) {
    switch (mode) {
    case TableMode::CreateNew:
        return QStringLiteral("Create New Table");
    case TableMode::AppendExisting:
        return QStringLiteral("Append to Existing Table");
    case TableMode::None:
        break;
    }
    return {};
}

// ---- JSON

namespace {

// An invalid time gives an empty text, which stringOrNull writes as null.
QString IsoTime(const QDateTime& time) {
    if (!time.isValid())
        return {};
    // With its offset written out, so a script knows the moment whatever its own time zone.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Collects the text in a buffer and hands it to the device in large pieces.
class JsonWriter {
public:
    // The extra 4096 bytes of room let the append that crosses the flush mark usually fit without
    // reallocating.
    explicit JsonWriter(QIODevice& device) : m_device(device) { m_buffer.reserve(kFlushAt + 4096); }
    ~JsonWriter() = default;
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Flushes once the buffer reaches 64 KiB, so the device gets pieces of at least that size,
    // apart from the last one.
    void raw(QByteArrayView text) {
        m_buffer.append(text);
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    void number(qint64 value) { raw(QByteArray::number(value)); }
    void string(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        QByteArray out;
        out.reserve(utf8.size() + 2);
        out += '"';
        for (const char c : utf8) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += "0123456789abcdef"[(c >> 4) & 0xF];
                    out += "0123456789abcdef"[c & 0xF];
                } else {
                    out += c;
                }
            }
        }
        out += '"';
        raw(out);
    }
    // An empty text is written as null. Readers take both null and an empty text back as an empty
    // QString.
    void stringOrNull(const QString& text) {
        if (text.isEmpty())
            raw("null");
        else
            string(text);
    }
    // The name is written without escaping, so only plain key names may be passed.
    void key(const char* name) {
        raw("\"");
        raw(name);
        raw("\": ");
    }
    // Writes every line number in full, not the runs: for example, [3-5] becomes [3, 4, 5].
    // ReadLines rebuilds the runs on reading.
    void lines(const LineNumbers& numbers) {
        raw("[");
        bool first = true;
        for (const LineNumbers::Run& run : numbers.runs())
            for (qint64 line = run.first; line <= run.last; ++line) {
                if (!first)
                    raw(", ");
                first = false;
                number(line);
            }
        raw("]");
    }
    // A short write throws Error carrying the device's message, and the buffer is emptied only
    // after a full write. The destructor does not flush, so the tail of the buffer reaches the
    // device only through an explicit flush().
    void flush() {
        if (m_buffer.isEmpty())
            return;
        if (m_device.write(m_buffer) != m_buffer.size())
            throw Error(QStringLiteral("The run report cannot be written: %1").arg(m_device.errorString()));
        m_buffer.resize(0);
    }

private:
    // Buffer size at which raw() hands the text to the device.
    static constexpr qsizetype kFlushAt = 64 * 1024;
    QIODevice& m_device;
    QByteArray m_buffer;
};

// Linear lookup in a name table; a value not in the table gives an empty text.
template <class Enum>
QString EnumName(Enum value, std::initializer_list<std::pair<Enum, const char*>> names) {
    for (const auto& [v, name] : names)
        if (v == value)
            return QLatin1String(name);
    return {};
}

// A missing or unknown name gives the fallback, so older reports or changed names keep the
// defaults.
template <class Enum>
Enum EnumFromName(const QString& text, Enum fallback,
                  std::initializer_list<std::pair<Enum, const char*>> names) {
    for (const auto& [v, name] : names)
        if (text == QLatin1String(name))
            return v;
    return fallback;
}

// These names are the values in the JSON. Reading uses the same tables, so renaming one makes
// reports already written fall back to the default.
const std::initializer_list<std::pair<SeparatorChoice, const char*>> kSeparatorNames = {
    {SeparatorChoice::None, "none"},
    {SeparatorChoice::CommaSpace, "comma_space"},
    {SeparatorChoice::Comma, "comma"},
    {SeparatorChoice::Other, "other"}};
const std::initializer_list<std::pair<TableMode, const char*>> kModeNames = {
    {TableMode::None, "none"}, {TableMode::CreateNew, "create"}, {TableMode::AppendExisting, "append"}};
const std::initializer_list<std::pair<ColumnNaming, const char*>> kNamingNames = {
    {ColumnNaming::None, "none"}, {ColumnNaming::FirstLine, "first_line"}, {ColumnNaming::AskUser, "ask"}};

// Written as an array of {label, description} objects, the shape ReadFailures expects.
void WriteFailures(JsonWriter& out, const QList<ReportedFailure>& failures) {
    out.raw("[");
    for (qsizetype k = 0; k < failures.size(); ++k) {
        out.raw(k == 0 ? "{" : ", {");
        out.key("label");
        out.number(failures[k].label);
        out.raw(", ");
        out.key("description");
        out.string(failures[k].description);
        out.raw("}");
    }
    out.raw("]");
}

void WriteStrings(JsonWriter& out, const QStringList& texts) {
    out.raw("[");
    for (qsizetype k = 0; k < texts.size(); ++k) {
        if (k > 0)
            out.raw(", ");
        out.string(texts[k]);
    }
    out.raw("]");
}

// Keys come in a fixed order with fixed indentation. Optional keys are written only when they hold
// something, so a report of a plain run keeps the same keys as before.
void WriteFile(JsonWriter& out, const FileReport& file, bool checkOnly) {
    out.raw("    {\n      ");
    out.key("path");
    out.string(file.path);
    out.raw(",\n      ");
    out.key("table");
    out.stringOrNull(file.table);
    out.raw(",\n      ");
    out.key("mode");
    out.string(EnumName(file.mode, kModeNames));
    out.raw(",\n      ");
    out.key("separator");
    out.string(file.separator);
    out.raw(",\n      ");
    out.key("width");
    out.number(file.width);
    if (!file.columns.isEmpty()) {
        out.raw(",\n      ");
        out.key("columns");
        WriteStrings(out, file.columns);
    }
    if (!file.columnTypes.isEmpty()) {
        out.raw(",\n      ");
        out.key("column_types");
        WriteStrings(out, file.columnTypes);
    }
    if (!file.ledgerLoad.isEmpty()) {
        out.raw(",\n      ");
        out.key("ledger_load");
        out.string(file.ledgerLoad);
    }
    if (file.tableColumns) {
        out.raw(",\n      ");
        out.key("table_columns");
        out.number(*file.tableColumns);
    }
    out.raw(",\n      ");
    out.key("encoding");
    // An unknown encoding is written as null.
    out.stringOrNull(file.encoding ? TextEncodingName(*file.encoding) : QString());
    out.raw(",\n      ");
    out.key("lines");
    out.number(file.lines);
    out.raw(",\n      ");
    out.key("rows_sent");
    out.number(file.rowsSent);
    // What a check would send: its own count, beside the rows sent, which are none.
    if (checkOnly) {
        out.raw(",\n      ");
        out.key("rows_checked");
        out.number(file.rowsChecked);
    }
    out.raw(",\n      ");
    out.key("rows_rejected");
    out.raw("[");
    for (qsizetype k = 0; k < file.rowsRejected.size(); ++k) {
        out.raw(k == 0 ? "{" : ", {");
        out.key("line");
        out.number(file.rowsRejected[k].line);
        out.raw(", ");
        out.key("reason");
        out.string(file.rowsRejected[k].reason);
        out.raw("}");
    }
    out.raw("],\n      ");
    out.key("lines_skipped_empty");
    out.lines(file.linesSkippedEmpty);
    out.raw(",\n      ");
    out.key("lines_skipped_one_field");
    out.lines(file.linesSkippedOneField);
    out.raw(",\n      ");
    out.key("rows_cut");
    out.lines(file.rowsCut);
    out.raw(",\n      ");
    out.key("rows_padded");
    out.lines(file.rowsPadded);
    out.raw(",\n      ");
    out.key("rejected_file");
    out.stringOrNull(file.rejectedFile);
    out.raw(",\n      ");
    out.key("skipped_reason");
    out.stringOrNull(file.skippedReason);
    // Written only when the count is set; a set zero is still written.
    if (file.rowsNotSent) {
        out.raw(",\n      ");
        out.key("rows_not_sent");
        out.number(*file.rowsNotSent);
    }
    if (!file.notes.isEmpty()) {
        out.raw(",\n      ");
        out.key("notes");
        WriteStrings(out, file.notes);
    }
    if (!file.failures.isEmpty()) {
        out.raw(",\n      ");
        out.key("failures");
        WriteFailures(out, file.failures);
    }
    out.raw(",\n      ");
    out.key("seconds");
    // Times always have three decimals: 1.5 seconds is written as 1.500.
    out.raw(QByteArray::number(file.seconds, 'f', 3));
    out.raw(",\n      ");
    out.key("seconds_reading");
    out.raw(QByteArray::number(file.secondsReading, 'f', 3));
    out.raw(",\n      ");
    out.key("seconds_server");
    out.raw(QByteArray::number(file.secondsServer, 'f', 3));
    out.raw(",\n      ");
    out.key("seconds_other");
    out.raw(QByteArray::number(file.secondsOther, 'f', 3));
    // Only files read with quotes say so: a report of the plain reading stays as it always was.
    if (file.quoted) {
        out.raw(",\n      ");
        out.key("quoted");
        out.raw("true");
        out.raw(",\n      ");
        out.key("lines_malformed_quote");
        out.lines(file.linesMalformedQuote);
    }
    // Only where a row is in doubt or the run stopped early, so a whole run's report stays as it was.
    if (!file.inDoubt.isEmpty()) {
        out.raw(",\n      ");
        out.key("in_doubt");
        out.lines(file.inDoubt);
    }
    // Written whenever the optional is set, including when it holds 0.
    if (file.lastLineDone) {
        out.raw(",\n      ");
        out.key("last_line_done");
        out.number(*file.lastLineDone);
    }
    // Three states: absent when unset, otherwise true or false. ReadRunReportJson restores all
    // three through its isBool check.
    if (file.fastLoad) {
        out.raw(",\n      ");
        out.key("fast_load");
        out.raw(*file.fastLoad ? "true" : "false");
    }
    if (file.tableMade) {
        out.raw(",\n      ");
        out.key("table_made");
        out.raw("true");
    }
    out.raw("\n    }");
}

// Builds the resume plan: the options and, for each file, its size, its modified time in UTC and
// its head hash. These are built with QJsonObject rather than JsonWriter and are later written
// inline in compact form.
QJsonObject PlanJson(const RunPlan& plan) {
    const ImportOptions& o = plan.options;
    QJsonObject options{
        {QStringLiteral("separator"), EnumName(o.separatorChoice, kSeparatorNames)},
        {QStringLiteral("other_separator"), o.otherSeparator},
        {QStringLiteral("table_mode"), EnumName(o.tableMode, kModeNames)},
        {QStringLiteral("column_naming"), EnumName(o.columnNaming, kNamingNames)},
        {QStringLiteral("table_name_pattern"), o.tableNamePattern},
        {QStringLiteral("append_table"), o.appendTable ? QJsonValue(*o.appendTable) : QJsonValue()},
        {QStringLiteral("skip_first_line"), o.skipFirstLine},
        {QStringLiteral("quoted_fields"), o.quotedFields},
        {QStringLiteral("unicode_columns"), o.unicodeColumns},
        {QStringLiteral("detect_types"), o.detectTypes},
        {QStringLiteral("fast_load"), o.fastLoad},
        {QStringLiteral("keep_ledger"), o.keepLedger},
        {QStringLiteral("files_at_once"), o.filesAtOnce},
    };
    QJsonArray files;
    for (const RunPlanFile& file : plan.files)
        files.append(QJsonObject{
            {QStringLiteral("path"), file.path},
            {QStringLiteral("size"), double(file.size)},
            {QStringLiteral("modified"), file.modified.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("head_sha256"), QString::fromLatin1(file.headHash)},
        });
    return QJsonObject{{QStringLiteral("options"), options}, {QStringLiteral("files"), files}};
}

// Missing options fall back to false, empty or None. append_table is set only when it is a string;
// null or absence clears it.
RunPlan PlanFromJson(const QJsonObject& object) {
    RunPlan plan;
    const QJsonObject o = object.value(QLatin1String("options")).toObject();
    ImportOptions& options = plan.options;
    options.separatorChoice =
        EnumFromName(o.value(QLatin1String("separator")).toString(), SeparatorChoice::None, kSeparatorNames);
    options.otherSeparator = o.value(QLatin1String("other_separator")).toString();
    options.tableMode =
        EnumFromName(o.value(QLatin1String("table_mode")).toString(), TableMode::None, kModeNames);
    options.columnNaming =
        EnumFromName(o.value(QLatin1String("column_naming")).toString(), ColumnNaming::None, kNamingNames);
    options.tableNamePattern = o.value(QLatin1String("table_name_pattern")).toString();
    if (o.value(QLatin1String("append_table")).isString())
        options.appendTable = o.value(QLatin1String("append_table")).toString();
    else
        options.appendTable.reset();
    options.skipFirstLine = o.value(QLatin1String("skip_first_line")).toBool();
    options.quotedFields = o.value(QLatin1String("quoted_fields")).toBool();
    options.unicodeColumns = o.value(QLatin1String("unicode_columns")).toBool();
    options.detectTypes = o.value(QLatin1String("detect_types")).toBool();
    options.keepLedger = o.value(QLatin1String("keep_ledger")).toBool();
    options.fastLoad = o.value(QLatin1String("fast_load")).toBool();
    // A report from before runs loaded several files at once loaded one at a time; a number the
    // window could not have chosen is taken as the nearest it could.
    options.filesAtOnce =
        std::clamp(o.value(QLatin1String("files_at_once")).toInt(1), 1, ImportOptions::kMaxFilesAtOnce);
    for (const QJsonValue& value : object.value(QLatin1String("files")).toArray()) {
        const QJsonObject f = value.toObject();
        // The size comes back as a double cut to an integer, exact up to 2^53. A modified time
        // that does not parse gives an invalid QDateTime.
        plan.files.append(
            {f.value(QLatin1String("path")).toString(), qint64(f.value(QLatin1String("size")).toDouble()),
             QDateTime::fromString(f.value(QLatin1String("modified")).toString(), Qt::ISODateWithMs),
             f.value(QLatin1String("head_sha256")).toString().toLatin1()});
    }
    return plan;
}

// Being noreturn lets the readers below call it where a value is otherwise due.
[[noreturn]] void NotAReport(const QString& name, const QString& why) {
    throw Error(QStringLiteral("The run report %1 cannot be read: %2").arg(name, why));
}

qint64 ToLine(const QJsonValue& value, const QString& name) {
    if (!value.isDouble())
        NotAReport(name, QStringLiteral("a line number is not a number."));
    return qint64(value.toDouble());
}

// Missing or null gives an empty set. Each number goes through LineNumbers::add, so an unordered
// list or one with duplicates still yields sorted, merged runs.
LineNumbers ReadLines(const QJsonValue& value, const QString& name) {
    LineNumbers numbers;
    if (value.isUndefined() || value.isNull())
        return numbers;
    if (!value.isArray())
        NotAReport(name, QStringLiteral("a list of line numbers is not a list."));
    for (const QJsonValue& line : value.toArray())
        numbers.add(ToLine(line, name));
    return numbers;
}

// Same check as ToLine, with a message about counts.
qint64 ToCount(const QJsonValue& value, const QString& name) {
    if (!value.isDouble())
        NotAReport(name, QStringLiteral("a count is not a number."));
    return qint64(value.toDouble());
}

// Missing or null gives an empty list; any element that is not a string throws.
QStringList ReadStrings(const QJsonValue& value, const QString& name) {
    QStringList texts;
    if (value.isUndefined() || value.isNull())
        return texts;
    if (!value.isArray())
        NotAReport(name, QStringLiteral("a list of texts is not a list."));
    for (const QJsonValue& text : value.toArray()) {
        if (!text.isString())
            NotAReport(name, QStringLiteral("a list of texts holds something else."));
        texts.append(text.toString());
    }
    return texts;
}

// An entry that is not an object reads as an empty object. Its missing label is then no number,
// and ToCount throws.
QList<ReportedFailure> ReadFailures(const QJsonValue& value, const QString& name) {
    QList<ReportedFailure> failures;
    if (value.isUndefined() || value.isNull())
        return failures;
    if (!value.isArray())
        NotAReport(name, QStringLiteral("a list of failures is not a list."));
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonObject failure = entry.toObject();
        failures.append({int(ToCount(failure.value(QLatin1String("label")), name)),
                         failure.value(QLatin1String("description")).toString()});
    }
    return failures;
}

} // namespace

// Key order: started, finished, check_only, files, totals, then failures, save_problem,
// interrupted and resume, each written only when set. The totals are worked out here from the
// files; ReadRunReportJson ignores them.
void WriteRunReportJson(const RunReport& report, QIODevice& device) {
    JsonWriter out(device);
    out.raw("{\n  ");
    out.key("started");
    out.stringOrNull(IsoTime(report.started));
    out.raw(",\n  ");
    out.key("finished");
    out.stringOrNull(IsoTime(report.finished));
    out.raw(",\n  ");
    out.key("check_only");
    out.raw(report.checkOnly ? "true" : "false");
    out.raw(",\n  ");
    out.key("files");
    out.raw("[");
    for (qsizetype k = 0; k < report.files.size(); ++k) {
        out.raw(k == 0 ? "\n" : ",\n");
        WriteFile(out, report.files[k], report.checkOnly);
    }
    // No files gives "[]"; otherwise the closing bracket goes on its own line.
    out.raw(report.files.isEmpty() ? "],\n  " : "\n  ],\n  ");
    const RunTotals totals = report.totals();
    out.key("totals");
    out.raw("{");
    // These seven counts are always written. rows_checked appears only for a check-only run, and
    // rows_not_sent and rows_in_doubt only when they are above zero.
    const std::pair<const char*, qint64> counts[] = {
        {"lines", totals.lines},
        {"rows_sent", totals.rowsSent},
        {"rows_rejected", totals.rowsRejected},
        {"lines_skipped_empty", totals.linesSkippedEmpty},
        {"lines_skipped_one_field", totals.linesSkippedOneField},
        {"rows_cut", totals.rowsCut},
        {"rows_padded", totals.rowsPadded},
    };
    const bool showInDoubt = totals.rowsInDoubt > 0;
    bool first = true;
    for (const auto& [name, value] : counts) {
        out.raw(first ? "" : ", ");
        first = false;
        out.key(name);
        out.number(value);
    }
    if (report.checkOnly) {
        out.raw(", ");
        out.key("rows_checked");
        out.number(totals.rowsChecked);
    }
    if (totals.rowsNotSent > 0) {
        out.raw(", ");
        out.key("rows_not_sent");
        out.number(totals.rowsNotSent);
    }
    if (showInDoubt) {
        out.raw(", ");
        out.key("rows_in_doubt");
        out.number(totals.rowsInDoubt);
    }
    out.raw("}");
    if (!report.failures.isEmpty()) {
        out.raw(",\n  ");
        out.key("failures");
        WriteFailures(out, report.failures);
    }
    if (!report.saveProblem.isEmpty()) {
        out.raw(",\n  ");
        out.key("save_problem");
        out.string(report.saveProblem);
    }
    if (report.interrupted) {
        out.raw(",\n  ");
        out.key("interrupted");
        out.raw("true");
    }
    if (report.plan) {
        out.raw(",\n  ");
        out.key("resume");
        // The plan is embedded as compact JSON on one line inside the report.
        out.raw(QJsonDocument(PlanJson(*report.plan)).toJson(QJsonDocument::Compact));
    }
    out.raw("\n}\n");
    // Needed because the writer's destructor does not flush; without this the last piece, under 64
    // KiB, would never reach the device.
    out.flush();
}

// Writes into memory through a QBuffer. A write failure still reaches the caller as the Error
// thrown by flush.
QByteArray RunReportJson(const RunReport& report) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteRunReportJson(report, buffer);
    return bytes;
}

// Only three cases throw outright: a parse error, a root that is not an object, and a root without
// a files array. Past that, missing fields keep their defaults. The value readers throw only on
// wrong types.
RunReport ReadRunReportJson(const QByteArray& json, const QString& name) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        NotAReport(name, error.errorString());
    if (!document.isObject())
        NotAReport(name, QStringLiteral("it is not a JSON object."));
    const QJsonObject root = document.object();
    if (!root.value(QLatin1String("files")).isArray())
        NotAReport(name, QStringLiteral("it has no list of files."));

    RunReport report;
    report.started =
        QDateTime::fromString(root.value(QLatin1String("started")).toString(), Qt::ISODateWithMs);
    report.finished =
        QDateTime::fromString(root.value(QLatin1String("finished")).toString(), Qt::ISODateWithMs);
    report.checkOnly = root.value(QLatin1String("check_only")).toBool();
    report.interrupted = root.value(QLatin1String("interrupted")).toBool();
    int index = 0;
    for (const QJsonValue& value : root.value(QLatin1String("files")).toArray()) {
        if (!value.isObject())
            NotAReport(name, QStringLiteral("a file entry is not an object."));
        const QJsonObject object = value.toObject();
        FileReport file;
        // Files are numbered from 1 in the order of the list, not from any index stored in the
        // JSON.
        file.index = ++index;
        file.path = object.value(QLatin1String("path")).toString();
        file.table = object.value(QLatin1String("table")).toString();
        // Reports of earlier versions hold none of these: they keep their defaults.
        file.mode = EnumFromName(object.value(QLatin1String("mode")).toString(), TableMode::None, kModeNames);
        file.separator = object.value(QLatin1String("separator")).toString();
        // Read only when present, so older reports keep the default width.
        if (object.contains(QLatin1String("width")))
            file.width = int(ToCount(object.value(QLatin1String("width")), name));
        file.columns = ReadStrings(object.value(QLatin1String("columns")), name);
        file.columnTypes = ReadStrings(object.value(QLatin1String("column_types")), name);
        file.ledgerLoad = object.value(QLatin1String("ledger_load")).toString();
        if (object.contains(QLatin1String("table_columns")))
            file.tableColumns = int(ToCount(object.value(QLatin1String("table_columns")), name));
        if (object.contains(QLatin1String("rows_checked")))
            file.rowsChecked = ToCount(object.value(QLatin1String("rows_checked")), name);
        if (object.contains(QLatin1String("rows_not_sent")))
            file.rowsNotSent = ToCount(object.value(QLatin1String("rows_not_sent")), name);
        file.notes = ReadStrings(object.value(QLatin1String("notes")), name);
        file.failures = ReadFailures(object.value(QLatin1String("failures")), name);
        file.encoding = TextEncodingFromName(object.value(QLatin1String("encoding")).toString());
        // These are not type-checked: a missing or non-numeric value gives 0.
        file.lines = qint64(object.value(QLatin1String("lines")).toDouble());
        file.rowsSent = qint64(object.value(QLatin1String("rows_sent")).toDouble());
        // A missing or non-array value gives no rejected rows; each entry's line must still be a
        // number.
        for (const QJsonValue& rejected : object.value(QLatin1String("rows_rejected")).toArray()) {
            const QJsonObject row = rejected.toObject();
            file.rowsRejected.append({ToLine(row.value(QLatin1String("line")), name),
                                      row.value(QLatin1String("reason")).toString()});
        }
        file.linesSkippedEmpty = ReadLines(object.value(QLatin1String("lines_skipped_empty")), name);
        file.linesSkippedOneField = ReadLines(object.value(QLatin1String("lines_skipped_one_field")), name);
        file.rowsCut = ReadLines(object.value(QLatin1String("rows_cut")), name);
        file.rowsPadded = ReadLines(object.value(QLatin1String("rows_padded")), name);
        file.rejectedFile = object.value(QLatin1String("rejected_file")).toString();
        file.skippedReason = object.value(QLatin1String("skipped_reason")).toString();
        file.seconds = object.value(QLatin1String("seconds")).toDouble();
        file.secondsReading = object.value(QLatin1String("seconds_reading")).toDouble();
        file.secondsServer = object.value(QLatin1String("seconds_server")).toDouble();
        file.secondsOther = object.value(QLatin1String("seconds_other")).toDouble();
        file.quoted = object.value(QLatin1String("quoted")).toBool();
        file.linesMalformedQuote = ReadLines(object.value(QLatin1String("lines_malformed_quote")), name);
        file.inDoubt = ReadLines(object.value(QLatin1String("in_doubt")), name);
        // Set only when it is a number, so an absent key leaves the optional unset rather than 0.
        if (object.value(QLatin1String("last_line_done")).isDouble())
            file.lastLineDone = ToLine(object.value(QLatin1String("last_line_done")), name);
        if (object.value(QLatin1String("fast_load")).isBool())
            file.fastLoad = object.value(QLatin1String("fast_load")).toBool();
        file.tableMade = object.value(QLatin1String("table_made")).toBool();
        report.files.append(std::move(file));
    }
    report.failures = ReadFailures(root.value(QLatin1String("failures")), name);
    report.saveProblem = root.value(QLatin1String("save_problem")).toString();
    // A resume plan is read only when it is an object; otherwise report.plan stays unset.
    if (root.value(QLatin1String("resume")).isObject())
        report.plan = PlanFromJson(root.value(QLatin1String("resume")).toObject());
    return report;
}

// ---- CSV

namespace {

// RFC 4180 quoting; a text that starts like a formula gets an apostrophe first, so a spreadsheet
// shows it instead of running it.
QByteArray CsvCell(const QString& text) {
    // Examples: "=SUM(A1)" becomes '=SUM(A1); "a,b" becomes "a,b" in quotes; and a"b becomes
    // "a""b" in quotes, because inner quotes are doubled. The apostrophe is added before the
    // quoting check.
    QString value = text;
    if (!value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    QByteArray utf8 = value.toUtf8();
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        utf8.replace("\"", "\"\"");
        return '"' + utf8 + '"';
    }
    return utf8;
}

QByteArray CsvNumber(qint64 value) {
    return QByteArray::number(value);
}

// Each record ends in CRLF, as RFC 4180 lays down.
void CsvLine(QByteArray& out, const QList<QByteArray>& cells) {
    out += cells.join(',');
    out += "\r\n";
}

QString RejectedLinesText(const QList<RejectedRow>& rows) {
    LineNumbers lines;
    for (const RejectedRow& row : rows)
        lines.add(row.line);
    return lines.toText();
}

} // namespace

// The output starts with the UTF-8 byte order mark, then a header of 22 columns, one row per file
// and a totals row. Each row must keep the header's 22 cells in the same order.
QByteArray RunReportCsv(const RunReport& report) {
    QByteArray out = "\xEF\xBB\xBF"; // lets spreadsheets tell the text is UTF-8
    CsvLine(out, {"file",
                  "path",
                  "table",
                  "mode",
                  "separator",
                  "encoding",
                  "lines",
                  "rows_sent",
                  "rows_checked",
                  "rows_rejected",
                  "lines_skipped_empty",
                  "lines_skipped_one_field",
                  "rows_cut",
                  "rows_padded",
                  "rejected_file",
                  "skipped_reason",
                  "seconds",
                  "rejected_lines",
                  "empty_lines",
                  "one_field_lines",
                  "cut_lines",
                  "padded_lines"});
    // The last five cells give the line sets as runs, such as "3-5, 9", beside their counts.
    for (const FileReport& file : report.files) {
        CsvLine(out, {CsvNumber(file.index),
                      CsvCell(file.path),
                      CsvCell(file.table),
                      CsvCell(TableModeText(file.mode)),
                      CsvCell(file.separator),
                      CsvCell(file.encoding ? TextEncodingName(*file.encoding) : QString()),
                      CsvNumber(file.lines),
                      CsvNumber(file.rowsSent),
                      CsvNumber(file.rowsChecked),
                      CsvNumber(file.rowsRejected.size()),
                      CsvNumber(file.linesSkippedEmpty.count()),
                      CsvNumber(file.linesSkippedOneField.count()),
                      CsvNumber(file.rowsCut.count()),
                      CsvNumber(file.rowsPadded.count()),
                      CsvCell(file.rejectedFile),
                      CsvCell(file.skippedReason),
                      QByteArray::number(file.seconds, 'f', 3),
                      CsvCell(RejectedLinesText(file.rowsRejected)),
                      CsvCell(file.linesSkippedEmpty.toText()),
                      CsvCell(file.linesSkippedOneField.toText()),
                      CsvCell(file.rowsCut.toText()),
                      CsvCell(file.rowsPadded.toText())});
    }
    // The totals row fills only the count columns; the text, time and line-list columns stay empty
    // so the row keeps 22 cells.
    const RunTotals totals = report.totals();
    CsvLine(out, {"total",
                  "",
                  "",
                  "",
                  "",
                  "",
                  CsvNumber(totals.lines),
                  CsvNumber(totals.rowsSent),
                  CsvNumber(totals.rowsChecked),
                  CsvNumber(totals.rowsRejected),
                  CsvNumber(totals.linesSkippedEmpty),
                  CsvNumber(totals.linesSkippedOneField),
                  CsvNumber(totals.rowsCut),
                  CsvNumber(totals.rowsPadded),
                  "",
                  "",
                  "",
                  "",
                  "",
                  "",
                  "",
                  ""});
    return out;
}

} // namespace quenlow
