#pragma once

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace tessaly {

// Where an export of a result goes: standard output, or a file. A regular
// file (or a new one) is replaced only when everything was written, so a
// failure or a cancel leaves the old file whole and makes no new one. Anything else that exists
// under the name (a FIFO, a device such as /dev/null, a terminal) is written
// to directly, as a shell redirection would. Every lost byte is an error.
class TResultOutput {
public:
    // An empty path is standard output. Throws "cannot create ...".
    explicit TResultOutput(const QString& path);
    ~TResultOutput();
    TResultOutput(const TResultOutput&) = delete;
    TResultOutput& operator=(const TResultOutput&) = delete;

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

} // namespace tessaly
