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
        m_centredFor = frameSize();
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
    /// The outer size, window-manager frame included, as the frame is known now.
    QSize frameSize() const
    {
        const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        return size().grownBy(m);
    }

    // The window manager tells the size of its frame (_NET_FRAME_EXTENTS) when it has decorated
    // the box, which may come after the box was mapped, moved and activated, and without an event
    // of its own: the frame is looked at while the box shows, and whenever its size changes the
    // box is centred again, so that the whole frame ends in the middle however late that comes.
    void followFrame()
    {
        if (!isVisible())
            return;
        const QSize now = frameSize();
        if (now == m_centredFor)
            return;
        m_centredFor = now;
        centre();
    }

    void centre()
    {
        const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        QRect frame(QPoint(), size().grownBy(m));
        frame.moveCenter(screen->geometry().center());
        // Placed by its client area: where Qt would put the frame for a given position depends
        // on the margins it cached, which may be older than those just told.
        setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), size()));
    }

    QTimer m_frameCheck;
    QSize m_centredFor;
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
