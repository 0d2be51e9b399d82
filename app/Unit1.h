/*
 * Declares the form whose constructor fills in the pointers and whose slots carry out the menu
 * commands. The pointers have no initialisers, so none may be read before the constructor has
 * assigned it.
 */
#pragma once

// The editor window: the editing area, the menu bar with every command, and the four dialogs
// the commands use.

#include "platform/tcolordialog.h"
#include "platform/tfiledialog.h"
#include "platform/tfontdialog.h"
#include "platform/tform.h"
#include "platform/trichedit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

class TForm1 : public TForm
{
    Q_OBJECT
public:
    QMenuBar *MainMenu1;
    QMenu *N5;
    QAction *N6;
    QAction *N7;
    QAction *N8;
    QMenu *N1;
    QAction *N2;
    QAction *N3;
    QAction *N4;
    QAction *N19;
    QAction *N20;
    // The constructor creates the dialogs with the form as parent, and the slots reuse them for as
    // long as the window exists.
    TOpenDialog *OpenDialog1;
    TSaveDialog *SaveDialog1;
    TColorDialog *ColorDialog1;
    TFontDialog *FontDialog1;
    QMenu *N10;
    QAction *N11;
    QAction *N12;
    TRichEdit *RichEdit1;

    explicit TForm1(QWidget *parent = nullptr);

public slots:
    void N20Click(QObject *Sender);
    void N3Click(QObject *Sender);
    void N6Click(QObject *Sender);
    void N7Click(QObject *Sender);
    void N2Click(QObject *Sender);
    void N12Click(QObject *Sender);
    void N11Click(QObject *Sender);
    void N4Click(QObject *Sender);
    void N8Click(QObject *Sender);
};

// Null until main() creates the form.
extern TForm1 *Form1;
