/*
 * Lets a file's import run on its own thread while its dialogs, report events and table list
 * changes run on whatever thread calls FileChannel::drain. The file's thread posts closures that
 * don't wait, or uses call, which blocks until a drain has run the closure and hands back its
 * result or exception. ChannelUserPort, ChannelReport and ChannelTableList wrap the real objects
 * this way; the report also writes its journal at once on the file's thread. RunWake wakes the
 * draining side, and ClaimOrder makes a file wait until every earlier index is marked done.
 */
#include "import/FilesAtOnce.h"

#include <QByteArray>
#include <future>

namespace quenlow {

void RunWake::notify() {
    {
        // The flag is set under the lock, so a notify that comes before wait is not lost: wait's
        // predicate sees it and returns at once.
        const std::lock_guard lock(m_lock);
        m_pending = true;
    }
    m_ready.notify_all();
}

void RunWake::wait(std::chrono::milliseconds most) {
    std::unique_lock lock(m_lock);
    m_ready.wait_for(lock, most, [this] { return m_pending; });
    // The flag is cleared whether the wait ended by a notify or by the timeout.
    m_pending = false;
}

// ---- The order of claims

void ClaimOrder::waitForEarlier(int index) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] {
        // Index 3 waits until m_done[1] and m_done[2] are true. Index 1 or less never waits, and
        // indices past m_done's size are not waited for.
        for (int earlier = 1; earlier < index && std::size_t(earlier) < m_done.size(); ++earlier)
            if (!m_done[std::size_t(earlier)])
                return false;
        return true;
    });
}

void ClaimOrder::done(int index) {
    {
        const std::lock_guard lock(m_lock);
        // An index of 0 or less, or one past the end, is ignored but still wakes the waiters.
        if (index > 0 && std::size_t(index) < m_done.size())
            m_done[std::size_t(index)] = true;
    }
    m_changed.notify_all();
}

// ---- The channel

void FileChannel::post(std::function<void()> work) {
    const std::lock_guard lock(m_lock);
    // Only queues; it does not notify m_wake, so the item runs at the next drain that happens on
    // its own.
    m_items.push_back(Item{std::move(work), {}});
}

void FileChannel::postSent(qint64 line) {
    const std::lock_guard lock(m_lock);
    // Consecutive sent lines share one item with no work. post(A), postSent(5), postSent(6),
    // post(B) queue A, {5, 6}, B, keeping their order.
    if (m_items.empty() || m_items.back().work)
        m_items.push_back(Item{});
    m_items.back().sent.append(line);
}

void FileChannel::call(const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> answered = done.get_future();
    // The references to `work` and `done` stay valid because call does not return until the
    // closure has run.
    post([&work, &done] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    m_wake.notify();
    // Blocks until a drain runs the closure; get rethrows its exception on this thread.
    answered.get();
}

void FileChannel::close() {
    {
        const std::lock_guard lock(m_lock);
        m_closed = true;
    }
    m_wake.notify();
}

bool FileChannel::drain() {
    for (;;) {
        // The queue is swapped out under the lock and run outside it, so the items may post more,
        // which the next pass picks up.
        std::deque<Item> items;
        bool closed = false;
        {
            const std::lock_guard lock(m_lock);
            items.swap(m_items);
            closed = m_closed;
        }
        // Returns only once a pass finds nothing queued, with whether close had been called by
        // then.
        if (items.empty())
            return closed;
        while (!items.empty()) {
            Item item = std::move(items.front());
            items.pop_front();
            try {
                if (item.work)
                    item.work();
                else
                    for (const qint64 line : std::as_const(item.sent))
                        m_sent(line);
            } catch (...) {
                // What is left waits for the next drain: a question behind the failure still gets
                // its answer, and the file's thread its end.
                const std::lock_guard lock(m_lock);
                // The rest goes back in front of anything posted meanwhile, keeping the original
                // order.
                m_items.insert(m_items.begin(), std::make_move_iterator(items.begin()),
                               std::make_move_iterator(items.end()));
                throw;
            }
        }
    }
}

// ---- The person at the screen

MessageAnswer ChannelUserPort::message(const QString& text, const QString& title, MessageIcon icon,
                                       MessageButtons buttons) {
    // A message with only Ok is queued and answered Ok at once, so the file's thread does not wait
    // on it; any other message waits for the user's answer.
    if (buttons == MessageButtons::Ok) {
        // The texts are captured by value because this call returns before the closure runs.
        m_channel.post([&user = m_user, text, title, icon] { user.message(text, title, icon); });
        return MessageAnswer::Ok;
    }
    // No is the answer when the run is stopped and the user is not asked.
    MessageAnswer answer = MessageAnswer::No;
    m_channel.call([&] {
        if (!m_stopped())
            answer = m_user.message(text, title, icon, buttons);
    });
    return answer;
}

QString ChannelUserPort::input(const QString& prompt, const QString& title, const QString& defaultText) {
    // An empty answer is returned when the run is stopped and the user is not asked.
    QString answer;
    m_channel.call([&] {
        if (!m_stopped())
            answer = m_user.input(prompt, title, defaultText);
    });
    return answer;
}

void ChannelUserPort::errorReport(Location where, int line, const QString& description) {
    m_channel.post([&user = m_user, where, line, description] { user.errorReport(where, line, description); });
}

// ---- The report

void ChannelReport::runStarted(bool checkOnly) {
    later([checkOnly](RunReportSink& report) { report.runStarted(checkOnly); });
}

void ChannelReport::fileStarted(int index, const QString& path, TableMode mode, const QString& separator) {
    later([=](RunReportSink& report) { report.fileStarted(index, path, mode, separator); });
}

void ChannelReport::firstLine(QByteArrayView mark, QByteArrayView raw, QByteArrayView lineBreak, int width,
                              bool isHeader) {
    // The journal is written at once on the file's thread; the report gets the event later through
    // the channel.
    if (m_journal)
        m_journal->firstLine(mark, raw, lineBreak, width, isHeader);
    // The views are copied into byte arrays because the closure runs after this call returns, when
    // the viewed bytes may be gone.
    later([mark = mark.toByteArray(), raw = raw.toByteArray(), lineBreak = lineBreak.toByteArray(), width,
           isHeader](RunReportSink& report) { report.firstLine(mark, raw, lineBreak, width, isHeader); });
}

void ChannelReport::tableChosen(const QString& table, const QStringList& columns) {
    if (m_journal)
        m_journal->tableChosen(table, columns);
    later([=](RunReportSink& report) { report.tableChosen(table, columns); });
}

void ChannelReport::tableColumnTypes(const QStringList& types) {
    if (m_journal)
        m_journal->tableColumnTypes(types);
    later([=](RunReportSink& report) { report.tableColumnTypes(types); });
}

void ChannelReport::tableColumnCount(std::optional<int> count, const QString& whyUnknown) {
    later([=](RunReportSink& report) { report.tableColumnCount(count, whyUnknown); });
}

void ChannelReport::lineSkipped(qint64 line, SkippedLine kind) {
    if (m_journal)
        m_journal->lineSkipped(line, kind);
    later([=](RunReportSink& report) { report.lineSkipped(line, kind); });
}

void ChannelReport::rowFitted(qint64 line, RowFit fit) {
    later([=](RunReportSink& report) { report.rowFitted(line, fit); });
}

void ChannelReport::rowRejected(qint64 line, const QString& reason, QByteArrayView raw, QByteArrayView lineBreak) {
    if (m_journal)
        m_journal->rowRejected(line, reason, raw, lineBreak);
    later([line, reason, raw = raw.toByteArray(), lineBreak = lineBreak.toByteArray()](RunReportSink& report) {
        report.rowRejected(line, reason, raw, lineBreak);
    });
}

void ChannelReport::rowInDoubt(qint64 line, const QString& reason) {
    if (m_journal)
        m_journal->rowInDoubt(line, reason);
    later([=](RunReportSink& report) { report.rowInDoubt(line, reason); });
}

void ChannelReport::rowSent(qint64 line) {
    if (m_journal)
        m_journal->rowSent(line);
    // Sent lines go through postSent, so a run of them becomes one item instead of one closure per
    // row.
    m_channel.postSent(line);
}

void ChannelReport::fileSkipped(const QString& reason) {
    later([=](RunReportSink& report) { report.fileSkipped(reason); });
}

void ChannelReport::fileEndedEarly(qint64 line, const QString& reason, std::optional<qint64> rowsNotSent) {
    later([=](RunReportSink& report) { report.fileEndedEarly(line, reason, rowsNotSent); });
}

void ChannelReport::note(const QString& text) {
    later([=](RunReportSink& report) { report.note(text); });
}

void ChannelReport::failure(int label, const QString& description) {
    later([=](RunReportSink& report) { report.failure(label, description); });
}

void ChannelReport::fileFinished(const FileEnd& end) {
    if (m_journal)
        m_journal->fileFinished(end);
    later([=](RunReportSink& report) { report.fileFinished(end); });
}

void ChannelReport::runStopping() {
    later([](RunReportSink& report) { report.runStopping(); });
}

void ChannelReport::runFinished() {
    later([](RunReportSink& report) { report.runFinished(); });
}

void ChannelReport::fileQuoting(bool quoted) {
    later([=](RunReportSink& report) { report.fileQuoting(quoted); });
}

void ChannelReport::lineMalformedQuote(qint64 line) {
    later([=](RunReportSink& report) { report.lineMalformedQuote(line); });
}

void ChannelReport::rowCutFields(qint64 line, qsizetype fields) {
    later([=](RunReportSink& report) { report.rowCutFields(line, fields); });
}

void ChannelReport::fastLoadChosen(bool batched) {
    later([=](RunReportSink& report) { report.fastLoadChosen(batched); });
}

void ChannelReport::gatherOutcomes(bool gather) {
    if (m_journal)
        m_journal->gatherOutcomes(gather);
    later([=](RunReportSink& report) { report.gatherOutcomes(gather); });
}

void ChannelReport::rowsGoingOut(const QList<qint64>& lines) {
    if (m_journal)
        m_journal->rowsGoingOut(lines);
    later([=](RunReportSink& report) { report.rowsGoingOut(lines); });
}

void ChannelReport::tableMade() {
    if (m_journal)
        m_journal->tableMade();
    later([](RunReportSink& report) { report.tableMade(); });
}

void ChannelReport::ledgerLoad(const QString& loadId) {
    if (m_journal)
        m_journal->ledgerLoad(loadId);
    later([=](RunReportSink& report) { report.ledgerLoad(loadId); });
}

void ChannelReport::linesDoneBefore(qint64 line) {
    if (m_journal)
        m_journal->linesDoneBefore(line);
    later([=](RunReportSink& report) { report.linesDoneBefore(line); });
}

// ---- The table list

ChannelTableList::ChannelTableList(FileChannel& channel, TableList& list)
    : m_channel(channel), m_list(list), m_selected(list.selected()) {
    for (int i = 0; i < list.count(); ++i)
        m_names.append(list.at(i));
}

void ChannelTableList::clear() {
    // m_names changes at once, while the real list changes only when the posted closure is
    // drained.
    m_names.clear();
    m_channel.post([&list = m_list] { list.clear(); });
}

void ChannelTableList::append(const QString& name) {
    m_names.append(name);
    // The name is captured by value; the closure runs after this call returns.
    m_channel.post([&list = m_list, name] { list.append(name); });
}

void ChannelTableList::insertAtTop(const QString& name) {
    m_names.prepend(name);
    m_channel.post([&list = m_list, name] { list.insertAtTop(name); });
}

} // namespace quenlow
