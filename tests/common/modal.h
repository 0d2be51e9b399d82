#pragma once

// Drives modal windows in tests: acts on a window when it becomes the active modal widget, so a
// test never depends on how long a dialog takes to appear.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing {

/// Calls action(w) once, as soon as a widget w of type T (other than those already modal when
/// this was called) becomes QApplication::activeModalWidget(). Returns a handle that keeps
/// watching until then; destroying it stops the watch.
class ModalWatch : public QObject
{
public:
    template <typename T>
    static ModalWatch *onNext(std::function<void(T *)> action, QObject *parent = nullptr)
    {
        auto *w = new ModalWatch(parent ? parent : qApp);
        w->m_previous = QApplication::activeModalWidget();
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

    QPointer<QWidget> m_previous;
    std::function<bool(QWidget *)> m_action;
    QTimer m_timer;
    bool m_fired = false;
};

} // namespace testing
