#pragma once

// Message boxes: the information message dialog and the error box of the default exception
// handler. Both are modal, centred on the screen, and their buttons carry the program's own texts.

#include <QMessageBox>
#include <QString>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

/// A set of buttons; a box shows them in this order.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

/// Shows text in a modal box with icon, captioned caption, centred on the screen, with the
/// buttons in buttons (at least "OK"). The first button is the default (Enter); the escape
/// button (Esc, close box) is "Cancel", else "No", else "OK". Returns the TModalResult of the
/// button pressed.
int showMessageBox(QMessageBox::Icon icon, const QString &caption, const QString &text, unsigned buttons);

/// The message dialog: captioned after its type ("Warning", "Error", "Information",
/// "Confirmation"; none for mtCustom) with the matching system icon. helpContext is accepted
/// and ignored: the program has no help file.
int MessageDlg(const QString &message, TMsgDlgType type, unsigned buttons, int helpContext);
