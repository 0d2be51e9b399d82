/*
 * Looks up soffice and runs it as a blocking child process. The run is checked in order: found,
 * started, ended in time, exited cleanly. The first check that fails supplies the returned
 * message.
 */
#include "libreoffice.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace testing {

QString libreOffice()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QString convertWithLibreOffice(const QStringList &files, const QString &format, const QString &outDir,
                               const QString &profileDir)
{
    const QString soffice = libreOffice();
    if (soffice.isEmpty())
        return QStringLiteral("LibreOffice (soffice) is not installed; scripts/deps.sh test installs it");
    QProcess p;
    // stderr is merged into stdout so that the readAll() below picks up both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice, QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileDir).toString(),
                                 QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                 QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outDir}
                         + files);
    if (!p.waitForStarted(30000))
        return QStringLiteral("LibreOffice did not start: ") + p.errorString();
    if (!p.waitForFinished(300000)) {
        // kill() returns at once, so this wait gives the process up to ten seconds to be gone
        // before p is destroyed.
        p.kill();
        p.waitForFinished(10000);
        return QStringLiteral("LibreOffice did not finish converting %1 files within five minutes").arg(files.size());
    }
    // exitCode() has a meaning only after a normal exit, hence the test for a crash first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("LibreOffice failed (exit code %1): %2")
            .arg(p.exitCode())
            .arg(QString::fromLocal8Bit(p.readAll()).left(2000));
    return {};
}

} // namespace testing
