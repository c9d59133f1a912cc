#pragma once

#include "core/UserPort.h"
#include "db/TableList.h"
#include "import/RunReport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A run that loads several files at once loads each on a thread of its own, while everything the
// person at the screen sees of a file (its report, its messages, its questions, the table list)
// stays on the window's thread and comes in list order, as a run of one file at a time gives it.
// A file's thread hands that work to its channel; the window's thread does the work of the first
// unfinished file in the list as it comes, and that of a later file once every earlier one is done.

namespace quenlow {

// Wakes the window's thread when a file's thread hands it work that waits for an answer, or ends.
class RunWake {
public:
    void notify();
    // Waits at most `most`, less when notified meanwhile (or before, since the last wait).
    void wait(std::chrono::milliseconds most);

private:
    std::mutex m_lock;
    std::condition_variable m_ready;
    bool m_pending = false;
};

// The load ledger's claims of a run loading several files at once, made in list order: of two
// files with the same content for one table, the first in the list claims it first, as a run of
// one file at a time has it. A file that ends without claiming lets the later ones go too.
class ClaimOrder {
public:
    explicit ClaimOrder(int files) : m_done(std::size_t(files) + 1, false) {}
    // Returns once every file before `index` (its place in the list, from 1) has claimed or ended.
    void waitForEarlier(int index);
    void done(int index);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
};

class FileChannel {
public:
    // `sent` tells the report of one row in the table; those come by the thousand and are kept as
    // lines, not as work of their own.
    FileChannel(RunWake& wake, std::function<void(qint64 line)> sent) : m_wake(wake), m_sent(std::move(sent)) {}
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    // The file's thread: work for the window's thread, done in the order given.
    void post(std::function<void()> work);
    void postSent(qint64 line);
    // The file's thread: `work` done on the window's thread in its turn; returns once it is done.
    void call(const std::function<void()>& work);
    // The file's thread: nothing more comes.
    void close();

    // The window's thread, for the first unfinished file of the list: does the work handed over so
    // far. True once the file's thread closed the channel and all of its work is done.
    bool drain();

private:
    struct Item {
        std::function<void()> work;
        QList<qint64> sent; // when there is no work: rows in the table
    };
    RunWake& m_wake;
    std::function<void(qint64)> m_sent;
    std::mutex m_lock;
    std::deque<Item> m_items;
    bool m_closed = false;
};

// The person at the screen, as one file of a run loading several at once reaches them: a message
// waits its turn (the file's thread goes on), a question waits for its turn and its answer (the
// file's thread waits). Once the run is stopped, a question is answered as its Cancel or No would
// answer it, without being asked.
class ChannelUserPort : public UserPort {
public:
    ChannelUserPort(FileChannel& channel, UserPort& user, std::function<bool()> stopped)
        : m_channel(channel), m_user(user), m_stopped(std::move(stopped)) {}

    MessageAnswer message(const QString& text, const QString& title, MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok) override;
    QString input(const QString& prompt, const QString& title, const QString& defaultText = {}) override;
    QStringList openFiles(const QString&, const QStringList&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    void errorReport(Location where, int line, const QString& description) override;
    bool openWithDesktop(const QString&) override { return false; }

private:
    FileChannel& m_channel;
    UserPort& m_user;
    std::function<bool()> m_stopped;
};

// The report of one file of a run loading several at once: every call goes to the run's report in
// its turn, and the file's journal records (when the report keeps a journal) are written at once,
// from the file's thread, before the next statement goes out.
class ChannelReport : public RunReportSink {
public:
    ChannelReport(FileChannel& channel, RunReportSink& report, std::unique_ptr<RunReportSink> journal)
        : m_channel(channel), m_report(report), m_journal(std::move(journal)) {}

    void runStarted(bool checkOnly) override;
    void fileStarted(int index, const QString& path, TableMode mode, const QString& separator) override;
    void firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                   bool isHeader) override;
    void tableChosen(const QString& table, const QStringList& columns) override;
    void tableColumnTypes(const QStringList& types) override;
    void tableColumnCount(std::optional<int> count, const QString& whyUnknown) override;
    void lineSkipped(qint64 line, SkippedLine kind) override;
    void rowFitted(qint64 line, RowFit fit) override;
    void rowRejected(qint64 line, const QString& reason, QByteArrayView raw, QByteArrayView lineBreak) override;
    void rowInDoubt(qint64 line, const QString& reason) override;
    void rowSent(qint64 line) override;
    void fileSkipped(const QString& reason) override;
    void fileEndedEarly(qint64 line, const QString& reason, std::optional<qint64> rowsNotSent) override;
    void note(const QString& text) override;
    void failure(int label, const QString& description) override;
    void fileFinished(const FileEnd& end) override;
    void runStopping() override;
    void runFinished() override;
    void fileQuoting(bool quoted) override;
    void lineMalformedQuote(qint64 line) override;
    void rowCutFields(qint64 line, qsizetype fields) override;
    void fastLoadChosen(bool batched) override;
    void gatherOutcomes(bool gather) override;
    void rowsGoingOut(const QList<qint64>& lines) override;
    void tableMade() override;
    void ledgerLoad(const QString& loadId) override;
    void linesDoneBefore(qint64 line) override;

private:
    // The call, made on the run's report in its turn.
    template <class Call> void later(Call&& call) {
        m_channel.post([&report = m_report, call = std::forward<Call>(call)] { call(report); });
    }

    FileChannel& m_channel;
    RunReportSink& m_report;
    std::unique_ptr<RunReportSink> m_journal;
};

// The table list as one file of a run loading several at once sees it: the list as it stood when
// the file began, with the tables it makes itself; a table it makes goes to the top of the
// window's list in its turn.
class ChannelTableList : public TableList {
public:
    ChannelTableList(FileChannel& channel, TableList& list);

    int count() const override { return int(m_names.size()); }
    QString at(int index) const override { return m_names.at(index); }
    void clear() override;
    void append(const QString& name) override;
    void insertAtTop(const QString& name) override;
    std::optional<QString> selected() const override { return m_selected; }

private:
    FileChannel& m_channel;
    TableList& m_list;
    QStringList m_names;
    std::optional<QString> m_selected;
};

} // namespace quenlow
