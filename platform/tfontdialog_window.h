#pragma once

// The window of the font dialog, laid out like the desktop's font dialog: face, style and size
// lists with their edit fields, the effects, the script and a sample.

#include "platform/tfont.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFontDialogWindow : public QDialog
{
    Q_OBJECT
public:
    /// A dialog pre-set with font. Nothing the user leaves untouched changes: confirming at once
    /// gives font back as it was, even a face that is not installed or a system colour.
    explicit TFontDialogWindow(const TFont &font, QWidget *parent = nullptr);

    /// The font as the controls now describe it.
    TFont selectedFont() const;

    /// Confirms the dialog, unless the face field names a face that is neither installed nor
    /// the face the dialog opened with: that is said in a message box, and the dialog stays
    /// open with the face field selected.
    void accept() override;

    QLineEdit *faceEdit() const { return m_faceEdit; }
    QListWidget *faceList() const { return m_faceList; }
    QLineEdit *styleEdit() const { return m_styleEdit; }
    QListWidget *styleList() const { return m_styleList; }
    QLineEdit *sizeEdit() const { return m_sizeEdit; }
    QListWidget *sizeList() const { return m_sizeList; }
    QCheckBox *strikeOutBox() const { return m_strikeOut; }
    QCheckBox *underlineBox() const { return m_underline; }
    QComboBox *colorBox() const { return m_color; }
    QComboBox *scriptBox() const { return m_script; }
    QLabel *sample() const { return m_sample; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillFaces();
    void fillScripts();
    void faceEdited(const QString &text);
    void sizeEdited(const QString &text);
    void refresh();
    /// The row of the typed face in the face list; -1 when it is not installed.
    int faceRow() const;
    int size() const;

    TFont m_initial;
    bool m_colorChosen = false;
    bool m_scriptChosen = false;
    bool m_typing = false;

    QLineEdit *m_faceEdit;
    QListWidget *m_faceList;
    QLineEdit *m_styleEdit;
    QListWidget *m_styleList;
    QLineEdit *m_sizeEdit;
    QListWidget *m_sizeList;
    QCheckBox *m_strikeOut;
    QCheckBox *m_underline;
    QComboBox *m_color;
    QComboBox *m_script;
    QLabel *m_sample;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};
