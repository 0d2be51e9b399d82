#include "platform/display.h"

#include <QByteArray>
#include <QStringList>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connects a socket and closes it again; a server that listens there answers at once.
bool accepts(int fd, const sockaddr *address, socklen_t length)
{
    bool ok = ::connect(fd, address, length) == 0;
    if (!ok && errno == EINPROGRESS) {
        // Only network displays get here; a host that never answers is given a few seconds.
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        ok = ::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

bool acceptsLocal(const QByteArray &path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0; // the abstract namespace starts with a zero byte
    if (path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size()) + (abstract ? 0 : 1));
    return fd >= 0 && accepts(fd, reinterpret_cast<const sockaddr *>(&address), length);
}

bool acceptsTcp(const QByteArray &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo *a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        ok = fd >= 0 && accepts(fd, a->ai_addr, a->ai_addrlen);
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]: no host (or "unix") is the local socket of that number,
// a host is TCP port 6000 + number there.
bool xReachable(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    bool numeric = false;
    const int number = display.sliced(colon + 1).split('.').value(0).toInt(&numeric);
    if (!numeric || number < 0)
        return false;
    if (host.startsWith('/'))
        return true; // a socket path of the system's own making; Qt's X client knows it, we do not
    if (host.isEmpty() || host == "unix") {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return acceptsLocal(socket, true) || acceptsLocal(socket, false);
    }
    return acceptsTcp(host, 6000 + number);
}

bool waylandReachable(const QByteArray &display)
{
    if (display.startsWith('/'))
        return acceptsLocal(display, false);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && acceptsLocal(runtime + '/' + display, false);
}

} // namespace

QString missingDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {};
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return QStringLiteral("no display found: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                              "start the program in a graphical session");
    if ((!x.isEmpty() && xReachable(x)) || (!wayland.isEmpty() && waylandReachable(wayland)))
        return {};
    QStringList tried;
    if (!x.isEmpty())
        tried << QStringLiteral("the X display \"%1\" (DISPLAY)").arg(QString::fromLocal8Bit(x));
    if (!wayland.isEmpty())
        tried << QStringLiteral("the Wayland display \"%1\" (WAYLAND_DISPLAY)").arg(QString::fromLocal8Bit(wayland));
    return QStringLiteral("no display found: cannot connect to %1").arg(tried.join(QStringLiteral(" nor to ")));
}

#else

// Windows and macOS always have their one display.
QString missingDisplay()
{
    return {};
}

#endif
