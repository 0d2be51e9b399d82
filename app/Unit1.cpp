/*
 * Builds the main window from its generated UI class and handles its menu commands. The commands
 * that use a dialog share one pattern: run it, and touch RichEdit1 only if Execute() returns true,
 * so a cancelled dialog changes nothing. The widget pointers are copied into members because the
 * local Ui object is gone once the constructor returns.
 */
#include "Unit1.h"

#include "Unit2.h"
#include "platform/messagedlg.h"
#include "ui_Unit1.h"

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : TForm(parent)
{
    Ui::TForm1 ui;
    createFrom(ui);
    MainMenu1 = ui.MainMenu1;
    N5 = ui.N5;
    N6 = ui.N6;
    N7 = ui.N7;
    N8 = ui.N8;
    N1 = ui.N1;
    N2 = ui.N2;
    N3 = ui.N3;
    N4 = ui.N4;
    N19 = ui.N19;
    N20 = ui.N20;
    OpenDialog1 = new TOpenDialog(this);
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->DefaultExt = QStringLiteral("txt");
    ColorDialog1 = new TColorDialog(this);
    FontDialog1 = new TFontDialog(this);
    N10 = ui.N10;
    N11 = ui.N11;
    N12 = ui.N12;
    RichEdit1 = ui.RichEdit1;
}

void TForm1::N20Click(QObject *)
{
    Close();
}

void TForm1::N3Click(QObject *)
{
    if (OpenDialog1->Execute())
        RichEdit1->Lines().LoadFromFile(OpenDialog1->FileName);
}

void TForm1::N6Click(QObject *)
{
    if (FontDialog1->Execute())
        RichEdit1->setFont(FontDialog1->Font);
}

void TForm1::N7Click(QObject *)
{
    // N8Click uses the same dialog object; here the colour goes to the text attributes, there to
    // the editor widget.
    if (ColorDialog1->Execute())
        RichEdit1->SelAttributes().setColor(ColorDialog1->Color);
}

void TForm1::N2Click(QObject *)
{
    RichEdit1->setText(QStringLiteral(" "));
}

void TForm1::N12Click(QObject *)
{
    MessageDlg(QStringLiteral("by Quorvin Eldamsky /2012"), mtInformation, mbOK, 0);
}

void TForm1::N11Click(QObject *)
{
    // Form2 starts as null; main() creates it before Run(), so it is set by the time a menu click
    // arrives.
    Form2->ShowModal();
}

void TForm1::N4Click(QObject *)
{
    if (SaveDialog1->Execute())
        RichEdit1->Lines().SaveToFile(SaveDialog1->FileName);
}

void TForm1::N8Click(QObject *)
{
    if (ColorDialog1->Execute())
        RichEdit1->setColor(ColorDialog1->Color);
}
