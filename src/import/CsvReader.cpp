#include "import/CsvReader.h"

#include "import/ImportError.h"

#include <QIODevice>

#include <cstring>

namespace tessaly {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

} // namespace

TCsvReader::TCsvReader(QIODevice& device, const TCsvFormat& format)
    : device_(device), format_(format), decoder_(format.Encoding) {
    stops_.fill(false);
    stops_[static_cast<unsigned char>(format.Delimiter)] = true;
    stops_['\n'] = true;
    stops_['\r'] = true;
}

QByteArray TCsvReader::Sample(QIODevice& device, const QByteArray& encoding, qint64 maxBytes,
                              bool* wholeFile) {
    const QByteArray raw = device.read(maxBytes);
    const bool whole = device.atEnd();
    if (wholeFile)
        *wholeFile = whole;
    QByteArray out;
    TTextDecoder decoder(encoding);
    decoder.Decode(raw, out, whole);
    return out;
}

bool TCsvReader::Fill() {
    if (atEnd_)
        return false;
    if (pos_ > 0) {
        text_.remove(0, pos_);
        pos_ = 0;
    }
    while (true) {
        if (badBytes_)
            return false;
        raw_.resize(kChunkBytes);
        const qint64 got = device_.read(raw_.data(), kChunkBytes);
        if (got < 0)
            throw Exception(
                QStringLiteral("The file cannot be read: %1").arg(device_.errorString()));
        raw_.resize(got);
        bytesRead_ += got;
        const bool last = got == 0 || device_.atEnd();
        const qsizetype before = text_.size();
        if (!decoder_.Decode(raw_, text_, last))
            badBytes_ = true;
        if (last && !badBytes_)
            atEnd_ = true;
        if (text_.size() > before)
            return true;
        if (atEnd_)
            return false;
    }
}

void TCsvReader::FailHere(const QString& reason, int column) const {
    throw EImportError(line_, column, reason);
}

void TCsvReader::EndField(bool quoted) {
    ends_.push_back(static_cast<qsizetype>(record_.size()));
    quoted_.push_back(quoted);
}

bool TCsvReader::Next() {
    record_.resize(0);
    ends_.clear();
    quoted_.clear();
    const char delimiter = format_.Delimiter;
    const char quote = format_.Quote;

    enum class TState { FieldStart, Plain, Quoted, QuoteInQuoted };
    TState state = TState::FieldStart;
    bool fieldQuoted = false;
    qint64 quoteLine = 0;
    bool pendingCr = false; // a CR ended the last record: an LF right after belongs to it

    while (true) {
        if (pos_ >= text_.size() && !Fill()) {
            if (badBytes_)
                FailHere(QStringLiteral("the bytes are not valid %1 text")
                             .arg(QString::fromLatin1(format_.Encoding)),
                         static_cast<int>(ends_.size()) + 1);
            // End of file.
            if (state == TState::Quoted)
                throw EImportError(quoteLine, static_cast<int>(ends_.size()) + 1,
                                   QStringLiteral("a quoted field is not closed"));
            if (state == TState::FieldStart && ends_.empty())
                return false;
            EndField(fieldQuoted);
            ++records_;
            return true;
        }
        const char* const data = text_.constData();
        const qsizetype size = text_.size();
        char ch = data[pos_];
        if (pendingCr) {
            pendingCr = false;
            if (ch == '\n') {
                ++pos_;
                continue;
            }
        }
        switch (state) {
        case TState::FieldStart:
            if (ends_.empty() && record_.empty()) {
                // A record begins: skip empty lines before it.
                if (ch == '\r' || ch == '\n') {
                    ++pos_;
                    ++line_;
                    pendingCr = ch == '\r';
                    continue;
                }
                recordLine_ = line_;
            }
            fieldQuoted = false;
            if (ch == quote) {
                ++pos_;
                fieldQuoted = true;
                quoteLine = line_;
                quotedCr_ = false;
                state = TState::Quoted;
                continue;
            }
            state = TState::Plain;
            [[fallthrough]];
        case TState::Plain: {
            // The run up to the next delimiter or line break.
            qsizetype p = pos_;
            while (p < size && !stops_[static_cast<unsigned char>(data[p])])
                ++p;
            record_.append(data + pos_, static_cast<std::size_t>(p - pos_));
            pos_ = p;
            if (p == size)
                continue;
            ch = data[pos_++];
            EndField(fieldQuoted);
            if (ch == delimiter) {
                state = TState::FieldStart;
                continue;
            }
            ++line_;
            pendingCr = ch == '\r';
            ++records_;
            if (pendingCr && pos_ < size && data[pos_] == '\n')
                ++pos_;
            else if (pendingCr && pos_ >= size) {
                // The LF may come in the next chunk.
                if (Fill() && text_.constData()[pos_] == '\n')
                    ++pos_;
            }
            return true;
        }
        case TState::Quoted: {
            const void* q = std::memchr(data + pos_, quote, static_cast<std::size_t>(size - pos_));
            const qsizetype p = q ? static_cast<const char*>(q) - data : size;
            // Line breaks inside the field still count as the file's lines.
            for (qsizetype i = pos_; i < p; ++i) {
                if (data[i] == '\r' || (data[i] == '\n' && !quotedCr_))
                    ++line_;
                quotedCr_ = data[i] == '\r';
            }
            record_.append(data + pos_, static_cast<std::size_t>(p - pos_));
            pos_ = p;
            if (q) {
                quotedCr_ = false;
                ++pos_;
                state = TState::QuoteInQuoted;
            }
            continue;
        }
        case TState::QuoteInQuoted:
            if (ch == quote) {
                record_.push_back(quote);
                ++pos_;
                state = TState::Quoted;
                continue;
            }
            if (ch == delimiter || ch == '\r' || ch == '\n') {
                state = TState::Plain;
                // The Plain case ends the field at this very byte.
                EndField(true);
                ++pos_;
                if (ch == delimiter) {
                    state = TState::FieldStart;
                    continue;
                }
                ++line_;
                ++records_;
                if (ch == '\r') {
                    if (pos_ < size && data[pos_] == '\n')
                        ++pos_;
                    else if (pos_ >= size && Fill() && text_.constData()[pos_] == '\n')
                        ++pos_;
                }
                return true;
            }
            FailHere(QStringLiteral("text follows the closing quote of a field"),
                     static_cast<int>(ends_.size()) + 1);
        }
    }
}

} // namespace tessaly
