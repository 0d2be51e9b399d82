/*
 * Lets the font window work on a copy, so Font is overwritten after acceptance and not before.
 */
#include "platform/tfontdialog.h"

#include "platform/tfontdialog_window.h"

TFontDialog::TFontDialog(QWidget *owner) : QObject(owner), m_owner(owner) {}

bool TFontDialog::Execute()
{
    TFontDialogWindow dialog(Font, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Font = dialog.selectedFont();
    return true;
}
