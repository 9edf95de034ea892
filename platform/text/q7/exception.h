#pragma once
// Failures inside the program are exceptions carrying a Polish message, as in the old system.
#include <QString>
#include <QByteArray>
#include <exception>

namespace q7 {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that is not a number, date or other value in the expected form.
class EConvertError : public Exception { using Exception::Exception; };
// A value outside the range an operation accepts.
class ERangeError : public Exception { using Exception::Exception; };
// Arithmetic that overflowed or was invalid (division by zero and the like).
class EMathError : public Exception { using Exception::Exception; };

}
