#include "buildthread.h"

namespace rtf {

void BuildThread::run(const std::function<void()> &read)
{
    std::exception_ptr readError;
    std::thread reader([&] {
        try {
            read();
        } catch (...) {
            readError = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_readOver = true;
        m_toBuilder.notify_one();
    });
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_toBuilder.wait(lock, [&] { return !m_tasks.empty() || m_readOver; });
        if (m_tasks.empty())
            break;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        std::exception_ptr error = m_failed;
        if (!error) {
            lock.unlock();
            try {
                if (task.called)
                    (*task.called)();
                else
                    task.posted();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
        }
        if (task.called) {
            *task.error = error;
            *task.done = true;
        } else {
            --m_waiting;
            if (!m_failed)
                m_failed = error;
        }
        m_toReader.notify_all();
    }
    lock.unlock();
    reader.join();
    if (readError)
        std::rethrow_exception(readError);
    if (m_failed)
        std::rethrow_exception(m_failed);
}

void BuildThread::post(std::function<void()> task)
{
    if (!onReader()) {
        task();
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_toReader.wait(lock, [&] { return m_waiting < 2 || m_failed; });
    if (m_failed)
        std::rethrow_exception(m_failed);
    m_tasks.push_back({std::move(task)});
    ++m_waiting;
    m_toBuilder.notify_one();
}

void BuildThread::call(const std::function<void()> &task)
{
    if (!onReader()) {
        task();
        return;
    }
    bool done = false;
    std::exception_ptr error;
    std::unique_lock<std::mutex> lock(m_lock);
    m_tasks.push_back({{}, &task, &done, &error});
    m_toBuilder.notify_one();
    m_toReader.wait(lock, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
}

void ThreadedSink::text(QStringView text, const CharStyle &style)
{
    gather([&] { m_target.text(text, style); });
}

void ThreadedSink::paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty)
{
    gather([&] { m_target.paragraph(para, style, ifNotEmpty); });
}

void ThreadedSink::noteMark(QStringView text, const CharStyle &style)
{
    gather([&] { m_target.noteMark(text, style); });
}

void ThreadedSink::keptAfter(QByteArrayView rtf)
{
    gather([&] { m_target.keptAfter(rtf); });
}

void ThreadedSink::keptSection(QByteArrayView rtf)
{
    gather([&] { m_target.keptSection(rtf); });
}

void ThreadedSink::sectionEnd()
{
    gather([&] { m_target.sectionEnd(); });
}

void ThreadedSink::keptDocument(const KeptDocument &kept)
{
    gather([&] { m_target.keptDocument(kept); });
}

void ThreadedSink::table(const TableData &table)
{
    m_thread.call([&] { m_target.table(table); });
}

void ThreadedSink::finish(const ParaStyle &para)
{
    m_thread.call([&] { m_target.finish(para); });
}

void ThreadedSink::picture(const Picture &picture, const CharStyle &style)
{
    m_thread.call([&] { m_target.picture(picture, style); });
}

Sink *ThreadedSink::beginTextBox(QByteArrayView head)
{
    Sink *box = nullptr;
    m_thread.call([&] { box = m_target.beginTextBox(head); });
    if (!box)
        return nullptr;
    m_box = std::make_unique<ThreadedSink>(m_thread, *box, false);
    return m_box.get();
}

void ThreadedSink::endTextBox(const ParaStyle &para, const CharStyle &style, QByteArrayView tail)
{
    m_thread.call([&] { m_target.endTextBox(para, style, tail); });
    m_box.reset();
}

} // namespace rtf
