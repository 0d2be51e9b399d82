#include "platform/tfiledialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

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

// Qt's own provider asks the MIME database for each file's type, and that reads the file when
// its name says too little: reading a pipe or a file in /proc can block for good, and the dialog
// with it, as the model describes each listed entry on the dialog's own thread. Icons and types
// here come from the name alone.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(QAbstractFileIconProvider::Folder);
        const QMimeType mime = byName(info);
        return QIcon::fromTheme(mime.iconName(),
                                QIcon::fromTheme(mime.genericIconName(), icon(QAbstractFileIconProvider::File)));
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return byName(info).comment();
    }

private:
    static QMimeType byName(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
};

} // namespace

bool TOpenDialog::Execute()
{
    // The dialog's model uses the provider until the dialog is gone.
    NameOnlyIconProvider icons;
    QFileDialog dialog(m_owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    // A folder's own icon would come from a file inside it.
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons);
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
