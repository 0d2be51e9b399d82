#include "platform/messagedlg.h"

#include "platform/tform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace {

class CentredMessageBox : public QMessageBox
{
public:
    CentredMessageBox(QMessageBox::Icon icon, const QString &caption, const QString &text, QWidget *parent)
        : QMessageBox(icon, caption, text, QMessageBox::NoButton, parent)
    {
        m_frameCheck.setInterval(50);
        connect(&m_frameCheck, &QTimer::timeout, this, &CentredMessageBox::followFrame);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        centre();
        m_frameCheck.start();
    }

    void hideEvent(QHideEvent *event) override
    {
        m_frameCheck.stop();
        QMessageBox::hideEvent(event);
    }

    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate)
            followFrame();
        return handled;
    }

private:
    /// The window-manager frame's sides, as Qt knows them now.
    QMargins margins() const
    {
        return windowHandle() ? windowHandle()->frameMargins() : QMargins();
    }

    // The window manager tells the size of its frame (_NET_FRAME_EXTENTS) when it has decorated
    // the box, which may come after the box was mapped, moved and activated, and without an event
    // of its own: the frame is looked at while the box shows, and whenever the box's size or the
    // frame's sides change the box is centred again, so that the whole frame ends in the middle
    // however late that comes. The sides are compared one by one, not by the size they add up
    // to: until the window manager has told its extents, Qt measures them off the window tree,
    // and while the frame is being built that can give a frame of the right size with all of its
    // border on the right and at the bottom.
    void followFrame()
    {
        if (!isVisible())
            return;
        if (size() == m_centredSize && margins() == m_centredMargins)
            return;
        centre();
    }

    void centre()
    {
        const QMargins m = margins();
        m_centredSize = size();
        m_centredMargins = m;
        const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame(QPoint(), size().grownBy(m));
        frame.moveCenter(screen->geometry().center());
        // Placed by its client area: where Qt would put the frame for a given position depends
        // on the margins it cached, which may be older than those just told.
        setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), size()));
    }

    QTimer m_frameCheck;
    QSize m_centredSize;
    QMargins m_centredMargins;
};

struct ButtonSpec
{
    TMsgDlgBtn button;
    const char *text;
    QMessageBox::ButtonRole role;
    int result;
};

constexpr ButtonSpec buttonSpecs[] = {
    {mbYes, "Yes", QMessageBox::YesRole, mrYes},
    {mbNo, "No", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
};

}

int showMessageBox(QMessageBox::Icon icon, const QString &caption, const QString &text, unsigned buttons)
{
    if (!(buttons & (mbYes | mbNo | mbOK | mbCancel)))
        buttons = mbOK;
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    CentredMessageBox box(icon, caption, text, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *first = nullptr;
    QPushButton *cancel = nullptr, *no = nullptr, *ok = nullptr;
    for (const ButtonSpec &entry : buttonSpecs) {
        if (!(buttons & entry.button))
            continue;
        QPushButton *b = box.addButton(QString::fromLatin1(entry.text), entry.role);
        b->setProperty("modalResult", entry.result);
        if (!first)
            first = b;
        if (entry.button == mbCancel)
            cancel = b;
        else if (entry.button == mbNo)
            no = b;
        else if (entry.button == mbOK)
            ok = b;
    }
    box.setDefaultButton(first);
    box.setEscapeButton(cancel ? cancel : no ? no : ok);
    box.exec();
    QAbstractButton *pressed = box.clickedButton();
    if (!pressed)
        pressed = box.escapeButton();
    return pressed ? pressed->property("modalResult").toInt() : mrCancel;
}

int MessageDlg(const QString &message, TMsgDlgType type, unsigned buttons, int)
{
    struct TypeSpec
    {
        const char *caption;
        QMessageBox::Icon icon;
    };
    static constexpr TypeSpec types[] = {
        {"Warning", QMessageBox::Warning},
        {"Error", QMessageBox::Critical},
        {"Information", QMessageBox::Information},
        {"Confirmation", QMessageBox::Question},
        {"", QMessageBox::NoIcon},
    };
    const TypeSpec &kind = types[type];
    return showMessageBox(kind.icon, QString::fromLatin1(kind.caption), message, buttons);
}
