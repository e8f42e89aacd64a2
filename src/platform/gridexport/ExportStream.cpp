#include "platform/gridexport/ExportStream.h"

#include "platform/vcl/LinkSafety.h"

#include "platform/vcl/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly {

QString CannotCreateFileMessage(const QString& fileName, int errorNumber) {
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(QFileInfo(fileName).absoluteFilePath(),
             QString::fromLocal8Bit(std::strerror(errorNumber)));
}

QString StreamWriteErrorMessage() {
    return QStringLiteral("Stream write error");
}

TWriteStream::TWriteStream(QIODevice& device, qsizetype bufferSize)
    : device_(device), bufferSize_(qMax<qsizetype>(bufferSize, 16)),
      buffer_(new char[static_cast<std::size_t>(bufferSize_)]) {}

TWriteStream::~TWriteStream() {
    if (!failed_ && used_ > 0)
        device_.write(buffer_.get(), used_);
}

// A device may take part of a write (a file that reaches its size limit, a
// pipe interrupted by a signal): the rest is offered again, so that a real
// failure shows as one, with the device's reason in its error string.
bool TWriteStream::WriteAll(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = device_.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

void TWriteStream::FlushBuffer() {
    if (used_ == 0)
        return;
    if (failed_)
        throw Exception(StreamWriteErrorMessage());
    const qsizetype size = used_;
    used_ = 0;
    if (!WriteAll(buffer_.get(), size)) {
        failed_ = true;
        throw Exception(StreamWriteErrorMessage());
    }
}

void TWriteStream::Flush() {
    FlushBuffer();
}

void TWriteStream::WriteBeyondBuffer(QByteArrayView bytes) {
    position_ += bytes.size();
    FlushBuffer();
    if (bytes.size() >= bufferSize_) {
        // A large piece goes straight through rather than through the buffer.
        if (!WriteAll(bytes.data(), bytes.size())) {
            failed_ = true;
            throw Exception(StreamWriteErrorMessage());
        }
        return;
    }
    std::memcpy(buffer_.get(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    used_ = bytes.size();
}

void TWriteStream::WriteU16(quint16 v) {
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    Write(QByteArrayView(b, 2));
}

void TWriteStream::WriteU32(quint32 v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                       char(v >> 24)};
    Write(QByteArrayView(b, 4));
}

void TWriteStream::WriteU64(quint64 v) {
    WriteU32(static_cast<quint32>(v & 0xFFFFFFFFu));
    WriteU32(static_cast<quint32>(v >> 32));
}

void TWriteStream::WriteDouble(double v) {
    quint64 bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    WriteU64(bits);
}

void TWriteStream::WriteZeros(qsizetype count) {
    static const char zeros[512] = {};
    while (count > 0) {
        const qsizetype n = qMin<qsizetype>(count, sizeof zeros);
        Write(QByteArrayView(zeros, n));
        count -= n;
    }
}

// --- TFileWriteStream ---

std::unique_ptr<QFile> TFileWriteStream::Open(const QString& fileName) {
    // open(2) itself, so that the error names the system's own reason.
    const QString unsafe = UnsafeLinkProblem(fileName);
    if (!unsafe.isEmpty())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(QFileInfo(fileName).absoluteFilePath(), unsafe));
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Exception(CannotCreateFileMessage(fileName, errno));
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Exception(CannotCreateFileMessage(fileName, EIO));
    }
    return file;
}

TFileWriteStream::TFileWriteStream(const QString& fileName)
    : detail::TFileHolder{Open(fileName)}, TWriteStream(*File) {}

TFileWriteStream::~TFileWriteStream() = default;

void TFileWriteStream::Close() {
    Flush();
    File->close();
}

} // namespace tessaly
