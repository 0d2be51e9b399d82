/*
 * Reads and writes whole files and turns documents and error codes into text for tests.
 */
#include "common/files.h"

#include <QFile>
#include <QTextBlock>

#include <cstring>

namespace testing {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // write() returns -1 on error, which cannot equal a size.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QStringList blockTexts(const QTextDocument &doc)
{
    QStringList lines;
    // Even an empty document has one block, so it yields one empty string.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace testing
