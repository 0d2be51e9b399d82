/*
 * Tests the application object and the form binding through real events: titles, exception texts,
 * handlers bound by name, message boxes and Qt's translations. HandlerForm supplies things to
 * click and slots that throw or count. A test that expects a box arms a ModalWatch first, because
 * the box blocks the code that opened it until it is answered. The watch copies the box into a
 * ShownBox before dismissing it, and the comparisons run on that copy afterwards.
 */
#include "common/modal.h"
#include "common/testmain.h"
#include "platform/exceptions.h"
#include "platform/messagedlg.h"
#include "platform/tform.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using testing::ModalWatch;

namespace {

/// A form whose handlers throw, count, or do nothing, bound by name like the program's windows.
class HandlerForm : public TForm
{
    Q_OBJECT
public:
    // The click handlers are only named here, in the OnClick property; nothing is connected until
    // bindHandlers() runs. The parameter lets a test put in a name that cannot be bound.
    explicit HandlerForm(const QString &throwingHandler = QStringLiteral("Fail"))
    {
        auto *client = new QWidget(this);
        setCentralWidget(client);
        failing = new QAction(QStringLiteral("fail"), this);
        failing->setObjectName(QStringLiteral("N1"));
        failing->setProperty("OnClick", throwingHandler);
        counting = new QPushButton(QStringLiteral("count"), client);
        counting->setObjectName(QStringLiteral("Button1"));
        counting->setProperty("OnClick", QStringLiteral("Count"));
    }

    QAction *failing;
    QPushButton *counting;
    int counted = 0;
    QObject *lastSender = nullptr;

public slots:
    void Fail(QObject *) { throw EReadError(QStringLiteral("Failed to Load Stream")); }
    void Count(QObject *Sender)
    {
        ++counted;
        lastSender = Sender;
    }
};

// Values copied from a message box while it is up, so that a test can compare them after the box
// has closed. A default-constructed one, with its empty caption, shows that no box came.
struct ShownBox
{
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool defaultIsEscape = false;
    QPoint centreOffset;
};

ShownBox describe(QMessageBox *box)
{
    ShownBox s;
    s.caption = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        s.buttons << b->text();
    // True when Enter and Esc lead to the same button. The null test matters: without it a box
    // that has neither button would pass, as two null pointers are equal.
    s.defaultIsEscape = box->defaultButton() && box->defaultButton() == box->escapeButton();
    // The frame includes the window's decorations. An offset of (0, 0) means exactly centred on
    // the box's own screen.
    s.centreOffset = box->frameGeometry().center() - box->screen()->geometry().center();
    return s;
}

}

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void titleFromFileName_data();
    void titleFromFileName();
    void titleIsTheExecutablesName();
    void withFullStop_data();
    void withFullStop();
    void exceptionMessage_data();
    void exceptionMessage();
    void handlerExceptionReachesErrorBoxAndLoopGoesOn();
    void handlerGetsItsSender();
    void unresolvableHandlerFailsBinding_data();
    void unresolvableHandlerFailsBinding();
    void informationDialog_data();
    void informationDialog();
    void qtTranslationsFollowTheLocale();
    void qtTranslationsOfTheSystemLanguageAtStart();
};

// The rows pin down three steps: the directory goes, the name is cut at its first dot, and letters
// after the first character are lowered. So "C:/Program Files/LISTRON.EXE" becomes "LISTRON" and
// then "Listron", while the first character keeps the case it had.
void TestApplication::titleFromFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower-case name stays") << "/usr/bin/listron" << "listron";
    QTest::newRow("extension dropped, rest lowered") << "C:/Program Files/LISTRON.EXE" << "Listron";
    QTest::newRow("lower first letter kept as stored") << "/opt/lISTRON" << "listron";
    QTest::newRow("everything from the first dot") << "/tmp/my.app.bin" << "my";
    QTest::newRow("dot in a directory ignored") << "/home/a.b/Project1" << "Project1";
    QTest::newRow("cyrillic lowered") << "/usr/local/bin/ЛИСТРОН.exe" << "Листрон";
    // The first dot is also the first character, so nothing is left of the name.
    QTest::newRow("starts with a dot") << "/tmp/.hidden" << "";
    // The B is lowered too: neither a digit nor an underscore starts a new word.
    QTest::newRow("digits and underscore") << "/x/Tool_2B.sh" << "Tool_2b";
}

void TestApplication::titleFromFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TApplication::titleFromFileName(path), title);
}

void TestApplication::titleIsTheExecutablesName()
{
    // Ties the test to the name of its executable. That name has no dot and no capitals, so it
    // comes through the title rules unchanged.
    QCOMPARE(Application->Title(), QStringLiteral("platform_tst_application"));
}

// The last character alone separates the rows. In character codes '.' is 0x2E: the slash, 0x2F,
// gets a stop, while the quote, the closing parenthesis, the hyphen (0x2D) and the space lie below
// it and get none.
void TestApplication::withFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("letter gets a stop") << "Failed to Load Stream" << "Failed to Load Stream.";
    QTest::newRow("digit gets a stop") << "Error 5" << "Error 5.";
    QTest::newRow("cyrillic letter gets a stop") << "Ошибка" << "Ошибка.";
    QTest::newRow("slash (above '.') gets a stop") << "a/" << "a/.";
    QTest::newRow("stop stays single") << "Done." << "Done.";
    QTest::newRow("parenthesis stays") << "Cannot open file (x)" << "Cannot open file (x)";
    QTest::newRow("quote stays") << "file \"a\"" << "file \"a\"";
    QTest::newRow("comma and hyphen stay") << "a,-" << "a,-";
    QTest::newRow("trailing space stays") << "text " << "text ";
}

void TestApplication::withFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TApplication::withFullStop(message), shown);
}

void TestApplication::exceptionMessage_data()
{
    QTest::addColumn<std::exception_ptr>("exception");
    QTest::addColumn<QString>("message");
    QTest::newRow("Exception") << std::make_exception_ptr(Exception(QStringLiteral("Сбой"))) << "Сбой";
    // The text comes back without a final stop: adding one is left to withFullStop(), tested
    // above.
    QTest::newRow("derived Exception")
        << std::make_exception_ptr(EFOpenError(QStringLiteral("Cannot open file \"/x\". No such file")))
        << "Cannot open file \"/x\". No such file";
    // what() returns bare bytes, so this row needs the literal to be UTF-8 in the compiled
    // program.
    QTest::newRow("std::exception as UTF-8")
        << std::make_exception_ptr(std::runtime_error("нет памяти")) << "нет памяти";
    // A thrown int carries no text, which leaves the fixed fallback.
    QTest::newRow("anything else") << std::make_exception_ptr(42) << "Unknown exception";
}

void TestApplication::exceptionMessage()
{
    QFETCH(std::exception_ptr, exception);
    QFETCH(QString, message);
    QCOMPARE(TApplication::exceptionMessage(exception), message);
}

void TestApplication::handlerExceptionReachesErrorBoxAndLoopGoesOn()
{
    HandlerForm form;
    form.bindHandlers();
    form.show();

    ShownBox box;
    // The lambda writes to box by reference, so box has to stay alive until the loop below has
    // ended.
    ModalWatch::onNext<QMessageBox>([&](QMessageBox *b) {
        box = describe(b);
        b->buttons().first()->click();
    });

    QEventLoop loop;
    QTimer::singleShot(0, &form, [&] { form.failing->trigger(); });
    // Queued after the failing handler: it runs only if the loop survived the exception.
    QTimer::singleShot(0, &form, [&] {
        form.counting->click();
        loop.quit();
    });
    // A way out if the counting handler never gets to quit the loop; the checks below then fail
    // instead of the test hanging. With loop as its context, the timer does nothing once loop is
    // gone.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();

    QCOMPARE(box.caption, Application->Title());
    // Thrown without a stop and shown with one.
    QCOMPARE(box.text, QStringLiteral("Failed to Load Stream."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.defaultIsEscape);
    QCOMPARE(form.counted, 1);
    QVERIFY(form.isVisible());
}

void TestApplication::handlerGetsItsSender()
{
    HandlerForm form;
    form.bindHandlers();
    QTest::mouseClick(form.counting, Qt::LeftButton);
    QCOMPARE(form.counted, 1);
    // The slot receives the component that was clicked, not the form that owns the slot.
    QCOMPARE(form.lastSender, form.counting);
}

void TestApplication::unresolvableHandlerFailsBinding_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<bool>("onLabel");
    QTest::newRow("misspelt name") << "Fial" << false;
    // Differs from the existing slot Fail only in case, so the lookup has to be case-sensitive.
    QTest::newRow("wrong case") << "fail" << false;
    // Every QObject has this slot, yet an inherited slot must not be bindable by name.
    QTest::newRow("not a slot of the form") << "deleteLater" << false;
    // Here the handler exists and the component is at fault: a QLabel has no click to connect.
    QTest::newRow("component without click event") << "Count" << true;
}

void TestApplication::unresolvableHandlerFailsBinding()
{
    QFETCH(QString, handler);
    QFETCH(bool, onLabel);
    // In the label row the action gets the valid handler "Fail", which leaves the label as the
    // only cause of an error.
    HandlerForm form(onLabel ? QStringLiteral("Fail") : handler);
    if (onLabel) {
        auto *label = new QLabel(form.centralWidget());
        label->setObjectName(QStringLiteral("Label1"));
        label->setProperty("OnClick", handler);
    }
    try {
        form.bindHandlers();
        QFAIL("binding succeeded");
    } catch (const std::logic_error &e) {
        // The message has to name both the handler and the component, since that is what leads to
        // the wrong property.
        const QString why = QString::fromUtf8(e.what());
        QVERIFY2(why.contains(handler), qPrintable(why));
        QVERIFY2(why.contains(onLabel ? "Label1" : "N1"), qPrintable(why));
    }
}

void TestApplication::informationDialog_data()
{
    QTest::addColumn<QString>("dismiss");
    QTest::newRow("OK button") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
}

// Each way of dismissing the box must give mrOk, Esc and the close box included, because OK is the
// only button.
void TestApplication::informationDialog()
{
    QFETCH(QString, dismiss);
    ShownBox box;
    ModalWatch::onNext<QMessageBox>([&](QMessageBox *b) {
        box = describe(b);
        if (dismiss == "click")
            QTest::mouseClick(b->buttons().first(), Qt::LeftButton);
        else if (dismiss == "enter")
            QTest::keyClick(b, Qt::Key_Return);
        else if (dismiss == "escape")
            QTest::keyClick(b, Qt::Key_Escape);
        else
            b->close();
    });
    const int result = MessageDlg(QStringLiteral("by Quorvin Eldamsky /2012"), mtInformation, mbOK, 0);
    QCOMPARE(box.caption, QStringLiteral("Information"));
    // The text ends in a digit, which withFullStop() would extend, so this also shows that
    // MessageDlg() leaves its message as it is.
    QCOMPARE(box.text, QStringLiteral("by Quorvin Eldamsky /2012"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.defaultIsEscape);
    // One pixel of slack, because the centre of a rectangle with an even width or height is
    // rounded to a whole pixel.
    QVERIFY2(qAbs(box.centreOffset.x()) <= 1 && qAbs(box.centreOffset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(box.centreOffset.x()).arg(box.centreOffset.y())));
    QCOMPARE(result, int(mrOk));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestApplication::qtTranslationsFollowTheLocale()
{
    const QString english = QStringLiteral("&Undo");
    // Taken before loading, this shows that the difference found below comes from
    // loadQtTranslations().
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Undo"), english);
    QVERIFY(Application->loadQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    const QString russian = QCoreApplication::translate("QWidgetTextControl", "&Undo");
    // U+0435 is a Cyrillic letter, so finding it shows Cyrillic text and not merely some other
    // string.
    QVERIFY2(russian != english && russian.contains(QChar(0x0435)), qPrintable(russian));
}

void TestApplication::qtTranslationsOfTheSystemLanguageAtStart()
{
    if (QLocale::system().language() != QLocale::Russian) {
        // Run this same test again in a process whose system language is Russian.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables, so the parent's own locale settings
        // don't get through.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Only this function is named, so the child does not run the test above, whose loaded
        // translation would hide a missing one at start.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("qtTranslationsOfTheSystemLanguageAtStart")});
        QVERIFY(child.waitForFinished(60000));
        // The child's merged output becomes the failure message, which brings its own failed check
        // into this log.
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        return;
    }
    // This test loads nothing itself, so the translation has to be in place from the construction
    // of the application object.
    const QString undo = QCoreApplication::translate("QWidgetTextControl", "&Undo");
    QVERIFY2(undo != QStringLiteral("&Undo") && undo.contains(QChar(0x0435)), qPrintable(undo));
}

LISTRON_TEST_MAIN(TestApplication)
#include "tst_application.moc"
