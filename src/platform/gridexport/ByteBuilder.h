#pragma once

#include <QByteArrayView>

#include <cstring>
#include <string>

namespace tessaly {

// The bytes of one output line while it is composed: appends are plain
// inline copies, without the sharing and detach checks a QByteArray makes
// on every call, and clearing keeps the memory for the next line.
class TByteBuilder {
public:
    TByteBuilder& append(const char* data, qsizetype size) {
        bytes_.append(data, static_cast<std::size_t>(size));
        return *this;
    }
    TByteBuilder& append(const char* text) { return append(text, qsizetype(std::strlen(text))); }
    TByteBuilder& append(QByteArrayView bytes) { return append(bytes.data(), bytes.size()); }
    TByteBuilder& append(char c) {
        bytes_.push_back(c);
        return *this;
    }
    TByteBuilder& append(qsizetype count, char c) {
        bytes_.append(static_cast<std::size_t>(count), c);
        return *this;
    }

    void Clear() { bytes_.clear(); }
    QByteArrayView View() const { return {bytes_.data(), qsizetype(bytes_.size())}; }

private:
    std::string bytes_;
};

} // namespace tessaly
