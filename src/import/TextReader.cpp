#include "import/TextReader.h"

#include "core/ErrorReport.h"
#include "core/FileWait.h"
#include "import/ReadAheadFile.h"

#include <QBuffer>
#include <QFile>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlow {

namespace {

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) keep their own code point, so no byte is ever lost or merged with another.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t Windows1252(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kWindows1252High[c - 0x80] : char16_t(c);
}

// Copies the leading ASCII bytes as characters; returns how many there were.
qsizetype WidenAscii(const unsigned char* src, qsizetype n, char16_t* dst) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(v) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n && src[i] < 0x80; ++i)
        dst[i] = src[i];
    return i;
}

inline bool InRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// One strict UTF-8 sequence of two to four bytes at src[0] (no overlong forms, no surrogates,
// nothing above U+10FFFF), written as one or two UTF-16 units. Returns the bytes it took, or 0 when
// the bytes there are not UTF-8.
inline qsizetype DecodeUtf8Sequence(const unsigned char* src, qsizetype n, char16_t*& out) {
    const unsigned char c = src[0];
    if (InRange(c, 0xC2, 0xDF)) {
        if (n < 2 || !InRange(src[1], 0x80, 0xBF))
            return 0;
        *out++ = char16_t(((c & 0x1F) << 6) | (src[1] & 0x3F));
        return 2;
    }
    if (InRange(c, 0xE0, 0xEF)) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        if (n < 3 || !InRange(src[1], low, high) || !InRange(src[2], 0x80, 0xBF))
            return 0;
        *out++ = char16_t(((c & 0x0F) << 12) | ((src[1] & 0x3F) << 6) | (src[2] & 0x3F));
        return 3;
    }
    if (InRange(c, 0xF0, 0xF4)) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        if (n < 4 || !InRange(src[1], low, high) || !InRange(src[2], 0x80, 0xBF) ||
            !InRange(src[3], 0x80, 0xBF))
            return 0;
        const char32_t code = (char32_t(c & 0x07) << 18) | (char32_t(src[1] & 0x3F) << 12) |
                              (char32_t(src[2] & 0x3F) << 6) | char32_t(src[3] & 0x3F);
        *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
        *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        return 4;
    }
    return 0;
}

} // namespace

// Most lines are ASCII, and most of the rest ASCII with a few letters beyond it, so runs of ASCII
// are copied sixteen bytes at a time and only what lies between them is decoded one by one.
LineDecoding DecodeLine(const char* bytes, qsizetype size, QString& out) {
    const auto* src = reinterpret_cast<const unsigned char*>(bytes);
    // UTF-8 never needs more UTF-16 units than it has bytes. A string too small for a long line is
    // replaced, not grown: the last line is not copied, and no room is taken beyond this one.
    if (out.capacity() < size)
        out = QString(size, Qt::Uninitialized);
    out.resize(size);
    auto* const dst = reinterpret_cast<char16_t*>(out.data());
    const qsizetype ascii = WidenAscii(src, size, dst);
    if (ascii == size)
        return kDecodedAscii;
    qsizetype i = ascii;
    char16_t* to = dst + ascii;
    while (i < size) {
        const qsizetype taken = DecodeUtf8Sequence(src + i, size - i, to);
        if (taken == 0) {
            for (qsizetype k = ascii; k < size; ++k)
                dst[k] = Windows1252(src[k]);
            return kDecodedWindows1252;
        }
        i += taken;
        const qsizetype run = WidenAscii(src + i, size - i, to);
        i += run;
        to += run;
    }
    out.resize(to - dst);
    return kDecodedUtf8;
}

QString TextEncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf8WithMark:
        return QStringLiteral("UTF-8 with mark");
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case TextEncoding::Windows1252:
        return QStringLiteral("Windows-1252");
    case TextEncoding::Mixed:
        return QStringLiteral("mixed");
    }
    return {};
}

std::optional<TextEncoding> TextEncodingFromName(const QString& name) {
    for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf8WithMark, TextEncoding::Utf16LE,
                                  TextEncoding::Utf16BE, TextEncoding::Windows1252, TextEncoding::Mixed})
        if (TextEncodingName(encoding) == name)
            return encoding;
    return std::nullopt;
}

LineReader::LineReader(const QString& path, qsizetype chunkSize) : m_name(path), m_chunkSize(chunkSize) {
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the reader keeps its own large buffer, so the bytes are copied once.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, file->errorString()));
    m_size = file->size();
    m_device = std::move(file);
}

LineReader::LineReader(const QString& path, const FileWait& wait, qsizetype chunkSize)
    : m_name(path), m_chunkSize(chunkSize) {
    auto file = std::make_unique<ReadAheadFile>(path, wait);
    if (!file->openFile())
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, file->errorString()));
    m_size = file->size();
    m_device = std::move(file);
}

LineReader::LineReader(std::unique_ptr<QIODevice> device, const QString& name, qsizetype chunkSize)
    : m_device(std::move(device)), m_name(name), m_chunkSize(chunkSize) {
    m_size = m_device->size();
}

LineReader LineReader::fromBytes(const QByteArray& bytes, const QString& name, qsizetype chunkSize) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return LineReader(std::move(buffer), name, chunkSize);
}

LineReader LineReader::fromDevice(std::unique_ptr<QIODevice> device, const QString& name,
                                  qsizetype chunkSize) {
    return LineReader(std::move(device), name, chunkSize);
}

LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

// Reads one more chunk behind the unconsumed bytes; false at the end of the file.
bool LineReader::fill() {
    if (m_eof)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    qsizetype chunk = qMax<qsizetype>(m_chunkSize, 1);
    // A small file needs no large buffer: ask for what is left and one byte more, which shows the end.
    const qint64 left = m_size - m_consumed - (m_end - m_begin);
    if (m_size > 0 && left >= 0 && left < chunk)
        chunk = qsizetype(left) + 1;
    if (qsizetype(m_buffer.size()) < m_end + chunk)
        m_buffer.resize(size_t(m_end + chunk));
    const qint64 got = m_device->read(m_buffer.data() + m_end, chunk);
    if (got < 0) {
        // A wait given up is the caller's stop, not a fault of the file.
        if (const auto* ahead = dynamic_cast<const ReadAheadFile*>(m_device.get());
            ahead && ahead->wasStopped())
            throw FileWaitStopped();
    }
    if (got < 0)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(m_name, m_device->errorString()));
    if (got == 0) {
        m_eof = true;
        return false;
    }
    m_end += got;
    return true;
}

void LineReader::detectEncoding() {
    while (m_end - m_begin < 3 && fill()) {
    }
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_begin);
    const qsizetype have = m_end - m_begin;
    qsizetype mark = 0;
    m_encoding = Encoding::Bytes;
    if (have >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        mark = 3;
        m_hadMark = true;
    } else if (have >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        mark = 2;
        m_encoding = Encoding::Utf16LE;
    } else if (have >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        mark = 2;
        m_encoding = Encoding::Utf16BE;
    }
    m_begin += mark;
    m_consumed += mark;
}

QByteArrayView LineReader::byteOrderMark() const {
    switch (m_encoding) {
    case Encoding::Utf16LE:
        return QByteArrayView("\xFF\xFE", 2);
    case Encoding::Utf16BE:
        return QByteArrayView("\xFE\xFF", 2);
    case Encoding::Bytes:
        return m_hadMark ? QByteArrayView("\xEF\xBB\xBF", 3) : QByteArrayView();
    case Encoding::Undecided:
        break;
    }
    return {};
}

TextEncoding LineReader::encodingFound() const {
    if (m_encoding == Encoding::Utf16LE)
        return TextEncoding::Utf16LE;
    if (m_encoding == Encoding::Utf16BE)
        return TextEncoding::Utf16BE;
    if ((m_decodedAs & kDecodedWindows1252) != 0)
        return (m_decodedAs & kDecodedUtf8) != 0 ? TextEncoding::Mixed : TextEncoding::Windows1252;
    return m_hadMark ? TextEncoding::Utf8WithMark : TextEncoding::Utf8;
}

bool LineReader::next(QString& line) {
    if (m_done)
        return false;
    if (m_encoding == Encoding::Undecided)
        detectEncoding();
    bool got = false;
    try {
        got = m_encoding == Encoding::Bytes ? nextBytesLine(line) : nextUtf16Line(line);
    } catch (const std::bad_alloc&) {
        throw Error(
            QStringLiteral("Cannot read %1: a line is too long for the memory this computer has free.")
                .arg(m_name));
    }
    if (got) {
        m_gaveLine = true;
        return true;
    }
    m_done = true;
    if (!m_gaveLine) {
        // A file with nothing in it (or only a byte-order mark) still has its one empty line.
        m_gaveLine = true;
        line.resize(0);
        m_rawSize = 0;
        m_rawBreakSize = 0;
        return true;
    }
    return false;
}

bool LineReader::nextBytesLine(QString& line) {
    qsizetype scanned = 0; // bytes after m_begin known to hold no line feed
    for (;;) {
        const char* base = m_buffer.data();
        const void* feed = m_end > m_begin + scanned ? std::memchr(base + m_begin + scanned, '\n',
                                                                   size_t(m_end - m_begin - scanned))
                                                     : nullptr;
        if (feed != nullptr) {
            const qsizetype at = static_cast<const char*>(feed) - base;
            qsizetype end = at;
            if (end > m_begin && base[end - 1] == '\r')
                --end;
            m_decodedAs |= DecodeLine(base + m_begin, end - m_begin, line);
            m_rawBegin = m_begin;
            m_rawSize = end - m_begin;
            m_rawBreakSize = at + 1 - end;
            m_consumed += at + 1 - m_begin;
            m_begin = at + 1;
            return true;
        }
        scanned = m_end - m_begin;
        if (!fill()) {
            if (m_end == m_begin)
                return false;
            m_decodedAs |= DecodeLine(m_buffer.data() + m_begin, m_end - m_begin, line);
            m_rawBegin = m_begin;
            m_rawSize = m_end - m_begin;
            m_rawBreakSize = 0;
            m_consumed += m_end - m_begin;
            m_begin = m_end;
            return true;
        }
    }
}

bool LineReader::nextUtf16Line(QString& line) {
    const bool little = m_encoding == Encoding::Utf16LE;
    auto unitAt = [&](qsizetype at) -> char16_t {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + at);
        return little ? char16_t(p[0] | (p[1] << 8)) : char16_t((p[0] << 8) | p[1]);
    };
    auto take = [&](qsizetype from, qsizetype to, QString& out) {
        // Units from..to (bytes), then a trailing odd byte, if any, as one character of its own.
        const qsizetype units = (to - from) / 2;
        const bool odd = (to - from) % 2 != 0;
        out.resize(units + (odd ? 1 : 0));
        auto* dst = reinterpret_cast<char16_t*>(out.data());
        for (qsizetype k = 0; k < units; ++k)
            dst[k] = unitAt(from + 2 * k);
        if (odd)
            dst[units] = Windows1252(static_cast<unsigned char>(m_buffer[size_t(to - 1)]));
    };
    qsizetype scanned = 0; // whole units after m_begin known to hold no line feed, in bytes
    for (;;) {
        for (qsizetype at = m_begin + scanned; at + 1 < m_end; at += 2) {
            if (unitAt(at) != u'\n')
                continue;
            qsizetype end = at;
            if (end >= m_begin + 2 && unitAt(end - 2) == u'\r')
                end -= 2;
            take(m_begin, end, line);
            m_rawBegin = m_begin;
            m_rawSize = end - m_begin;
            m_rawBreakSize = at + 2 - end;
            m_consumed += at + 2 - m_begin;
            m_begin = at + 2;
            return true;
        }
        scanned = (m_end - m_begin) & ~qsizetype(1);
        if (!fill()) {
            if (m_end == m_begin)
                return false;
            take(m_begin, m_end, line);
            m_rawBegin = m_begin;
            m_rawSize = m_end - m_begin;
            m_rawBreakSize = 0;
            m_consumed += m_end - m_begin;
            m_begin = m_end;
            return true;
        }
    }
}

QStringList ReadTextLines(const QString& path) {
    LineReader reader(path);
    QStringList lines;
    QString line;
    while (reader.next(line)) {
        lines.append(line);
        line = QString(); // the list keeps this line's storage; the next one gets its own
    }
    return lines;
}

} // namespace quenlow
