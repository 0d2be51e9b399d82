#pragma once

// The open and save dialogs: Qt's file dialog, run modally, remembering the last confirmed name.

#include <QObject>
#include <QString>
#include <QWidget>

enum TOpenOption : unsigned {
    ofHideReadOnly = 1,
    ofEnableSizing = 2,
    ofOverwritePrompt = 4,
    ofFileMustExist = 8,
};

class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget *owner);

    /// Runs the dialog modally over its owner, its name field pre-filled with FileName. On
    /// confirmation stores the chosen absolute path in FileName and returns true.
    bool Execute();

    QString FileName;
    QString DefaultExt;   ///< appended, after a ".", to a confirmed name without an extension
    QString Title;        ///< empty: the system's default title
    QString Filter;       ///< empty: every file is listed
    QString InitialDir;
    unsigned Options = ofHideReadOnly | ofEnableSizing;

protected:
    virtual bool isSave() const { return false; }

private:
    QWidget *m_owner;
};

class TSaveDialog : public TOpenDialog
{
    Q_OBJECT
public:
    using TOpenDialog::TOpenDialog;

protected:
    bool isSave() const override { return true; }
};
