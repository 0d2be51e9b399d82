#pragma once

// The application object: the one QApplication of the program, its title, the windows it owns
// and the default exception handler every event handler is dispatched through.

#include <QApplication>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

class TForm;

class TApplication : public QApplication
{
    Q_OBJECT
public:
    /// Sets itself as Application, loads Qt's translations for the system's language and takes
    /// the icon resource ":/MAINICON" as the windows' icon when there is one. Qt is given argv[0]
    /// alone, so that nothing on the command line, not even one of Qt's own options, changes
    /// what the program does.
    TApplication(int &argc, char **argv);
    /// Destroys the forms it owns, the latest created first.
    ~TApplication() override;

    /// The executable's file name by titleFromFileName(); it captions the error boxes.
    QString Title() const { return m_title; }

    /// Creates a form of class T, owned by the application, and stores it in reference. The first
    /// form created is the main form: closing it terminates the application.
    template <typename T>
    void CreateForm(T *&reference)
    {
        auto form = std::make_unique<T>();
        reference = form.get();
        adopt(std::move(form));
    }
    TForm *MainForm() const { return m_mainForm; }

    /// Shows the main form and runs the message loop until Terminate(); returns the exit code.
    int Run();
    /// Ends the message loop (the program ends with exit code 0).
    void Terminate();

    /// The default exception handler: shows the exception's message in the error box.
    void HandleException(std::exception_ptr exception);
    /// The error box: stop icon, one "OK" button, captioned with Title(), text by withFullStop().
    void ShowException(const QString &message);

    /// The title of an executable: its file name without the directory and without everything
    /// from the first "." on, the first character as stored and all the others in lower case.
    static QString titleFromFileName(const QString &path);
    /// message with a "." appended when it is not empty and its last character's code is
    /// higher than that of ".".
    static QString withFullStop(const QString &message);
    /// The message an exception carries: Exception::Message(), std::exception::what() read as
    /// UTF-8, or a fixed text for anything else.
    static QString exceptionMessage(std::exception_ptr exception);
    /// Installs Qt's own translations (qtbase) for locale; false when there are none for it.
    bool loadQtTranslations(const QLocale &locale);

private:
    void adopt(std::unique_ptr<TForm> form);

    QString m_title;
    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm *m_mainForm = nullptr;
    std::vector<std::unique_ptr<QObject>> m_translators;
};

/// The application object; null before it is created and after it is destroyed.
extern TApplication *Application;

/// Runs handler and hands any exception that leaves it to the default exception handler, so that
/// no exception ever unwinds through Qt's frames. Every event handler runs through here.
template <typename F>
void guarded(F &&handler) noexcept
{
    std::exception_ptr failure;
    try {
        std::forward<F>(handler)();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (Application)
            Application->HandleException(failure);
        else
            std::terminate();
    }
}
