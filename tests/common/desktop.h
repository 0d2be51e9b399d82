#pragma once

// A private X desktop for tests that start the built program as a user would: Xvfb with a
// window manager, and the X tools that find, drive and measure its windows. Every wait is
// bounded and every tool's result is checked, so a missing window fails with a message.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace testing {

/// What running a tool to its end gave.
struct ToolRun
{
    bool ok = false;    ///< it ended by itself within its time, with exit code 0
    int exitCode = -1;  ///< -1 unless it ended by itself
    QString output;     ///< its standard output
    QString problem;    ///< why it is not ok, for a failure message
};

class Desktop
{
public:
    Desktop() = default;
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;
    ~Desktop();

    /// The first of the tools this needs that is not installed; empty when all are.
    static QString missingTool();

    /// Starts the X server and the window manager, trying again a few times (parallel runs may
    /// race for a display); returns why it could not, empty on success.
    QString start();

    /// The environment a program started on this desktop needs.
    QProcessEnvironment environment() const { return m_env; }

    /// Runs an X tool on this desktop in a UTF-8 locale, whatever the caller's, for at most
    /// timeoutMs; a tool still running then is killed and the run is not ok. An "-id" followed
    /// by an empty window id is refused without running anything (xwininfo would wait for a
    /// click).
    ToolRun run(const QString &tool, const QStringList &args, int timeoutMs = 20000) const;

    /// The id of a visible window whose whole name is name, waiting at most timeoutMs for it;
    /// empty when none came.
    QString waitForWindow(const QString &name, int timeoutMs = 20000) const;

    /// Whether a visible window whose whole name is name exists now.
    bool hasWindow(const QString &name) const;

    /// The outer frame of a top-level window, decoration included; null while the window is
    /// not known or the window manager has not yet told its frame's size.
    QRect frameOf(const QString &window) const;

    /// Makes window the active one and waits until it has the keyboard focus, with openbox done
    /// with everything before; returns why not, empty once keys typed go to it.
    QString activate(const QString &window) const;

    /// Whether window still exists and is mapped.
    bool isMapped(const QString &window) const;

    /// What a failure message needs to know of the desktop: whether the window manager still
    /// runs, and every window with its name, place and map state.
    QString describe();

private:
    QString startOnce();
    /// Waits until openbox has answered a request, so that it has handled all that came before.
    QString answered(int timeoutMs) const;
    void stop();

    QProcess m_server, m_wm;
    QProcessEnvironment m_env;
};

} // namespace testing
