#include "common/testmain.h"
#include "platform/trichedit.h"
#include "rtf/document.h"

#include <QDesktopServices>
#include <QTest>
#include <QTextCursor>
#include <QUrl>

// A link in a document is text with an address: clicking it moves the caret like any text, and
// nothing is opened.
class tst_RichEditLinks : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl &url) { m_opened << url; }

private slots:
    void clickingALinkOpensNothing_data();
    void clickingALinkOpensNothing();

private:
    QList<QUrl> m_opened;
};

void tst_RichEditLinks::clickingALinkOpensNothing_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("click") << int(Qt::NoModifier) << false;
    QTest::newRow("ctrl-click") << int(Qt::ControlModifier) << false;
    QTest::newRow("click-read-only") << int(Qt::NoModifier) << true;
}

void tst_RichEditLinks::clickingALinkOpensNothing()
{
    QFETCH(int, modifiers);
    QFETCH(bool, readOnly);
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto")};
    for (const QString &s : schemes)
        QDesktopServices::setUrlHandler(s, this, "open");
    m_opened.clear();

    TRichEdit edit;
    edit.resize(400, 200);
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi Go to {\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt the site}}"
                         " now.\\par}",
                         *edit.document())
                .ok());
    edit.setReadOnly(readOnly);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const int inLink = int(edit.toPlainText().indexOf(QLatin1String("site")));
    QTextCursor at(edit.document());
    at.setPosition(inLink + 1);
    QVERIFY(at.charFormat().isAnchor());
    const QPoint point = edit.cursorRect(at).center();
    QCOMPARE(edit.anchorAt(point), QStringLiteral("https://example.org/"));

    QTest::mouseClick(edit.viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), point);
    QCoreApplication::processEvents();
    QCOMPARE(edit.textCursor().position(), at.position());
    QTest::keyClick(&edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY2(m_opened.isEmpty(), qPrintable(m_opened.value(0).toString()));
    for (const QString &s : schemes)
        QDesktopServices::unsetUrlHandler(s);
}

LISTRON_TEST_MAIN(tst_RichEditLinks)
#include "tst_richedit_links.moc"
