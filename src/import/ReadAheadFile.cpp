#include "import/ReadAheadFile.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace quenlow {

struct ReadAheadFile::Shared {
    std::mutex lock;
    std::condition_variable changed; // a piece came, the file opened or ended, room was made
    QString path;
    qsizetype capacity = 0;
    // What the thread has found: set once each.
    bool opened = false;
    bool openFailed = false;
    QString error;
    qint64 size = 0;
    bool ended = false;  // the end of the file was read
    bool failed = false; // a read failed: `error` says why
    // The pieces read and not yet taken; the first has `taken` bytes of it gone.
    std::deque<QByteArray> pieces;
    qsizetype taken = 0;
    qsizetype held = 0; // bytes in `pieces` not yet taken
    bool abandoned = false;
};

namespace {

void ReadAhead(const std::shared_ptr<ReadAheadFile::Shared>& shared) {
    QFile file(shared->path);
    // Unbuffered: the pieces are the buffer, so the bytes are copied once on this side.
    const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    {
        const std::lock_guard guard(shared->lock);
        shared->opened = true;
        shared->openFailed = !opened;
        shared->error = opened ? QString() : file.errorString();
        shared->size = opened ? file.size() : 0;
        shared->changed.notify_all();
        if (!opened)
            return;
    }
    for (;;) {
        {
            std::unique_lock guard(shared->lock);
            shared->changed.wait(guard, [&] { return shared->abandoned || shared->held < shared->capacity; });
            if (shared->abandoned)
                return;
        }
        // Straight from the descriptor: the file's own read waits until the whole piece is there,
        // while bytes that trickle in (a slow share, a pipe) should reach the reader as they come.
        QByteArray piece(ReadAheadFile::kPiece, Qt::Uninitialized);
        qint64 got = 0;
        do {
            got = ::read(file.handle(), piece.data(), size_t(piece.size()));
        } while (got < 0 && errno == EINTR);
        const int error = errno;
        const std::lock_guard guard(shared->lock);
        if (got < 0) {
            shared->failed = true;
            shared->error = qt_error_string(error); // as the file's own read words it
        } else if (got == 0) {
            shared->ended = true;
        } else {
            piece.truncate(got);
            shared->held += got;
            shared->pieces.push_back(std::move(piece));
        }
        shared->changed.notify_all();
        if (got <= 0 || shared->abandoned)
            return;
    }
}

} // namespace

ReadAheadFile::ReadAheadFile(const QString& path, FileWait wait, qsizetype capacity)
    : m_shared(std::make_shared<Shared>()), m_wait(std::move(wait)) {
    m_shared->path = path;
    m_shared->capacity = qMax<qsizetype>(capacity, 1);
}

ReadAheadFile::~ReadAheadFile() {
    const std::lock_guard guard(m_shared->lock);
    m_shared->abandoned = true;
    m_shared->changed.notify_all();
}

bool ReadAheadFile::openFile() {
    std::thread([shared = m_shared] { ReadAhead(shared); }).detach();
    WaitForFile(
        [&](std::chrono::milliseconds timeout) {
            std::unique_lock guard(m_shared->lock);
            return m_shared->changed.wait_for(guard, timeout, [&] { return m_shared->opened; });
        },
        m_wait);
    const std::lock_guard guard(m_shared->lock);
    if (m_shared->openFailed) {
        setErrorString(m_shared->error);
        return false;
    }
    m_size = m_shared->size;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 ReadAheadFile::readData(char* data, qint64 maxSize) {
    const auto readable = [&] { return m_shared->held > 0 || m_shared->ended || m_shared->failed; };
    {
        std::unique_lock guard(m_shared->lock);
        if (!readable()) {
            guard.unlock();
            try {
                WaitForFile(
                    [&](std::chrono::milliseconds timeout) {
                        std::unique_lock inner(m_shared->lock);
                        return m_shared->changed.wait_for(inner, timeout, readable);
                    },
                    m_wait);
            } catch (const FileWaitStopped&) {
                m_stopped = true;
                setErrorString(QStringLiteral("The wait for the file was stopped."));
                return -1;
            }
        }
    }
    std::unique_lock guard(m_shared->lock);
    qint64 copied = 0;
    while (copied < maxSize && !m_shared->pieces.empty()) {
        const QByteArray& piece = m_shared->pieces.front();
        const qsizetype n = qsizetype(qMin<qint64>(maxSize - copied, piece.size() - m_shared->taken));
        std::memcpy(data + copied, piece.constData() + m_shared->taken, size_t(n));
        copied += n;
        m_shared->taken += n;
        m_shared->held -= n;
        if (m_shared->taken == piece.size()) {
            m_shared->pieces.pop_front();
            m_shared->taken = 0;
        }
    }
    if (copied > 0) {
        m_shared->changed.notify_all();
        return copied;
    }
    if (m_shared->failed) {
        setErrorString(m_shared->error);
        return -1;
    }
    return 0; // the end of the file
}

qint64 ReadAheadFile::writeData(const char*, qint64) {
    return -1;
}

} // namespace quenlow
