#pragma once

#include "sink.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace rtf {

/// A read on a thread of its own while the thread that started it builds the document: the
/// document is only ever touched by the building thread, and the reading thread hands it what
/// to do, in order.
class BuildThread
{
public:
    /// Runs read on a new thread and, on this one, what it hands over, until read has returned
    /// and all of it has run. Rethrows what read threw, else what a task threw.
    void run(const std::function<void()> &read);

    /// From the reading thread: task runs on the building thread after everything handed over
    /// before it; returns at once unless two tasks wait already. On the building thread itself:
    /// runs task. Once a task has thrown, throws that again and runs nothing more.
    void post(std::function<void()> task);
    /// As post(), but waits until task has run and rethrows what it threw.
    void call(const std::function<void()> &task);

private:
    bool onReader() const { return std::this_thread::get_id() != m_builder; }
    struct Task
    {
        std::function<void()> posted;
        const std::function<void()> *called = nullptr;
        bool *done = nullptr;
        std::exception_ptr *error = nullptr;
    };
    std::thread::id m_builder = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_toBuilder, m_toReader;
    std::deque<Task> m_tasks;
    int m_waiting = 0; ///< posted tasks not yet run
    bool m_readOver = false;
    std::exception_ptr m_failed; ///< what a posted task threw
};

/// The sink a read on its own thread reports to: what only gathers edits (text, paragraph ends,
/// kept RTF) goes to target on the reading thread, everything else (tables, pictures, text
/// boxes, the end) is done on the building thread, the reading thread waiting meanwhile. A text
/// box's sink is done on the building thread in all it does.
class ThreadedSink final : public Sink
{
public:
    /// gathers: target's text(), paragraph(), noteMark(), keptAfter(), keptSection(),
    /// sectionEnd() and keptDocument() only gather and may run on the reading thread.
    ThreadedSink(BuildThread &thread, Sink &target, bool gathers) : m_thread(thread), m_target(target), m_gathers(gathers) {}

    void text(QStringView text, const CharStyle &style) override;
    void paragraph(const ParaStyle &para, const CharStyle &style, bool ifNotEmpty = false) override;
    void table(const TableData &table) override;
    void finish(const ParaStyle &para) override;
    void picture(const Picture &picture, const CharStyle &style) override;
    void noteMark(QStringView text, const CharStyle &style) override;
    void keptAfter(QByteArrayView rtf) override;
    void keptSection(QByteArrayView rtf) override;
    void sectionEnd() override;
    void keptDocument(const KeptDocument &kept) override;
    Sink *beginTextBox(QByteArrayView head) override;
    void endTextBox(const ParaStyle &para, const CharStyle &style, QByteArrayView tail) override;

private:
    template <typename F>
    void gather(const F &f)
    {
        if (m_gathers)
            f();
        else
            m_thread.call(f);
    }
    BuildThread &m_thread;
    Sink &m_target;
    const bool m_gathers;
    std::unique_ptr<ThreadedSink> m_box; ///< the sink of the text box open in this one
};

} // namespace rtf
