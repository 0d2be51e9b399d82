#pragma once

// The colour dialog: Qt's colour dialog, run modally, remembering the last confirmed colour and
// the custom colours a confirmed use left.

#include "platform/tcolor.h"

#include <QObject>
#include <QWidget>
#include <array>

class TColorDialog : public QObject
{
    Q_OBJECT
public:
    explicit TColorDialog(QWidget *owner);

    /// Runs the dialog modally, pre-set with Color. On confirmation stores the chosen colour (an
    /// explicit 0x00BBGGRR value) in Color and returns true; cancel changes nothing.
    bool Execute();

    TColor Color = clBlack;
    std::array<TColor, 16> CustomColors; ///< white at first

private:
    QWidget *m_owner;
};
