#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <memory>

class QFile;
class QIODevice;

namespace tessaly {

// The output stream every export writes through: bytes gather in a buffer
// and reach the device in large writes. A device that takes fewer bytes than
// it is given ends the export with "Stream write error"; what reached the
// device before stays there.
class TWriteStream {
public:
    static constexpr qsizetype kDefaultBufferSize = 256 * 1024;

    explicit TWriteStream(QIODevice& device, qsizetype bufferSize = kDefaultBufferSize);
    // Hands over what is still buffered, quietly: a failing export leaves as
    // much of its file as the device takes. Call Flush() to see errors.
    virtual ~TWriteStream();
    TWriteStream(const TWriteStream&) = delete;
    TWriteStream& operator=(const TWriteStream&) = delete;

    // Inline for the small pieces the text formats write cell by cell.
    void Write(QByteArrayView bytes) {
        if (bytes.size() <= bufferSize_ - used_) {
            if (!bytes.isEmpty())
                std::memcpy(buffer_.get() + used_, bytes.data(),
                            static_cast<std::size_t>(bytes.size()));
            used_ += bytes.size();
            position_ += bytes.size();
            return;
        }
        WriteBeyondBuffer(bytes);
    }
    void Write(char c) {
        if (used_ >= bufferSize_)
            FlushBuffer();
        buffer_[used_++] = c;
        ++position_;
    }

    // Little-endian integers and doubles, for the binary formats.
    void WriteU8(quint8 v) { Write(static_cast<char>(v)); }
    void WriteU16(quint16 v);
    void WriteU32(quint32 v);
    void WriteU64(quint64 v);
    void WriteI64(qint64 v) { WriteU64(static_cast<quint64>(v)); }
    void WriteDouble(double v);
    void WriteZeros(qsizetype count);

    // Bytes written so far, buffered ones included.
    qint64 Position() const { return position_; }

    // Hands every buffered byte to the device; throws "Stream write error".
    void Flush();

    QIODevice& Device() const { return device_; }

private:
    void FlushBuffer();
    void WriteBeyondBuffer(QByteArrayView bytes);
    bool WriteAll(const char* data, qint64 size);

    QIODevice& device_;
    qsizetype bufferSize_;
    std::unique_ptr<char[]> buffer_;
    qsizetype used_ = 0;
    qint64 position_ = 0;
    bool failed_ = false;
};

namespace detail {
// Holds the file ahead of the stream base, so the file is open before the
// stream is built and still open while the stream hands over its last bytes.
struct TFileHolder {
    std::unique_ptr<QFile> File;
};
} // namespace detail

// A stream into a file that it creates, or empties when it exists. Failing
// to do so throws "Cannot create file \"<full path>\". <system's reason>".
class TFileWriteStream : private detail::TFileHolder, public TWriteStream {
public:
    explicit TFileWriteStream(const QString& fileName);
    ~TFileWriteStream() override;

    // Flushes and closes the file; throws "Stream write error".
    void Close();

private:
    static std::unique_ptr<QFile> Open(const QString& fileName);
};

// The error texts of the file layer.
QString CannotCreateFileMessage(const QString& fileName, int errorNumber);
QString StreamWriteErrorMessage();

} // namespace tessaly
