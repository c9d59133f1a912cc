#pragma once

#include "core/FileWait.h"

#include <QIODevice>
#include <QString>
#include <memory>

namespace quenlow {

// A file read on a thread of its own, which reads ahead into a bounded buffer while the reader
// takes its bytes in order: a file system that stops answering holds up that thread, never the
// caller, who waits as its FileWait says (its event loop turning, the wait told, a stop heeded).
// Reading ahead while the caller does other work (a statement out to the server) also lets the
// file's reading overlap that work. The caller sees the same bytes, in the same pieces or larger,
// as reading the file itself: a line reader over this device gives the same lines.
//
// The device is sequential and read-only; size() is the file's size when it was opened. Dropping
// the device leaves its thread to end on its own once the read it is in returns.
class ReadAheadFile : public QIODevice {
public:
    static constexpr qsizetype kDefaultCapacity = 4 * 1024 * 1024;
    static constexpr qsizetype kPiece = 256 * 1024;

    ReadAheadFile(const QString& path, FileWait wait, qsizetype capacity = kDefaultCapacity);
    ~ReadAheadFile() override;

    // Opens the file on the reading thread and waits for the answer. False, with errorString() as
    // the file itself gives it, when it cannot be opened. Throws FileWaitStopped.
    bool openFile();

    // True once a read gave up because the wait was stopped: its -1 is no error of the file.
    bool wasStopped() const { return m_stopped; }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }

    struct Shared;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::shared_ptr<Shared> m_shared;
    FileWait m_wait;
    qint64 m_size = 0;
    bool m_stopped = false;
};

} // namespace quenlow
