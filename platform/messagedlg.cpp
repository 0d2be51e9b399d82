#include "platform/messagedlg.h"

#include "platform/tform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace {

class CentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        m_framePending = true;
        centre();
    }

    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        // The window manager's frame is known only once it has decorated the box; centring
        // again then puts the whole frame, not just the client area, in the middle.
        if (m_framePending && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::WindowActivate)) {
            if (windowHandle() && !windowHandle()->frameMargins().isNull()) {
                m_framePending = false;
                centre();
            }
        }
        return handled;
    }

private:
    void centre()
    {
        const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        QRect frame = frameGeometry();
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }

    bool m_framePending = false;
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
    CentredMessageBox box(icon, caption, text, QMessageBox::NoButton, parent);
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
