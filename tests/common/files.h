#pragma once

// Small helpers for files and documents in tests, so that a test states what it checks rather
// than how the bytes get in and out.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace testing {

/// The whole content of the file at path; empty when it can't be read.
QByteArray readBytes(const QString &path);

/// Replaces the file at path by data; false unless all of it was written.
bool writeBytes(const QString &path, const QByteArray &data);

/// The text of each paragraph of doc, in order.
QStringList blockTexts(const QTextDocument &doc);

/// The system's own wording for errno code, as the program's messages quote it.
QString systemError(int code);

} // namespace testing
