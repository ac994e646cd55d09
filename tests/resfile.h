#ifndef RESFILE_H
#define RESFILE_H

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a compiled Windows resource file (.res). Numeric types and names are spelled
// "#N", as Windows spells them; named ones keep their name.
struct ResEntry {
    QString type;
    QString name;
    quint16 language = 0;
    QByteArray data;
};

// A node of a version record: its key, its value bytes and the nodes below it.
struct VersionNode {
    QString key;
    bool text = false;
    QByteArray value;
    QList<VersionNode> children;
};

// Reads every entry of a .res file; empty when the bytes are not one.
QList<ResEntry> readResFile(const QByteArray &bytes);

// Reads the node tree of a version record's data.
VersionNode readVersionNode(const QByteArray &data, int offset = 0);

// The text of a text node's value, without its terminating null.
QString versionText(const VersionNode &node);

#endif
