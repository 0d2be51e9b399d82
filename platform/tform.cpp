/*
 * Gives a main window a position and size measured by its outer frame, a coloured client area,
 * click handlers bound by name and a blocking modal mode. m_bounds holds the wanted frame while
 * the form is hidden; applyBounds() turns it into a client size, and event() repeats that once the
 * real frame margins are known. In modal mode ShowModal() waits in a local event loop, which
 * setModalResult(), closing or destroying the form ends through m_modalLoop.
 */
#include "platform/tform.h"

#include "platform/exceptions.h"
#include "platform/tapplication.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

// Moves a frame into the available area without resizing it. On an area 1920 wide starting at 0, a
// frame 300 wide at x = 1800 moves to 1620; one that is too long is aligned with the area's start,
// which also keeps the clamp's limits in order.
QRect placeOnScreen(const QRect &frame, const QRect &available)
{
    const auto fit = [](int start, int length, int areaStart, int areaLength) {
        if (length >= areaLength)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return QRect(QPoint(fit(frame.x(), frame.width(), available.x(), available.width()),
                        fit(frame.y(), frame.height(), available.y(), available.height())),
                 frame.size());
}

TForm::TForm(QWidget *parent) : QMainWindow(parent), m_bounds(x(), y(), width(), height()) {}

TForm::~TForm()
{
    // ShowModal() may still be waiting further up the stack; ending its loop lets it return, and
    // it then notices that the form is gone.
    if (m_modalLoop)
        m_modalLoop->quit();
}

QRect TForm::Bounds() const
{
    return isVisible() ? frameGeometry() : m_bounds;
}

void TForm::setLeft(int left)
{
    setBounds(QRect(left, Top(), Width(), Height()));
}

void TForm::setTop(int top)
{
    setBounds(QRect(Left(), top, Width(), Height()));
}

void TForm::setWidth(int width)
{
    setBounds(QRect(Left(), Top(), width, Height()));
}

void TForm::setHeight(int height)
{
    setBounds(QRect(Left(), Top(), Width(), height));
}

void TForm::setBounds(const QRect &outer)
{
    m_bounds = outer;
    applyBounds();
}

QMargins TForm::frameMargins() const
{
    const QWindow *window = windowHandle();
    // A hidden form has no reliable margins, so the ones last applied serve as the estimate.
    return window && isVisible() ? window->frameMargins() : m_appliedMargins;
}

void TForm::applyBounds()
{
    // Qt places a window by its frame but sizes it by its client area, and the frame is known
    // only once the window manager has decorated the window: the client size is fitted again
    // when the margins become known (see event()).
    m_appliedMargins = frameMargins();
    move(m_bounds.topLeft());
    // With margins of 8 on both sides, an outer width of 400 leaves a client width of 384; frames
    // smaller than their margins still get one pixel.
    resize(std::max(1, m_bounds.width() - m_appliedMargins.left() - m_appliedMargins.right()),
           std::max(1, m_bounds.height() - m_appliedMargins.top() - m_appliedMargins.bottom()));
}

void TForm::setColor(TColor color)
{
    m_color = color;
    if (attachClient())
        m_client->update();
}

void TForm::setFont(const TFont &font)
{
    m_font = font;
    if (attachClient())
        m_client->setFont(font.toQFont());
}

// Moves the event filter and the font to the current central widget if it has changed, and tells
// whether there is a client at all. Colour and font set earlier are kept in members until then.
bool TForm::attachClient()
{
    QWidget *client = centralWidget();
    if (client && client != m_client) {
        if (m_client)
            m_client->removeEventFilter(this);
        m_client = client;
        m_client->installEventFilter(this);
        m_client->setFont(m_font.toQFont());
    }
    return m_client;
}

void TForm::descriptionLoaded()
{
    if (!centralWidget())
        setCentralWidget(new QWidget(this));
    attachClient();
    // Labels size themselves to their text, as the platform's labels do by default.
    for (QLabel *label : findChildren<QLabel *>())
        label->adjustSize();
    bindHandlers();
}

// Connects each component that has a non-empty OnClick property to the form's method of that name.
// Each run adds connections, so a second run would make a click call its handler twice.
void TForm::bindHandlers()
{
    const QMetaObject *meta = metaObject();
    for (QObject *component : findChildren<QObject *>()) {
        const QVariant property = component->property("OnClick");
        if (!property.isValid() || property.toString().isEmpty())
            continue;
        const QString handler = property.toString();
        // indexOfMethod() compares normalised signatures: "Button1Click" is looked up as
        // "Button1Click(QObject*)", and must be known to the meta-object system.
        const QByteArray signature = QMetaObject::normalizedSignature((handler + "(QObject*)").toUtf8());
        const int index = meta->indexOfMethod(signature.constData());
        const auto fail = [&](const QString &why) {
            throw std::logic_error(QStringLiteral("%1: the OnClick handler \"%2\" of %3 %4")
                                       .arg(QString::fromLatin1(meta->className()), handler,
                                            component->objectName(), why)
                                       .toStdString());
        };
        if (index < 0)
            fail(QStringLiteral("is not a method taking (QObject *Sender)"));
        // qt_metacall straight from the guard: the handler runs with no Qt frame between it and
        // the catch, so its exceptions never unwind through Qt.
        const auto dispatch = [this, index, component] {
            guarded([&] {
                QObject *sender = component;
                // By Qt's convention the first entry is for the return value, unused here, and the
                // next ones hold the addresses of the arguments.
                void *args[] = {nullptr, &sender};
                qt_metacall(QMetaObject::InvokeMetaMethod, index, args);
            });
        };
        if (auto *action = qobject_cast<QAction *>(component))
            connect(action, &QAction::triggered, this, dispatch);
        else if (auto *button = qobject_cast<QAbstractButton *>(component))
            connect(button, &QAbstractButton::clicked, this, dispatch);
        else
            fail(QStringLiteral("belongs to a component that has no click event"));
    }
}

int TForm::ShowModal()
{
    if (isVisible() || m_modalLoop)
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    QPointer<QWidget> previous = QApplication::activeWindow();
    // Cleared before show(), because code that runs during showing may already set a result.
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<TForm> self(this);
    // A result set before the loop runs cannot stop it, as exec() would start afresh, so the wait
    // is skipped.
    if (m_modalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    // The form was deleted during the loop, so no member may be touched from here on.
    if (!self)
        return mrCancel;
    m_modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    if (previous)
        previous->activateWindow();
    return m_modalResult;
}

void TForm::setModalResult(int result)
{
    m_modalResult = result;
    // mrNone resets the result but leaves the form open.
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (m_modalLoop) {
        // ShowModal() hides the form itself once its loop has ended, so closing just becomes a
        // cancel.
        event->ignore();
        setModalResult(mrCancel);
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::showEvent(QShowEvent *event)
{
    attachClient();
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window, and must not reposition the form.
    if (!event->spontaneous()) {
        // The screen that holds the frame's centre, else the one the window is on.
        const QScreen *screen = QGuiApplication::screenAt(m_bounds.center());
        if (!screen)
            screen = this->screen();
        if (screen)
            m_bounds = placeOnScreen(m_bounds, screen->availableGeometry());
        // Set before applyBounds(), whose move and resize may themselves trigger the events that
        // event() waits for.
        m_fitFramePending = true;
        applyBounds();
    }
}

void TForm::hideEvent(QHideEvent *event)
{
    // Keeps the place the user left the window in, for Bounds() and the next showing.
    if (!event->spontaneous())
        m_bounds = frameGeometry();
    QMainWindow::hideEvent(event);
}

bool TForm::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
    case QEvent::WindowActivate:
        if (m_fitFramePending && isVisible()) {
            const QMargins margins = windowHandle() ? windowHandle()->frameMargins() : QMargins();
            // Null margins mean the frame is not known yet, so the request stays pending for a
            // later event.
            if (!margins.isNull()) {
                // Cleared first, so that the events caused by applyBounds() do not start another
                // fitting.
                m_fitFramePending = false;
                if (margins != m_appliedMargins)
                    applyBounds();
            }
        }
        break;
    default:
        break;
    }
    return handled;
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    // Fills the background before the client handles the same paint event, so whatever the client
    // draws lands on top.
    if (watched == m_client && m_client == centralWidget() && event->type() == QEvent::Paint) {
        QPainter painter(m_client);
        painter.fillRect(m_client->rect(), toQColor(m_color, m_client->palette()));
    }
    return QMainWindow::eventFilter(watched, event);
}
