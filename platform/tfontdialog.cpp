#include "platform/tfontdialog.h"

#include <QFontDialog>

TFontDialog::TFontDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

bool TFontDialog::Execute()
{
    QFontDialog dialog(Font.toQFont(), m_owner);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont f = dialog.selectedFont();
    Font.Name = f.family();
    Font.setSize(f.pointSize());
    Font.setStyle(TFontStyle::fsBold, f.bold());
    Font.setStyle(TFontStyle::fsItalic, f.italic());
    Font.setStyle(TFontStyle::fsUnderline, f.underline());
    Font.setStyle(TFontStyle::fsStrikeOut, f.strikeOut());
    return true;
}
