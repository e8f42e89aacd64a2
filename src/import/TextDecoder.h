#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

#include <memory>

namespace tessaly {

// Turns a file's bytes, chunk by chunk, into UTF-8: UTF-8 is checked and
// passed through, UTF-16 and single-byte code pages are converted. A byte
// order mark that fits the encoding is dropped at the start. Characters
// split between chunks are carried over to the next one.
class TTextDecoder {
public:
    // Throws when the encoding is not known here.
    explicit TTextDecoder(const QByteArray& encoding);
    ~TTextDecoder();

    // Appends the UTF-8 form of `bytes` to `out`; `last` says that no bytes
    // follow. Answers false at the first byte that is not valid in the
    // encoding (or a character cut off by the end of the file): what came
    // before it is in `out`, nothing after.
    bool Decode(QByteArrayView bytes, QByteArray& out, bool last);

    // Whether `encoding` can be read; empty is not an encoding.
    static bool IsKnown(const QByteArray& encoding);
    // The length of the byte order mark that `start` begins with (UTF-8,
    // UTF-16 LE or BE), 0 for none; `encoding` tells which one it is.
    static int ByteOrderMark(QByteArrayView start, QByteArray* encoding = nullptr);
    // The length of the longest prefix of `bytes` that is whole, valid
    // UTF-8.
    static qsizetype ValidUtf8Prefix(QByteArrayView bytes);

private:
    enum class TKind { Utf8, Latin1, Windows1252, Other };
    TKind kind_ = TKind::Utf8;
    QByteArray name_;
    std::unique_ptr<QStringDecoder> decoder_;
    bool started_ = false;
    QByteArray carry_;
};

} // namespace tessaly
