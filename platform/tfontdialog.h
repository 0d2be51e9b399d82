#pragma once

// The font dialog: face, style, size, effects (underline, strike-out, colour), script and a
// sample, run modally, remembering the last confirmed font.

#include "platform/tfont.h"

#include <QObject>
#include <QWidget>

enum TFontDialogOption : unsigned { fdEffects = 1 };

class TFontDialog : public QObject
{
    Q_OBJECT
public:
    explicit TFontDialog(QWidget *owner);

    /// Runs the dialog, a TFontDialogWindow, modally over the owner, pre-set with Font. On
    /// confirmation stores the chosen font in Font and returns true; cancel changes nothing.
    bool Execute();

    TFont Font;
    unsigned Options = fdEffects;

private:
    QWidget *m_owner;
};
