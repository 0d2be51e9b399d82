#include "platform/tfiledialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

TOpenDialog::TOpenDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

namespace {

// A name typed without an extension gets DefaultExt, as the system's save dialog does it; a
// name ending in "." or carrying any extension is taken as it stands.
QString withDefaultExt(const QString &path, const QString &ext)
{
    if (ext.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name.contains(u'.'))
        return path;
    return path + u'.' + ext;
}

} // namespace

bool TOpenDialog::Execute()
{
    QFileDialog dialog(m_owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    dialog.setAcceptMode(isSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets a typed name of a missing file through, so Open reports it as the error it is.
    dialog.setFileMode(!isSave() && (Options & ofFileMustExist) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(Options & ofEnableSizing);
    if (!Title.isEmpty())
        dialog.setWindowTitle(Title);
    if (!Filter.isEmpty())
        dialog.setNameFilter(Filter);
    if (!DefaultExt.isEmpty())
        dialog.setDefaultSuffix(DefaultExt);

    if (!FileName.isEmpty()) {
        const QFileInfo last(FileName);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    } else if (!InitialDir.isEmpty()) {
        dialog.setDirectory(InitialDir);
    }

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    FileName = withDefaultExt(QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath()), DefaultExt);
    return true;
}
