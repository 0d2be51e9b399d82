/*
 * Builds the second window from its generated UI class, copying the widget pointers out of a Ui
 * object that lasts only as long as the constructor, and handles its button and colour menu. The
 * handlers act through the global Form2, not through this, so Form2 must point at the live window.
 */
#include "Unit2.h"

#include "ui_Unit2.h"

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : TForm(parent)
{
    Ui::TForm2 ui;
    createFrom(ui);
    Label1 = ui.Label1;
    Label2 = ui.Label2;
    Label3 = ui.Label3;
    Label4 = ui.Label4;
    Label5 = ui.Label5;
    Label6 = ui.Label6;
    Label7 = ui.Label7;
    Label8 = ui.Label8;
    Button1 = ui.Button1;
    MainMenu1 = ui.MainMenu1;
    N1 = ui.N1;
    N2 = ui.N2;
    N3 = ui.N3;
    N4 = ui.N4;
    N5 = ui.N5;
    N6 = ui.N6;
    N7 = ui.N7;
}

void TForm2::Button1Click(QObject *)
{
    Form2->Close();
}

void TForm2::N2Click(QObject *)
{
    Form2->setColor(clRed);
}

void TForm2::N3Click(QObject *)
{
    Form2->setColor(clBlue);
}

void TForm2::N4Click(QObject *)
{
    Form2->setColor(clGreen);
}

void TForm2::N5Click(QObject *)
{
    Form2->setColor(clYellow);
}

void TForm2::N6Click(QObject *)
{
    Form2->setColor(clWhite);
}

void TForm2::N7Click(QObject *)
{
    Form2->setColor(clBlack);
}
