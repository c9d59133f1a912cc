#pragma once

// The table the fast-load tests append to, and the files they fill it from: SQLite refuses a row
// whose v is 'bad' (CHECK), empty (NOT NULL: an empty value after the first is NULL) or whose u is
// already taken (UNIQUE), so a file can hold refused rows wherever a case wants them.

#include <QByteArray>
#include <QList>
#include <QString>

namespace quenlow::test {

inline const QString kRefusingTable = QStringLiteral("Target");
inline const QString kCreateRefusingTable =
    QStringLiteral("CREATE TABLE Target(k TEXT, v TEXT NOT NULL CHECK (v <> 'bad'), u TEXT UNIQUE);"
                   "INSERT INTO Target VALUES('existing', 'x', 'taken');");

// A file of a header and `rows` rows, lines 2 to rows + 1; the lines in `bad` are refused by the
// table, by turns for each of its three constraints. Every value k is `width` characters long; the
// values u are `uPrefix` and the line's number.
inline QByteArray RefusingFile(int rows, const QList<int>& bad, int width = 4, const QByteArray& uPrefix = "u") {
    QByteArray text = "k,v,u\r\n";
    int turn = 0;
    for (int line = 2; line <= rows + 1; ++line) {
        QByteArray k = "k" + QByteArray::number(line);
        if (k.size() < width)
            k += QByteArray(width - k.size(), 'x');
        QByteArray v = "v";
        QByteArray u = uPrefix + QByteArray::number(line);
        if (bad.contains(line)) {
            switch (turn++ % 3) {
            case 0:
                v = "bad";
                break;
            case 1:
                v = "";
                break;
            default:
                u = "taken";
                break;
            }
        }
        text += k + ',' + v + ',' + u + "\r\n";
    }
    return text;
}

} // namespace quenlow::test
