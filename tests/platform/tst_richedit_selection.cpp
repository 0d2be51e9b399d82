#include "common/desktop.h"
#include "common/testmain.h"
#include "platform/trichedit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

using testing::Desktop;

// The X11 primary selection exists only on X: off it, the test runs itself again on a private X
// desktop, where the clipboard has one.
class TestRichEditSelection : public QObject
{
    Q_OBJECT

private slots:
    void primarySelectionFollowsTheSelection();
};

void TestRichEditSelection::primarySelectionFollowsTheSelection()
{
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        if (qEnvironmentVariableIsSet("LISTRON_ON_X"))
            QFAIL("the clipboard of the private X desktop has no primary selection");
        if (const QString tool = Desktop::missingTool(); !tool.isEmpty())
            QSKIP(qPrintable(tool + " is not installed"));
        Desktop desktop;
        const QString problem = desktop.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QProcess self;
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("LISTRON_ON_X"), QStringLiteral("1"));
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::MergedChannels);
        self.start(QCoreApplication::applicationFilePath(), {QStringLiteral("primarySelectionFollowsTheSelection")});
        // Longer than all the waits of the run on X together, so a slow desktop fails there, with
        // its own message; one that hangs all the same shows how far it got.
        if (!self.waitForFinished(120000)) {
            self.kill();
            self.waitForFinished(5000);
            QFAIL(qPrintable(QStringLiteral("the test on X did not finish within 2 minutes; it wrote:\n")
                             + QString::fromLocal8Bit(self.readAll()) + u'\n' + desktop.describe()));
        }
        const QString output = QString::fromLocal8Bit(self.readAll());
        QVERIFY2(self.exitStatus() == QProcess::NormalExit && self.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("PASS   : TestRichEditSelection::primarySelectionFollowsTheSelection")),
                 qPrintable(output));
        return;
    }

    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    edit.activateWindow();
    // A loaded window manager may take its time to activate the window, and may take the focus
    // back for a moment while it settles it in its frame: both waits are long.
    QVERIFY2(QTest::qWaitForWindowActive(&edit, 60000), "the window manager did not activate the editing area within 60 s");
    edit.setFocus();
    QTRY_VERIFY2_WITH_TIMEOUT(edit.hasFocus(), "the editing area did not get the focus within 30 s", 30000);
    edit.setText(QStringLiteral("first second third"));
    QClipboard *clipboard = QGuiApplication::clipboard();

    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QVERIFY2(clipboard->ownsSelection(), "selecting all did not make the editor the owner of the primary selection");
    QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("first second third"));

    // Selected with the keyboard, then the text before it edited: the primary selection still
    // holds the selected word, as it stands in the text.
    QTextCursor c(edit.document());
    c.setPosition(6);
    edit.setTextCursor(c);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    const QString word = edit.textCursor().selectedText();
    QVERIFY2(word.startsWith(QLatin1String("second")), qPrintable(word));
    QTextCursor(edit.document()).insertText(QStringLiteral("zero "));
    QCOMPARE(clipboard->text(QClipboard::Selection), word);
    const QMimeData *primary = clipboard->mimeData(QClipboard::Selection);
    QVERIFY(primary->hasFormat(QStringLiteral("text/rtf")));
    QVERIFY(primary->data(QStringLiteral("text/rtf")).startsWith("{\\rtf1"));

    // A copy holds what was selected when it was made, whatever happens to the text after.
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(edit.Text(), QStringLiteral("zero first third"));
    QCOMPARE(clipboard->text(QClipboard::Clipboard), word);
    QVERIFY(clipboard->mimeData(QClipboard::Clipboard)->data(QStringLiteral("text/rtf")).contains("second"));
}

LISTRON_TEST_MAIN(TestRichEditSelection)
#include "tst_richedit_selection.moc"
