#include "platform/documentfile.h"

#include "platform/exceptions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <thread>
#include <tuple>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Beyond this a file is refused rather than read: the editing area could not hold it anyway, and a
// device such as /dev/zero would otherwise be read until memory runs out.
constexpr qint64 MaxDocumentBytes = qint64(256) << 20;

QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void throwOpenError(const QString &path, int code)
{
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, systemError(code)));
}

[[noreturn]] void throwCreateError(const QString &path, int code)
{
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemError(code)));
}

[[noreturn]] void throwReadError()
{
    throw EReadError(QStringLiteral("Failed to Load Stream"));
}

[[noreturn]] void throwWriteError()
{
    throw EWriteError(QStringLiteral("Failed to Save Stream"));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    /// Closes now and reports the error close() gives, which for a written file can be the
    /// write-back failing.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// What is not a regular file may never end: a pipe whose writer keeps it open without writing, a
// terminal. Such a file is read for as long as data keeps coming, within these bounds.
constexpr int SilenceMs = 3000;
constexpr int StreamMs = 20000;

// What takes the time reading a big file that the system holds in memory is the kernel filling
// fresh pages with it: two threads fill the two halves of buf side by side. Returns how many
// bytes from the start were read whole (fewer when the file is shorter now than size), or -1
// with errno set.
qint64 readHalves(int fd, char *buf, qint64 size)
{
    const auto fill = [fd, buf](qint64 from, qint64 to) -> qint64 {
        qint64 at = from;
        while (at < to) {
            const ssize_t n = ::pread(fd, buf + at, size_t(qMin<qint64>(to - at, qint64(1) << 24)), at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return -errno;
            }
            if (n == 0)
                break;
            at += n;
        }
        return at - from;
    };
    const qint64 half = size / 2;
    qint64 second = 0;
    std::thread other([&] { second = fill(half, size); });
    const qint64 first = fill(0, half);
    other.join();
    for (const qint64 part : {first, second}) {
        if (part < 0) {
            errno = int(-part);
            return -1;
        }
    }
    return first < half ? first : half + second;
}

/// The rest of fd's data: 0, or the errno code of why it could not all be read: EFBIG when there
/// is more of it than MaxDocumentBytes, ETIMEDOUT when a stream (fd non-blocking) stays silent or
/// goes on past the bounds above, the read's own error otherwise.
int readAll(int fd, bool stream, qint64 sizeHint, QByteArray &data)
{
    data.reserve(qBound<qint64>(0, sizeHint, MaxDocumentBytes) + 1);
    constexpr qint64 chunk = 1 << 20;
    qint64 used = 0;
    if (!stream && sizeHint >= (qint64(8) << 20) && sizeHint <= MaxDocumentBytes) {
        data.resize(sizeHint);
        used = readHalves(fd, data.data(), sizeHint);
        // The rest, if the file has grown, as any file's; pread() left the offset where it was.
        if (used < 0 || ::lseek(fd, used, SEEK_SET) < 0)
            return errno;
    }
    QDeadlineTimer deadline(StreamMs);
    for (;;) {
        if (used > MaxDocumentBytes)
            return EFBIG;
        // A regular file fills the room made for it, the byte over its size finding its end:
        // growing past that room would copy everything read so far.
        const qint64 room = data.capacity() - used;
        const qint64 want = !stream && room > 0 ? qMin(chunk, room) : chunk;
        data.resize(used + want);
        const ssize_t n = ::read(fd, data.data() + used, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (!stream || (errno != EAGAIN && errno != EWOULDBLOCK))
                return errno;
            if (deadline.hasExpired())
                return ETIMEDOUT;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(qMin<qint64>(SilenceMs, deadline.remainingTime())));
            if (ready == 0)
                return ETIMEDOUT;
            if (ready < 0 && errno != EINTR)
                return errno;
            continue;
        }
        if (n == 0)
            break;
        used += n;
    }
    data.resize(used);
    return 0;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Saving through a symbolic link must write the file it points to; replacing the path itself
// would turn the link into a plain file.
QString resolveLinks(const QString &abs)
{
    QString path = abs;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = QDir::cleanPath(info.symLinkTarget());
    }
    throwCreateError(abs, ELOOP);
}

QString temporaryName(const QString &target)
{
    const QString dir = QFileInfo(target).absolutePath();
    const quint32 tag = QRandomGenerator::global()->generate();
    return dir + QStringLiteral("/.listron-%1.tmp").arg(tag, 8, 16, QLatin1Char('0'));
}

void syncDirectory(const QString &target)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Non-blocking for the open itself, so that a pipe without a reader fails instead of hanging;
// writes, and reads of regular files, then block as usual.
void clearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Devices and pipes have no contents to protect and can't be replaced by a rename.
void writeInPlace(const QString &shownPath, const QByteArray &target, const QByteArray &data)
{
    Descriptor fd(::open(target.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        throwCreateError(shownPath, errno);
    clearNonBlocking(fd.get());
    if (!writeAll(fd.get(), data) || fd.close() != 0)
        throwWriteError();
}

} // namespace

void loadDocumentFile(const QString &path, QTextDocument &doc, const rtf::FirstPart *first)
{
    const QString abs = absolutePath(path);
    // Non-blocking, so that a pipe without a writer reads as empty instead of hanging on open.
    Descriptor fd(::open(QFile::encodeName(abs).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        throwOpenError(abs, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throwOpenError(abs, errno);
    if (S_ISDIR(st.st_mode))
        throwOpenError(abs, EISDIR);
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > MaxDocumentBytes)
        throwOpenError(abs, EFBIG);
    // A regular file is read as usual; anything else stays non-blocking, so that its reading
    // can be bounded.
    if (regular)
        clearNonBlocking(fd.get());

    QByteArray data;
    if (const int error = readAll(fd.get(), !regular, regular ? st.st_size : 0, data)) {
        if (error == EFBIG || error == ETIMEDOUT)
            throwOpenError(abs, error);
        throwReadError();
    }
    fd.close();

    if (!rtf::readDocument(data, doc, first).ok())
        throwReadError();
}

void saveDocumentFile(const QString &path, const QTextDocument &doc, const rtf::WriteOptions &options)
{
    const QString abs = absolutePath(path);
    const QString target = resolveLinks(abs);
    const QByteArray targetName = QFile::encodeName(target);

    struct stat st;
    const bool exists = ::stat(targetName.constData(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            throwCreateError(abs, EISDIR);
        // The folder may well be writable while the file is not: a read-only file must stay
        // refused, as it is when it would be truncated.
        const int probe = ::open(targetName.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (probe < 0)
            throwCreateError(abs, errno);
        ::close(probe);
    }

    const QByteArray data = rtf::writeRtf(doc, options);
    if (exists && !S_ISREG(st.st_mode)) {
        writeInPlace(abs, targetName, data);
        return;
    }

    QByteArray tempName;
    int tempFd = -1;
    for (int attempt = 0; attempt < 100 && tempFd < 0; ++attempt) {
        tempName = QFile::encodeName(temporaryName(target));
        tempFd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        exists ? (st.st_mode & 07777) : 0666);
        if (tempFd < 0 && errno != EEXIST)
            break;
    }
    if (tempFd < 0)
        throwCreateError(abs, errno);
    Descriptor fd(tempFd);
    auto fail = [&](bool create, int code) {
        fd.close();
        ::unlink(tempName.constData());
        if (create)
            throwCreateError(abs, code);
        throwWriteError();
    };

    if (!writeAll(fd.get(), data))
        fail(false, 0);
    if (exists) {
        // The replacement takes over the old file's owner where that is allowed, and its mode:
        // after the data, since writing clears the set-id bits for anyone but root, and after the
        // owner, since a change of owner clears them too.
        std::ignore = ::fchown(fd.get(), st.st_uid, st.st_gid);
        ::fchmod(fd.get(), st.st_mode & 07777);
    }
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        fail(false, 0);
    if (::rename(tempName.constData(), targetName.constData()) != 0)
        fail(true, errno);
    syncDirectory(target);
}
