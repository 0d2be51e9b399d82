#include "common/modal.h"

namespace testing {

ModalWatch::ModalWatch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatch::poll);
    m_timer.start();
}

void ModalWatch::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (m_fired || !modal || modal == m_previous)
        return;
    if (m_action(modal)) {
        m_fired = true;
        m_timer.stop();
        deleteLater();
    }
}

} // namespace testing
