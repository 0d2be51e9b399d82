#pragma once

// LibreOffice as the independent reader of what we write: many files converted in one headless
// run, which keeps the tests that use it quick.

#include <QString>
#include <QStringList>

namespace testing {

/// The soffice program on PATH; empty when LibreOffice is not installed.
QString libreOffice();

/// Converts files to format (an extension soffice knows: "html", "fodt") into outDir, in one
/// headless run with a profile of its own under profileDir, so that no running LibreOffice and no
/// user settings take part. Waits at most five minutes. Returns what went wrong, empty on success;
/// a file LibreOffice could not read shows only as a missing output.
QString convertWithLibreOffice(const QStringList &files, const QString &format, const QString &outDir,
                               const QString &profileDir);

} // namespace testing
