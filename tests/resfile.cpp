#include "resfile.h"

#include <QtEndian>

static quint16 word(const QByteArray &bytes, int at)
{
    return at + 2 <= bytes.size() ? qFromLittleEndian<quint16>(bytes.constData() + at) : 0;
}

static quint32 dword(const QByteArray &bytes, int at)
{
    return at + 4 <= bytes.size() ? qFromLittleEndian<quint32>(bytes.constData() + at) : 0;
}

static int align4(int offset)
{
    return (offset + 3) & ~3;
}

// A null-terminated UTF-16 string starting at `at`; moves `at` past the terminator.
static QString wideString(const QByteArray &bytes, int &at)
{
    QString text;
    for (; at + 2 <= bytes.size(); at += 2) {
        const quint16 unit = word(bytes, at);
        if (unit == 0) {
            at += 2;
            break;
        }
        text += QChar(unit);
    }
    return text;
}

// A type or name field: 0xFFFF and a number, or a string.
static QString nameOrId(const QByteArray &bytes, int &at)
{
    if (word(bytes, at) == 0xFFFF) {
        const quint16 id = word(bytes, at + 2);
        at += 4;
        return "#" + QString::number(id);
    }
    return wideString(bytes, at);
}

QList<ResEntry> readResFile(const QByteArray &bytes)
{
    QList<ResEntry> entries;
    int at = 0;
    while (at + 32 <= bytes.size()) {
        const int dataSize = int(dword(bytes, at));
        const int headerSize = int(dword(bytes, at + 4));
        if (headerSize < 32 || at + headerSize + dataSize > bytes.size())
            return {};
        ResEntry entry;
        int field = at + 8;
        entry.type = nameOrId(bytes, field);
        entry.name = nameOrId(bytes, field);
        // Data version (4 bytes) and memory flags (2 bytes) come before the language.
        entry.language = word(bytes, align4(field) + 6);
        entry.data = bytes.mid(at + headerSize, dataSize);
        // The file starts with an empty entry that only marks it as 32-bit.
        if (!(dataSize == 0 && entry.type == "#0"))
            entries << entry;
        at = align4(at + headerSize + dataSize);
    }
    return entries;
}

VersionNode readVersionNode(const QByteArray &data, int offset)
{
    VersionNode node;
    const int end = offset + word(data, offset);
    const int valueLength = word(data, offset + 2);
    node.text = word(data, offset + 4) == 1;
    int at = offset + 6;
    node.key = wideString(data, at);
    at = align4(at);
    // Text values count UTF-16 units, binary ones bytes.
    const int valueBytes = node.text ? 2 * valueLength : valueLength;
    node.value = data.mid(at, valueBytes);
    at = align4(at + valueBytes);
    while (at + 6 <= end && word(data, at) > 0) {
        node.children << readVersionNode(data, at);
        at = align4(at + word(data, at));
    }
    return node;
}

QString versionText(const VersionNode &node)
{
    QString text;
    for (int at = 0; at + 2 <= node.value.size() && word(node.value, at) != 0; at += 2)
        text += QChar(word(node.value, at));
    return text;
}
