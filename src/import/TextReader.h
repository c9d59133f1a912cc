#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QIODevice;

namespace quenlow {

// Reads a text file one line at a time, in constant memory whatever the file's size (only the
// longest line is ever held whole).
//
// Lines: a line feed ends a line, and a carriage return right before it belongs to the break, not to
// the line. A carriage return on its own does not end a line: it stays in the line as a character,
// so nothing of an old-style file is lost (it comes through as one long line). A last line without
// a break is returned; a break at the very end adds no empty line after it; a file with nothing in
// it gives one empty line. Every other byte, NUL included, stays in its line.
//
// Characters: a file that starts with a UTF-16 byte-order mark (either byte order) is read as UTF-16
// without the mark, its breaks found among whole UTF-16 units. Any other file is decided line by
// line: a line whose bytes are valid UTF-8 is read as UTF-8 (a UTF-8 mark at the start of the file
// is dropped), and any other line one character per byte in Windows-1252, the stand-in for the
// system's 8-bit code page, where the five bytes that code page leaves undefined keep their own
// code point. Deciding per line keeps a file of mixed origin as readable as it can be.
class LineReader {
public:
    static constexpr qsizetype kDefaultChunkSize = 256 * 1024;

    // Opens the file; throws quenlow::Error naming the file and the cause when it cannot be opened.
    explicit LineReader(const QString& path, qsizetype chunkSize = kDefaultChunkSize);
    // Reads the bytes of a file already in memory, named `name` in error texts.
    static LineReader fromBytes(const QByteArray& bytes, const QString& name = QString(),
                                qsizetype chunkSize = kDefaultChunkSize);

    LineReader(LineReader&&) noexcept;
    LineReader& operator=(LineReader&&) noexcept;
    ~LineReader();

    // The next line, without its break, into `line` (its storage is reused). False once every line
    // has been read. Throws quenlow::Error when the file cannot be read.
    bool next(QString& line);

    // Bytes of the file consumed so far and its size, for a progress display.
    qint64 position() const { return m_consumed; }
    qint64 size() const { return m_size; }

private:
    enum class Encoding { Undecided, Bytes, Utf16LE, Utf16BE };

    LineReader(std::unique_ptr<QIODevice> device, const QString& name, qsizetype chunkSize);
    bool fill();
    void detectEncoding();
    bool nextBytesLine(QString& line);
    bool nextUtf16Line(QString& line);

    std::unique_ptr<QIODevice> m_device;
    QString m_name;
    qsizetype m_chunkSize;
    std::vector<char> m_buffer; // m_buffer[m_begin, m_end) is read but not yet consumed
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    qint64 m_consumed = 0;
    qint64 m_size = 0;
    bool m_eof = false;
    bool m_gaveLine = false;
    bool m_done = false;
    Encoding m_encoding = Encoding::Undecided;
};

// All lines of the file, in order; at least one. Throws quenlow::Error as LineReader does, and then
// returns no partial list.
QStringList ReadTextLines(const QString& path);

// Decodes the bytes of one line as the reader does (UTF-8 when valid, Windows-1252 otherwise) into
// `out`, reusing its storage.
void DecodeLine(const char* bytes, qsizetype size, QString& out);

} // namespace quenlow
