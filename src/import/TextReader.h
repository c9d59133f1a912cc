#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace quenlow {

struct FileWait;

// How a file's characters were read, as the run report names it.
enum class TextEncoding {
    Utf8,         // every line valid UTF-8 (plain ASCII among them)
    Utf8WithMark, // the same, after a UTF-8 byte-order mark
    Utf16LE,
    Utf16BE,
    Windows1252, // lines that are not UTF-8, one character per byte
    Mixed,       // some lines UTF-8 beyond ASCII, others Windows-1252
};

// "UTF-8", "UTF-8 with mark", "UTF-16 LE", "UTF-16 BE", "Windows-1252", "mixed".
QString TextEncodingName(TextEncoding encoding);
// The encoding of that name; nothing for any other text.
std::optional<TextEncoding> TextEncodingFromName(const QString& name);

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
    // Opens the file on a reading thread of its own that reads ahead (ReadAheadFile): the same
    // lines, line numbers, bytes and errors, while a file system that stops answering holds up
    // only that thread and the caller waits as `wait` says. Throws FileWaitStopped, from here and
    // from next(), when that wait is stopped.
    LineReader(const QString& path, const FileWait& wait, qsizetype chunkSize = kDefaultChunkSize);
    // Reads the bytes of a file already in memory, named `name` in error texts.
    static LineReader fromBytes(const QByteArray& bytes, const QString& name = QString(),
                                qsizetype chunkSize = kDefaultChunkSize);

    // Reads an open device, named `name` in error texts; its size() is taken as the file's.
    static LineReader fromDevice(std::unique_ptr<QIODevice> device, const QString& name,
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

    // The line last returned by next() exactly as the file holds it, and its break ("\r\n", "\n",
    // their UTF-16 units, or nothing for a last line without one), so rejected rows can be written
    // back byte for byte. Valid until the next call to next(); empty before the first.
    QByteArrayView rawLine() const { return {m_buffer.data() + m_rawBegin, m_rawSize}; }
    QByteArrayView rawBreak() const { return {m_buffer.data() + m_rawBegin + m_rawSize, m_rawBreakSize}; }
    // The byte-order mark the file starts with, or nothing; known once next() has been called.
    QByteArrayView byteOrderMark() const;
    // How the lines read so far were decoded.
    TextEncoding encodingFound() const;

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
    bool m_hadMark = false;
    // The raw bytes of the last line and its break, as offsets into m_buffer.
    qsizetype m_rawBegin = 0;
    qsizetype m_rawSize = 0;
    qsizetype m_rawBreakSize = 0;
    int m_decodedAs = 0; // LineDecoding values of every line read, or-ed together
};

// All lines of the file, in order; at least one. Throws quenlow::Error as LineReader does, and then
// returns no partial list.
QStringList ReadTextLines(const QString& path);

// How one line's bytes were decoded; the values are bits, so a file's lines can be or-ed together.
enum LineDecoding : int { kDecodedAscii = 0, kDecodedUtf8 = 1, kDecodedWindows1252 = 2 };

// Decodes the bytes of one line as the reader does (UTF-8 when valid, Windows-1252 otherwise) into
// `out`, reusing its storage, and tells which it was.
LineDecoding DecodeLine(const char* bytes, qsizetype size, QString& out);

} // namespace quenlow
