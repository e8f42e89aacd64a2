#pragma once

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace tessaly::cli {

// Where `query` writes its result: standard output, or the file --output
// names. A regular file (or a new one) is replaced only when everything was
// written, so a failure leaves the old file whole. Anything else that exists
// under the name (a FIFO, a device such as /dev/null, a terminal) is written
// to directly, as a shell redirection would. Every lost byte is an error.
class TCliOutput {
public:
    // An empty path is standard output. Throws "cannot create ...".
    explicit TCliOutput(const QString& path);
    ~TCliOutput();
    TCliOutput(const TCliOutput&) = delete;
    TCliOutput& operator=(const TCliOutput&) = delete;

    QIODevice& Device();

    // Makes the output final: commits the replacement of a regular file.
    // Throws "cannot write ...". `stopRequested`, when given, is asked at the
    // last moment, after everything is on disk and with SIGINT and SIGTERM
    // held back until the old file has been replaced: true leaves the old
    // file as it was and answers false. A signal held back meanwhile comes
    // after the replacement, which then stands.
    bool Finish(const std::function<bool()>& stopRequested = {});

    // The message for an error that ended the writing: the device's own
    // reason when it has one ("cannot write to standard output: No space
    // left on device"), otherwise the error's message as it is.
    QString WriteFailure(const QString& message) const;

private:
    QString Target() const;

    QString path_;
    std::unique_ptr<QIODevice> device_;
    bool replace_ = false;
};

// Hands over what the C library still holds for standard output and closes
// it, as the last thing the program does: an error found only here (a full
// disk that the file system reports late) is still an error. Answers the
// message, or an empty text.
QString CloseStandardOutput();

} // namespace tessaly::cli
