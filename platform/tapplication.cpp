#include "platform/tapplication.h"

#include "platform/exceptions.h"
#include "platform/messagedlg.h"
#include "platform/tform.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>

TApplication *Application = nullptr;

namespace {
int programArgc = 1;
char *programArgv[2] = {nullptr, nullptr};

int &programNameOnly(int argc, char **argv)
{
    static char fallback[] = "listron";
    programArgv[0] = argc > 0 && argv && argv[0] ? argv[0] : fallback;
    return programArgc;
}
}

TApplication::TApplication(int &argc, char **argv) : QApplication(programNameOnly(argc, argv), programArgv)
{
    Application = this;
    // A save beyond the user's file size limit (ulimit -f) must fail with EFBIG and be reported,
    // not kill the program with SIGXFSZ and take the unsaved document with it.
    std::signal(SIGXFSZ, SIG_IGN);
    setQuitOnLastWindowClosed(false);
    setDesktopFileName(applicationName());
    // The windows were laid out for "MS Sans Serif", which is rarely installed outside Windows;
    // Liberation Sans has nearly its widths at 8 points, so the help text fits where it was
    // placed. Without it fontconfig picks the system's sans font.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    m_title = titleFromFileName(applicationFilePath());
    loadQtTranslations(QLocale::system());
    if (QFile::exists(QStringLiteral(":/MAINICON")))
        setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
}

TApplication::~TApplication()
{
    while (!m_forms.empty())
        m_forms.pop_back();
    if (Application == this)
        Application = nullptr;
}

void TApplication::adopt(std::unique_ptr<TForm> form)
{
    if (!m_mainForm)
        m_mainForm = form.get();
    m_forms.push_back(std::move(form));
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::Terminate()
{
    quit();
}

QString TApplication::titleFromFileName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString TApplication::withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

QString TApplication::exceptionMessage(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void TApplication::HandleException(std::exception_ptr exception)
{
    ShowException(exceptionMessage(exception));
}

void TApplication::ShowException(const QString &message)
{
    showMessageBox(QMessageBox::Critical, m_title, withFullStop(message), mbOK);
}

bool TApplication::loadQtTranslations(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installTranslator(translator.get());
    m_translators.push_back(std::move(translator));
    return true;
}
