#pragma once

// Documents on disk, as the File commands read and write them. Both the editing area and the
// listron-rtf tool go through here, so the tool sees exactly what Open shows.

#include "rtf/document.h"

#include <QString>

class QTextDocument;

/// Reads the file at path into doc, as RTF or else as plain text (rtf::readDocument). doc is
/// changed only when the file was read whole. Throws EFOpenError "Cannot open file "%s". %s" (the
/// absolute path and the system's text for the error) when the file can't be opened, is a folder
/// ("Is a directory") or holds more than 256 MiB ("File too large"); EReadError "Failed to Load
/// Stream" when reading fails or the data can be read neither way. A pipe without a writer reads
/// as empty; a pipe, terminal or other stream that is not a regular file is read only while data
/// keeps coming (at most 3 s of silence, 20 s in all), else refused with EFOpenError
/// ("Connection timed out"), so that Open never waits for good. first: what the RTF reader
/// shows of the document before it is over (rtf::FirstPart).
void loadDocumentFile(const QString &path, QTextDocument &doc, const rtf::FirstPart *first = nullptr);

/// Writes doc to path as RTF (rtf::writeRtf). The data goes to a temporary file in the target's
/// folder, which replaces the target only once everything has been written and flushed; on any
/// failure the file that was there stays byte for byte and no temporary file is left. A symbolic
/// link is followed to the file it names, which is written; an existing file keeps its mode and,
/// where allowed, its owner. Throws EFCreateError "Cannot create file "%s". %s" (the absolute
/// path as given, the system's text) when the target is read-only, a folder, or its folder can't
/// be written; EWriteError "Failed to Save Stream" when writing fails.
void saveDocumentFile(const QString &path, const QTextDocument &doc, const rtf::WriteOptions &options);
