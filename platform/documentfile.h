#pragma once

// Documents on disk, as the File commands read and write them. Both the editing area and the
// listron-rtf tool go through here, so the tool sees exactly what Open shows.

#include "rtf/document.h"

#include <QString>

class QTextDocument;

/// Reads the file at path into doc, as RTF or else as plain text (rtf::readDocument). doc is
/// changed only when the file was read whole. Throws EFOpenError "Cannot open file "%s". %s" (the
/// absolute path and the system's text for the error) when the file can't be opened, EReadError
/// "Failed to Load Stream" when its data can be read neither way.
void loadDocumentFile(const QString &path, QTextDocument &doc);

/// Writes doc to path as RTF (rtf::writeRtf). The target is replaced only once everything has
/// been written and flushed; on any failure the file that was there stays byte for byte. Throws
/// EFCreateError "Cannot create file "%s". %s" when the file can't be created or opened for
/// writing, EWriteError "Failed to Save Stream" when writing fails.
void saveDocumentFile(const QString &path, const QTextDocument &doc, const rtf::WriteOptions &options);
