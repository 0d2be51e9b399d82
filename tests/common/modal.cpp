/*
 * Polls QApplication::activeModalWidget() from timers, which keep firing in the nested event loop
 * of an open dialog, so a test can act while the call that opened the dialog is still blocked. A
 * ModalWatch waits for its window, runs its action, then waits for that window to disappear and
 * deletes itself. UnansweredModalGuard ticks beside it, more slowly, and knows nothing of the
 * watches. Both close a stuck window before they record the failure, so that the blocked call can
 * return.
 */
#include "common/modal.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace testing {

namespace {

/// The test function and data row running now; empty outside a test function.
QByteArray currentScope()
{
    const char *function = QTest::currentTestFunction();
    if (!function)
        return {};
    const char *tag = QTest::currentDataTag();
    // The slash is there even without a data row: function "opens" with row "a" gives "opens/a",
    // without one "opens/". An empty result therefore means only that no test function is running.
    return QByteArray(function) + '/' + (tag ? tag : "");
}

/// Notes whether a window other than the one given comes up while it exists.
class OtherWindowSpy : public QObject
{
public:
    explicit OtherWindowSpy(QWidget *own) : m_own(own) { qApp->installEventFilter(this); }
    ~OtherWindowSpy() override { qApp->removeEventFilter(this); }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application-wide filter also sees the show events of child widgets, such as a button
        // inside the dialog, so only windows count. isWidgetType() has to come before the cast.
        if (event->type() == QEvent::Show && watched != m_own && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            m_seen = true;
        return false;
    }

private:
    QWidget *m_own;
    bool m_seen = false;
};

} // namespace

QString describeWindow(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(gone)");
    QString d = QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), widget->windowTitle());
    if (auto *box = qobject_cast<const QMessageBox *>(widget))
        d += QStringLiteral(" saying \"%1\"").arg(box->text());
    if (auto *files = qobject_cast<const QFileDialog *>(widget))
        d += QStringLiteral(" in %1").arg(files->directory().absolutePath());
    return d;
}

// The order goes from polite to blunt: reject() ends a dialog's exec() as cancelled, a
// closeEvent() handler may refuse close(), and hide() asks nobody.
void forceClose(QWidget *widget)
{
    if (!widget)
        return;
    if (auto *dialog = qobject_cast<QDialog *>(widget))
        dialog->reject();
    if (widget->isVisible())
        widget->close();
    if (widget->isVisible())
        widget->hide();
}

// m_previous lets a watch made while a dialog is open wait for the next one. Being a QPointer, it
// turns null when that dialog is deleted, so a new dialog at the same address is not mistaken for
// it.
ModalWatch::ModalWatch(QObject *parent)
    : QObject(parent), m_previous(QApplication::activeModalWidget()), m_scope(currentScope())
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatch::poll);
    m_timer.start();
}

void ModalWatch::finish()
{
    // deleteLater() takes effect only once an event loop gets to it, and a tick before then would
    // poll a finished watch.
    m_timer.stop();
    deleteLater();
}

void ModalWatch::poll()
{
    // The action may run a nested event loop (a button that opens another dialog); this watch
    // has done its part until it returns.
    if (m_acting)
        return;
    if (m_fired) {
        // A null pointer here means that the answered window has been deleted, which counts as
        // closed just as hidden does.
        if (!m_answered || !m_answered->isVisible())
            return finish();
        if (m_sinceAnswer.elapsed() > closeTimeoutMs) {
            // Described before closing, since a window may be deleted when it closes.
            const QString what = describeWindow(m_answered);
            forceClose(m_answered);
            finish();
            QTest::qFail(qPrintable(QStringLiteral("%1 was still open %2 s after the test answered it")
                                        .arg(what)
                                        .arg(closeTimeoutMs / 1000)),
                         __FILE__, __LINE__);
        }
        return;
    }
    // A watch made outside any test function has an empty scope and does not expire here.
    if (!m_scope.isEmpty() && currentScope() != m_scope) {
        qWarning("a watch for the next %s, made in %s, saw none there", m_type, m_scope.constData());
        return finish();
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == m_previous)
        return;
    // The action may delete the window; m_answered then ends up null instead of dangling.
    QPointer<QWidget> target = modal;
    m_acting = true;
    const bool acted = m_action(modal);
    m_acting = false;
    // A modal window of another type leaves the watch armed, and the next tick looks again.
    if (!acted)
        return;
    m_fired = true;
    m_answered = target;
    m_sinceAnswer.start();
    poll();
}

ModalWatch *answerFileDialog(const QString &name, bool confirm, FileDialogShown *shown)
{
    // The captures are copies because the action runs after this function has returned. shown is
    // copied as a pointer, so what it points to must live until the dialog has come.
    return ModalWatch::onNext<QFileDialog>([=](QFileDialog *d) {
        // These are object names inside Qt's own widget-based dialog; a dialog without them takes
        // the failure path below.
        auto *field = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (shown)
            *shown = {true, d->directory().absolutePath(), field ? field->text() : QString()};
        if (!field || !buttons) {
            QTest::qFail("the file dialog has no name field or buttons to answer with", __FILE__, __LINE__);
            return forceClose(d);
        }
        if (!confirm) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        QAbstractButton *accept = buttons->button(d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                             : QDialogButtonBox::Open);
        // The field is written directly: selectFile() leaves a field that has focus as it is,
        // and the view's selection may rewrite it when it has none.
        constexpr int attempts = 3;
        for (int attempt = 0; attempt < attempts && d->isVisible(); ++attempt) {
            // A null name keeps what the dialog proposed, while an empty one that is not null
            // clears the field.
            if (!name.isNull())
                field->setText(name);
            // Made anew for each press, so that seen() speaks of this click alone.
            OtherWindowSpy spy(d);
            accept->click();
            // Another window came up (a question about the file): the dialog stays on purpose,
            // and pressing again would only ask again.
            if (spy.seen())
                break;
            if (d->isVisible())
                QTest::qWait(50);
        }
        if (d->isVisible()) {
            const QString what = describeWindow(d);
            const QString left = field->text();
            d->reject();
            QTest::qFail(qPrintable(QStringLiteral("%1 did not take the name \"%2\" (its field holds \"%3\")")
                                        .arg(what, name, left)),
                         __FILE__, __LINE__);
        }
    });
}

UnansweredModalGuard::UnansweredModalGuard(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &UnansweredModalGuard::poll);
    m_timer.start();
}

void UnansweredModalGuard::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Any change restarts the clock, also a change to no window. A dialog covered by a second one
    // starts again from zero when it becomes the active one again.
    if (modal != m_modal) {
        m_modal = modal;
        m_since.start();
        return;
    }
    if (!modal || m_since.elapsed() <= m_timeoutMs)
        return;
    const QString what = describeWindow(modal);
    forceClose(modal);
    // If the window survives, the next tick takes it for a new one and gives it a full timeout,
    // instead of failing the test on every tick.
    m_modal = nullptr;
    QTest::qFail(qPrintable(QStringLiteral("%1 stayed open %2 s with nobody answering it")
                                .arg(what)
                                .arg(m_timeoutMs / 1000)),
                 __FILE__, __LINE__);
}

} // namespace testing
