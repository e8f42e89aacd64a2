#pragma once

#include <QString>

#include <exception>

namespace tessaly {

// Every failure the program reports is an Exception carrying the text the
// user sees. Handlers do not catch it themselves; the guard of the event
// handler shows it in the default error box (see ErrorBox.h).
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override;

private:
    QString message_;
    QByteArray utf8_;
};

// The silent abort: ends a handler like any failure, but nobody is told.
class EAbort : public Exception {
public:
    EAbort();
};

} // namespace tessaly
