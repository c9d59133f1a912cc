/*
 * Builds a RunReport from the calls an import run makes through RunReportSink, filling the last
 * FileReport only while a file is open (current() returns null otherwise, so most handlers then
 * drop the call). From runStarted on, it also writes a journal beside the report's JSON, passing
 * each file's events to a FileJournal through toJournal. At file ends it rewrites the JSON, marked
 * interrupted, at most once every five seconds. Rejected rows are copied as read into a side file
 * named after the report's stem, after the file's byte-order mark and header. runFinished writes
 * the final report and removes the journal; the free functions load, prune and recover saved
 * reports, and fileStarted closes any file still open.
 */
#include "import/RunReportCollector.h"

#include "core/ErrorReport.h"
#include "import/RunJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <sys/file.h>

namespace quenlow {

namespace {

// Sits between a report's stem and the file's index in the names of rejected-row files;
// PruneRunReports finds a report's rejected files by this infix.
const QString kRejectedInfix = QStringLiteral(".rejected-");

// Fixed-width fields running from year down to milliseconds, so plain string order of stems is
// time order.
QString StemFor(const QDateTime& time) {
    // No colons: the name must be valid on every desktop's file system.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss-zzz"));
}

// A report's name is its start time, with "_2", "_3", ... after it for a second run that started in
// the same millisecond.
std::pair<QString, int> StemOrder(const QString& fileName) {
    // Every name reaching here ends in ".json", as the filter in ReportFiles ensures.
    const QString stem = fileName.chopped(5); // ".json"
    const qsizetype mark = stem.lastIndexOf(QLatin1Char('_'));
    bool numbered = false;
    // "S_3.json" gives stem "S_3", a suffix "3" that parses, and so {"S", 3}; a stem with no
    // underscore, or a suffix that is not a number, gives {whole stem, 1}.
    const int n = mark < 0 ? 1 : stem.mid(mark + 1).toInt(&numbered);
    if (!numbered)
        return {stem, 1};
    return {stem.left(mark), n};
}

// The report files of the folder, oldest first.
QStringList ReportFiles(const QDir& dir) {
    // The sort compares the number as an integer, so "_10" comes after "_9", and an unnumbered
    // report (n = 1) comes before its "_2".
    QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return StemOrder(a) < StemOrder(b); });
    return names;
}

} // namespace

QString RunReportsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/reports");
}

// An empty folder turns off every file the collector writes: no report, journal or rejected rows.
// `keep` is how many reports PruneRunReports leaves after each save.
RunReportCollector::RunReportCollector(QString folder, int keep)
    : m_folder(std::move(folder)), m_keep(keep) {}

RunReportCollector::~RunReportCollector() = default;

FileReport* RunReportCollector::current() {
    return m_inFile && !m_report.files.isEmpty() ? &m_report.files.last() : nullptr;
}

void RunReportCollector::runStarted(bool checkOnly) {
    // Each run starts from an empty report; only an import carries the resume plan, never a check.
    m_report = RunReport{};
    m_report.started = QDateTime::currentDateTime();
    m_report.checkOnly = checkOnly;
    if (!checkOnly)
        m_report.plan = m_plan;
    m_started = true;
    m_inFile = false;
    if (m_folder.isEmpty())
        return;
    // Without the folder the run goes on, with no journal and the reason kept as the save problem.
    if (!QDir().mkpath(m_folder)) {
        m_report.saveProblem = QStringLiteral("The folder %1 cannot be made.").arg(m_folder);
        return;
    }
    // Two runs in one millisecond still get a report each.
    const QString base = StemFor(m_report.started);
    m_stem = base;
    // Takes the first free name among base, base_2, base_3 and so on; only the JSON's existence is
    // checked.
    for (int n = 2; QFileInfo::exists(m_folder + QLatin1Char('/') + m_stem + QStringLiteral(".json")); ++n)
        m_stem = base + QLatin1Char('_') + QString::number(n);
    // The record of an unfinished run, from its first moment.
    const QString reportPath = m_folder + QLatin1Char('/') + m_stem + QStringLiteral(".json");
    m_journal = std::make_shared<RunJournalWriter>();
    // A journal that cannot be opened leaves the run unrecorded but running: its failure becomes
    // the save problem.
    if (!m_journal->open(RunJournalPath(reportPath))) {
        m_report.saveProblem = m_journal->failure();
        m_journal.reset();
    }
    // Written at once and marked interrupted, so a program that dies leaves a report beside its
    // journal.
    saveInProgress(true);
}

void RunReportCollector::fileStarted(int index, const QString& path, TableMode mode,
                                     const QString& separator) {
    // A file still open is closed with an empty FileEnd, its counts all zero.
    if (m_inFile)
        fileFinished({});
    // A file loaded beside others journals from its own thread.
    m_fileJournal.reset();
    // Files already handed to fileJournal() get their records from the loading thread's sink;
    // making one here too would record them twice.
    if (m_journal && !m_journaledElsewhere.contains(index))
        m_fileJournal = std::make_unique<FileJournal>(m_journal, index, path);
    // Making a FileJournal may write to the shared writer; any failure drops both journals.
    checkJournal();
    FileReport file;
    file.index = index;
    file.path = path;
    file.mode = mode;
    file.separator = separator;
    m_report.files.append(std::move(file));
    m_inFile = true;
    m_rowsSentSoFar = 0;
    m_lastLineDone = 0;
    // Per-file state: the rejected-rows copy of the new file starts over, with its own mark and
    // header.
    m_rejectedFailed = false;
    m_mark.clear();
    m_header.clear();
    m_headerBreak.clear();
    m_hasHeader = false;
    m_lastBreak.clear();
    m_lineOpen = false;
}

void RunReportCollector::firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak,
                                   int width, bool isHeader) {
    FileReport* file = current();
    if (!file)
        return;
    file->width = width;
    // A first line that names the columns is done with as the rows begin.
    if (isHeader)
        m_lastLineDone = 1;
    toJournal([&](RunReportSink& journal) { journal.firstLine(mark, raw, lineBreak, width, isHeader); });
    m_mark = mark.toByteArray();
    m_hasHeader = isHeader;
    if (isHeader) {
        m_header = raw.toByteArray();
        m_headerBreak = lineBreak.toByteArray();
    }
}

void RunReportCollector::tableChosen(const QString& table, const QStringList& columns) {
    if (FileReport* file = current()) {
        file->table = table;
        file->columns = columns;
    }
    toJournal([&](RunReportSink& journal) { journal.tableChosen(table, columns); });
}

void RunReportCollector::tableColumnTypes(const QStringList& types) {
    FileReport* file = current();
    if (!file)
        return;
    file->columnTypes = types;
    // The JSON may not hold them yet when the program ends; a resumed or reopened report keeps them.
    toJournal([&](RunReportSink& journal) { journal.tableColumnTypes(types); });
}

void RunReportCollector::ledgerLoad(const QString& loadId) {
    FileReport* file = current();
    if (!file)
        return;
    file->ledgerLoad = loadId;
    // A killed run's record names the load a resume finishes.
    toJournal([&](RunReportSink& journal) { journal.ledgerLoad(loadId); });
}

void RunReportCollector::tableColumnCount(std::optional<int> count, const QString& whyUnknown) {
    if (FileReport* file = current()) {
        // A count the server did not give, with a reason, becomes a note on the file.
        file->tableColumns = count;
        if (!count && !whyUnknown.isEmpty())
            note(whyUnknown);
    }
}

void RunReportCollector::lineSkipped(qint64 line, SkippedLine kind) {
    if (FileReport* file = current())
        (kind == SkippedLine::Empty ? file->linesSkippedEmpty : file->linesSkippedOneField).add(line);
    toJournal([&](RunReportSink& journal) { journal.lineSkipped(line, kind); });
}

void RunReportCollector::rowFitted(qint64 line, RowFit fit) {
    // Cut and padded rows go to the report only, not to the journal.
    if (FileReport* file = current())
        (fit == RowFit::Cut ? file->rowsCut : file->rowsPadded).add(line);
}

void RunReportCollector::fileQuoting(bool quoted) {
    if (FileReport* file = current())
        file->quoted = quoted;
}

void RunReportCollector::lineMalformedQuote(qint64 line) {
    if (FileReport* file = current())
        file->linesMalformedQuote.add(line);
}

void RunReportCollector::rowRejected(qint64 line, const QString& reason, QByteArrayView raw,
                                     QByteArrayView lineBreak) {
    FileReport* file = current();
    if (!file)
        return;
    toJournal([&](RunReportSink& journal) { journal.rowRejected(line, reason, raw, lineBreak); });
    // A file the server refuses row by row gives the same text each time: those rows share it.
    const QString shared = !file->rowsRejected.isEmpty() && file->rowsRejected.last().reason == reason
                               ? file->rowsRejected.last().reason
                               : reason;
    file->rowsRejected.append({line, shared});
    keepRejected(raw, lineBreak);
}

// Empty bytes succeed without touching the device, which matters for files with no mark or header.
// Must only be called while m_rejected is open.
bool RunReportCollector::write(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return true;
    if (m_rejected->write(bytes.data(), bytes.size()) == bytes.size())
        return true;
    if (FileReport* file = current())
        file->notes.append(QStringLiteral("The rejected rows cannot be written to %1: %2")
                               .arg(file->rejectedFile, m_rejected->errorString()));
    // After a failed write the copy is abandoned: m_rejectedFailed makes every later keepRejected
    // return early.
    m_rejectedFailed = true;
    m_rejected.reset();
    return false;
}

void RunReportCollector::keepRejected(QByteArrayView raw, QByteArrayView lineBreak) {
    FileReport* file = current();
    // Without a report name there is nowhere to put the copy.
    if (!file || m_folder.isEmpty() || m_stem.isEmpty() || m_rejectedFailed)
        return;
    if (!m_rejected) {
        QString name = QFileInfo(file->path).fileName();
        if (name.isEmpty())
            name = QStringLiteral("file");
        // For the third listed file "data.csv" this gives "<stem>.rejected-3-data.csv".
        const QString path = m_folder + QLatin1Char('/') + m_stem + kRejectedInfix +
                             QString::number(file->index) + QLatin1Char('-') + name;
        m_rejected = std::make_unique<QFile>(path);
        if (!m_rejected->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file->notes.append(QStringLiteral("The rejected rows cannot be kept in %1: %2")
                                   .arg(path, m_rejected->errorString()));
            m_rejectedFailed = true;
            m_rejected.reset();
            return;
        }
        file->rejectedFile = path;
        // Mark, then header, then rows: the copy loads again the way the original did.
        if (!write(m_mark))
            return;
        if (m_hasHeader) {
            if (!write(m_header) || !write(m_headerBreak))
                return;
            m_lastBreak = m_headerBreak;
            // A header with no line break leaves the line open, so the first row gets a break
            // before it.
            m_lineOpen = m_headerBreak.isEmpty();
        }
    }
    // Only the last line of a file has no break; should another line follow it here, it gets the
    // break the file uses.
    if (m_lineOpen && !write(m_lastBreak.isEmpty() ? QByteArrayView(lineBreak) : QByteArrayView(m_lastBreak)))
        return;
    if (!write(raw) || !write(lineBreak))
        return;
    m_lineOpen = lineBreak.isEmpty();
    if (!lineBreak.isEmpty())
        m_lastBreak = lineBreak.toByteArray();
}

// A failed flush becomes a note; the file is closed and dropped either way.
void RunReportCollector::closeRejected() {
    if (!m_rejected)
        return;
    if (!m_rejected->flush()) {
        if (FileReport* file = current())
            file->notes.append(QStringLiteral("The rejected rows cannot be written to %1: %2")
                                   .arg(file->rejectedFile, m_rejected->errorString()));
    }
    m_rejected->close();
    m_rejected.reset();
}

void RunReportCollector::fileSkipped(const QString& reason) {
    if (FileReport* file = current())
        file->skippedReason = reason;
}

void RunReportCollector::fileEndedEarly(qint64 line, const QString& reason,
                                        std::optional<qint64> rowsNotSent) {
    FileReport* file = current();
    if (!file)
        return;
    QString text = QStringLiteral("Stopped at line %1: %2").arg(line).arg(reason);
    if (rowsNotSent)
        text += QStringLiteral(" (%1 row(s) not sent)").arg(*rowsNotSent);
    file->skippedReason = text;
    file->rowsNotSent = rowsNotSent;
}

void RunReportCollector::note(const QString& text) {
    if (FileReport* file = current())
        file->notes.append(text);
}

void RunReportCollector::failure(int label, const QString& description) {
    // Failures before runStarted are dropped; those outside a file go to the run's own list.
    if (!m_started)
        return;
    if (FileReport* file = current())
        file->failures.append({label, description});
    else
        m_report.failures.append({label, description});
}

void RunReportCollector::fileFinished(const FileEnd& end) {
    FileReport* file = current();
    if (!file)
        return;
    file->lines = end.lines;
    file->rowsSent = end.rowsSent;
    file->rowsChecked = end.rowsChecked;
    file->encoding = end.encoding;
    file->lastLineDone = end.lastLineDone;
    toJournal([&](RunReportSink& journal) { journal.fileFinished(end); });
    // The file's journal ends with its fileFinished record.
    m_fileJournal.reset();
    // The note lists at most 20 runs of in-doubt lines, then ", ...".
    if (!file->inDoubt.isEmpty())
        file->notes.append(
            QStringLiteral("Line(s) %1 went to the server without an answer: each may or may not "
                           "be in the table. They are not among the rejected rows; check the "
                           "table for them before sending them again.")
                .arg(file->inDoubt.toText(20)));
    // Milliseconds, as the JSON holds them.
    const auto milliseconds = [](double seconds) { return std::round(seconds * 1000.0) / 1000.0; };
    // Rounding to three decimals: 1.23456 s becomes 1234.56, rounds to 1235, and gives 1.235.
    file->seconds = milliseconds(end.seconds);
    file->secondsReading = milliseconds(end.secondsReading);
    file->secondsServer = milliseconds(end.secondsServer);
    // The rest of the time is what is left over, never below zero: 2.0 total with 1.5 reading and
    // 0.7 server gives -0.2, kept as 0.
    file->secondsOther = milliseconds(std::max(0.0, end.seconds - end.secondsReading - end.secondsServer));
    closeRejected();
    m_inFile = false;
    // Throttled: the interrupted JSON is rewritten only when five seconds have passed since the
    // last one.
    saveInProgress(false);
}

void RunReportCollector::rowInDoubt(qint64 line, const QString& reason) {
    if (FileReport* file = current())
        file->inDoubt.add(line);
    toJournal([&](RunReportSink& journal) { journal.rowInDoubt(line, reason); });
}

void RunReportCollector::rowSent(qint64 line) {
    // The count and the highest line are what saveInterrupted reports for a file the program ends
    // in.
    ++m_rowsSentSoFar;
    m_lastLineDone = qMax(m_lastLineDone, line);
    toJournal([&](RunReportSink& journal) { journal.rowSent(line); });
}

// Writes only while the current file has a journal here; after a failed write, checkJournal drops
// it.
template <class Write> void RunReportCollector::toJournal(Write&& write) {
    if (!m_fileJournal)
        return;
    write(*m_fileJournal);
    if (!m_fileJournal->ok())
        checkJournal();
}

// The writer's failure becomes the save problem, and both journals are dropped; rows keep going.
void RunReportCollector::checkJournal() {
    // A journal that cannot be written costs the record, never a row.
    if (!m_journal)
        return;
    const QString failure = m_journal->failure();
    if (failure.isEmpty())
        return;
    m_report.saveProblem = failure;
    m_fileJournal.reset();
    m_journal.reset();
}

std::unique_ptr<RunReportSink> RunReportCollector::fileJournal(int index, const QString& path) {
    if (!m_journal)
        return nullptr;
    // Remembered so that the later fileStarted for this index makes no second journal.
    m_journaledElsewhere.insert(index);
    auto journal = std::make_unique<FileJournal>(m_journal, index, path);
    checkJournal();
    return journal;
}

void RunReportCollector::gatherOutcomes(bool gather) {
    toJournal([&](RunReportSink& journal) { journal.gatherOutcomes(gather); });
}

void RunReportCollector::rowsGoingOut(const QList<qint64>& lines) {
    toJournal([&](RunReportSink& journal) { journal.rowsGoingOut(lines); });
}

// The saved copy always says interrupted, so a report read while the run goes on, or after it
// dies, shows it unfinished. The report's own flag is restored afterwards.
void RunReportCollector::saveInProgress(bool now) {
    checkJournal();
    if (!m_journal)
        return;
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    if (!now && at - m_savedInProgressAt < 5000)
        return;
    m_savedInProgressAt = at;
    const bool interrupted = m_report.interrupted;
    m_report.interrupted = true;
    save();
    m_report.interrupted = interrupted;
}

// Only the flag: runFinished then keeps each file's last line done and the resume plan.
void RunReportCollector::runStopping() {
    m_report.interrupted = true;
}

void RunReportCollector::runFinished() {
    if (!m_started)
        return;
    if (m_inFile)
        fileFinished({});
    // Where each file stopped matters only to a run that did not reach its end.
    if (!m_report.interrupted) {
        for (FileReport& file : m_report.files) {
            file.lastLineDone.reset();
            file.tableMade = false;
        }
        m_report.plan.reset();
    }
    m_report.finished = QDateTime::currentDateTime();
    save();
    // The report says it all now.
    if (m_journal) {
        // After the final save the journal is no longer needed, so it is removed.
        m_journal->remove();
        m_journal.reset();
    }
}

// For a program ending mid-run: does nothing before runStarted, or after runFinished has set the
// finish time.
void RunReportCollector::saveInterrupted() {
    if (!m_started || m_report.finished.isValid())
        return;
    m_report.interrupted = true;
    if (m_rejected)
        m_rejected->flush();
    // The file in progress as far as its outcomes are known.
    if (FileReport* file = current()) {
        file->rowsSent = m_rowsSentSoFar;
        // The last line done is the highest one known. Rows sent up to 120, a row rejected at 125
        // and an empty line skipped at 126 give 126. Runs rise, so the last run's end is the
        // highest skipped line.
        qint64 last = m_lastLineDone;
        for (const RejectedRow& row : std::as_const(file->rowsRejected))
            last = qMax(last, row.line);
        for (const LineNumbers* lines : {&file->linesSkippedEmpty, &file->linesSkippedOneField})
            if (!lines->isEmpty())
                last = qMax(last, lines->runs().last().last);
        file->lastLineDone = last;
        file->skippedReason = QStringLiteral("The program ended during the import of this file.");
    }
    save();
    // Later calls, runFinished among them, then do nothing.
    m_started = false;
}

void RunReportCollector::save() {
    if (m_folder.isEmpty() || m_stem.isEmpty())
        return;
    const QString path = m_folder + QLatin1Char('/') + m_stem + QStringLiteral(".json");
    try {
        // Each successful save is followed by pruning, so the folder never holds more than `keep`
        // reports for long; any error becomes the save problem.
        SaveRunReportJson(m_report, path);
        m_report.savedTo = path;
        PruneRunReports(m_folder, m_keep);
    } catch (const std::exception& e) {
        m_report.saveProblem = DescriptionOf(e);
    }
}

std::optional<RunReport> LoadLatestRunReport(const QString& folder) {
    const QDir dir(folder);
    const QStringList reports = ReportFiles(dir);
    if (reports.isEmpty())
        return std::nullopt;
    // The newest by ReportFiles' order; LoadRunReport throws when it cannot be read.
    return LoadRunReport(dir.filePath(reports.last()));
}

void PruneRunReports(const QString& folder, int keep) {
    QDir dir(folder);
    const QStringList reports = ReportFiles(dir);
    // Keeps the newest `keep`: with 12 reports and keep 10, k runs over 0 and 1. Each removed
    // report takes its rejected files (hidden ones included) and its ".journal" with it.
    for (qsizetype k = 0; k + keep < reports.size(); ++k) {
        const QString stem = reports[k].chopped(5); // ".json"
        for (const QString& rejected :
             dir.entryList({stem + kRejectedInfix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
            dir.remove(rejected);
        dir.remove(reports[k]);
        dir.remove(stem + QStringLiteral(".journal"));
    }
}

namespace {} // namespace

RunReport LoadRunReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The run report %1 cannot be read: %2").arg(path, file.errorString()));
    // A journal left beside the report adds what was recorded after the last save; one that cannot
    // be opened is passed over.
    RunReport report = ReadRunReportJson(file.readAll(), path);
    report.savedTo = path;
    QFile journal(RunJournalPath(path));
    if (journal.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = journal.readAll();
        FoldRunJournal(report, ReadRunJournal(bytes, journal.fileName()));
    }
    return report;
}

std::optional<RunReport> TakeUnfinishedRunReport(const QString& folder) {
    const QDir dir(folder);
    const QStringList reports = ReportFiles(dir);
    if (reports.isEmpty())
        return std::nullopt;
    const QString path = dir.filePath(reports.last());
    if (!QFileInfo::exists(RunJournalPath(path)))
        return std::nullopt;
    // A run still going on in another program holds its journal locked; the lock of a program that
    // is gone went with it.
    QFile journal(RunJournalPath(path));
    // The lock is taken without waiting; it is freed when `journal` closes on return.
    if (!journal.open(QIODevice::ReadOnly) || ::flock(journal.handle(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    RunReport report = LoadRunReport(path);
    // The folded report replaces the JSON and the journal goes, so the same unfinished run is not
    // taken twice. Errors from loading or saving propagate.
    SaveRunReportJson(report, path);
    QFile::remove(RunJournalPath(path));
    return report;
}

namespace {

template <class Write> void SaveAtomically(const QString& path, Write&& write) {
    // QSaveFile writes to a temporary file and commit replaces the target, so a failed write
    // leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    try {
        write(file);
    } catch (const Error&) {
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    if (!file.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

void SaveRunReportJson(const RunReport& report, const QString& path) {
    SaveAtomically(path, [&](QSaveFile& file) { WriteRunReportJson(report, file); });
}

void SaveRunReportCsv(const RunReport& report, const QString& path) {
    SaveAtomically(path, [&](QSaveFile& file) {
        // The whole CSV is built in memory first; a short write throws, which cancels the save.
        const QByteArray csv = RunReportCsv(report);
        if (file.write(csv) != csv.size())
            throw Error(file.errorString());
    });
}

void RunReportCollector::linesDoneBefore(qint64 line) {
    if (!current())
        return;
    // Lines finished by the earlier run count as done, so an interrupted save reports them.
    m_lastLineDone = qMax(m_lastLineDone, line);
    toJournal([&](RunReportSink& journal) { journal.linesDoneBefore(line); });
}

void RunReportCollector::tableMade() {
    FileReport* file = current();
    if (!file)
        return;
    // Journaled, so that a resume appends to the table instead of making it again.
    file->tableMade = true;
    toJournal([&](RunReportSink& journal) { journal.tableMade(); });
}

void RunReportCollector::fastLoadChosen(bool batched) {
    // Recorded on the report only; no journal record is made.
    if (FileReport* file = current())
        file->fastLoad = batched;
}

} // namespace quenlow
