#pragma once

// Drives modal windows in tests: acts on a window when it becomes the active modal widget, so a
// test never depends on how long a dialog takes to appear, and checks that the window went away,
// so a test never hangs in a dialog nobody closes.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing {

/// Calls action(w) once, as soon as a widget w of type T (other than the one already modal when
/// this was called) becomes QApplication::activeModalWidget(). The action is expected to close
/// w: when w is still shown closeTimeoutMs after the action, the running test fails with a
/// message naming w, and w is closed. Returns a handle that keeps watching until then;
/// destroying it stops the watch. A watch made in one test function (or data row) that was not
/// used there ends with a warning when the next one starts, instead of answering its dialogs.
class ModalWatch : public QObject
{
public:
    static constexpr int closeTimeoutMs = 10000;

    template <typename T>
    static ModalWatch *onNext(std::function<void(T *)> action, QObject *parent = nullptr)
    {
        auto *w = new ModalWatch(parent ? parent : qApp);
        w->m_type = T::staticMetaObject.className();
        w->m_action = [action](QWidget *widget) {
            if (auto *t = qobject_cast<T *>(widget)) {
                action(t);
                return true;
            }
            return false;
        };
        return w;
    }

    bool fired() const { return m_fired; }

private:
    explicit ModalWatch(QObject *parent);
    void poll();
    void finish();

    QPointer<QWidget> m_previous;
    std::function<bool(QWidget *)> m_action;
    const char *m_type = "";
    QByteArray m_scope;
    QTimer m_timer;
    QPointer<QWidget> m_answered;
    QElapsedTimer m_sinceAnswer;
    bool m_acting = false;
    bool m_fired = false;
};

/// What a file dialog showed when it came up.
struct FileDialogShown
{
    bool came = false;
    QString directory;
    QString name;
};

/// Answers the next QFileDialog as a user would: types name (unless null) into the name field
/// and presses Open or Save, or presses Cancel when confirm is false; fills shown with what the
/// dialog offered. A dialog that stays open after Open or Save (it took the name for a folder to
/// enter, or lost it) gets the name again, a few times; then the test fails and the dialog is
/// cancelled.
ModalWatch *answerFileDialog(const QString &name, bool confirm = true, FileDialogShown *shown = nullptr);

/// Describes widget for a failure message: class, title and, for a message box, its text.
QString describeWindow(const QWidget *widget);

/// While it exists, fails the running test when one modal window stays the active modal widget
/// for longer than timeoutMs, and closes that window: a dialog that no test answers ends the
/// test instead of the whole run waiting for the ctest watchdog. testing::exec() keeps one.
class UnansweredModalGuard : public QObject
{
public:
    explicit UnansweredModalGuard(int timeoutMs = 30000);

private:
    void poll();

    QTimer m_timer;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_since;
    int m_timeoutMs;
};

/// Closes widget however it can: reject() for a dialog, close(), then hide().
void forceClose(QWidget *widget);

} // namespace testing
