#include "common/modal.h"
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/tform.h"

#include <QLabel>
#include <QTest>

using testing::ModalWatch;

namespace {

class PlainForm : public TForm
{
    Q_OBJECT
public:
    PlainForm()
    {
        setCentralWidget(new QWidget(this));
        label = new QLabel(QStringLiteral("Подпись"), centralWidget());
        label->move(8, 8);
        label->adjustSize();
        setBounds(QRect(100, 120, 300, 200));
    }
    QLabel *label;
};

}

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void boundsAreTheOuterGeometry();
    void modalResultEndsTheShowing_data();
    void modalResultEndsTheShowing();
    void systemColourFollowsThePalette();
};

void TestForm::boundsAreTheOuterGeometry()
{
    PlainForm form;
    QCOMPARE(form.Bounds(), QRect(100, 120, 300, 200));
    form.setLeft(150);
    form.setTop(90);
    form.setWidth(320);
    form.setHeight(240);
    QCOMPARE(form.Bounds(), QRect(150, 90, 320, 240));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry(), QRect(150, 90, 320, 240));
    form.setBounds(QRect(10, 20, 400, 300));
    QCOMPARE(form.frameGeometry(), QRect(10, 20, 400, 300));
    form.hide();
    QCOMPARE(form.Bounds(), QRect(10, 20, 400, 300));
    form.show();
    QCOMPARE(form.frameGeometry(), QRect(10, 20, 400, 300));
    form.hide();
}

void TestForm::modalResultEndsTheShowing_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("result");
    QTest::newRow("ModalResult mrOk") << int(mrOk) << int(mrOk);
    QTest::newRow("ModalResult mrYes") << int(mrYes) << int(mrYes);
    QTest::newRow("Close gives mrCancel") << -1 << int(mrCancel);
}

void TestForm::modalResultEndsTheShowing()
{
    QFETCH(int, set);
    QFETCH(int, result);
    PlainForm form;
    form.setModalResult(mrNo);
    int during = -1;
    ModalWatch::onNext<PlainForm>([&](PlainForm *f) {
        during = f->ModalResult();
        f->setModalResult(mrNone);
        QVERIFY(f->isVisible());
        if (set < 0)
            f->Close();
        else
            f->setModalResult(set);
    });
    QCOMPARE(form.ShowModal(), result);
    QCOMPARE(during, int(mrNone));
    QVERIFY(!form.isVisible());
    QCOMPARE(form.windowModality(), Qt::NonModal);
}

void TestForm::systemColourFollowsThePalette()
{
    PlainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget *client = form.centralWidget();
    const QPoint corner(client->width() - 3, client->height() - 3);
    QCOMPARE(testing::shot(client).pixelColor(corner), client->palette().color(QPalette::Button));

    QPalette p = client->palette();
    p.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    client->setPalette(p);
    QCOMPARE(testing::shot(client).pixelColor(corner), QColor(0x12, 0x34, 0x56));
    form.setColor(clYellow);
    QCOMPARE(testing::shot(client).pixelColor(corner), QColor(Qt::yellow));
    QVERIFY(testing::countColour(testing::shot(client), form.label->geometry(), Qt::yellow) > 0);
    form.hide();
}

LISTRON_TEST_MAIN(TestForm)
#include "tst_form.moc"
