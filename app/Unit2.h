#pragma once

// The help window: eight lines of help, an "OK" button and a menu that recolours the window.

#include "platform/tform.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

class TForm2 : public TForm
{
    Q_OBJECT
public:
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label7;
    QLabel *Label8;
    QPushButton *Button1;
    QMenuBar *MainMenu1;
    QMenu *N1;
    QAction *N2;
    QAction *N3;
    QAction *N4;
    QAction *N5;
    QAction *N6;
    QAction *N7;

    explicit TForm2(QWidget *parent = nullptr);

public slots:
    void Button1Click(QObject *Sender);
    void N2Click(QObject *Sender);
    void N3Click(QObject *Sender);
    void N4Click(QObject *Sender);
    void N5Click(QObject *Sender);
    void N6Click(QObject *Sender);
    void N7Click(QObject *Sender);
};

extern TForm2 *Form2;
