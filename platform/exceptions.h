#pragma once

// Failures are exceptions carrying the message the error box shows. The application's default
// handler catches them (see TApplication); nothing else does.

#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// A file could not be opened for reading.
class EFOpenError : public Exception { using Exception::Exception; };
/// A file could not be created or truncated for writing.
class EFCreateError : public Exception { using Exception::Exception; };
/// The data could be read neither as RTF nor as plain text.
class EReadError : public Exception { using Exception::Exception; };
/// Writing the content failed.
class EWriteError : public Exception { using Exception::Exception; };
/// An operation that the object's state does not allow, such as showing a visible window modally.
class EInvalidOperation : public Exception { using Exception::Exception; };
