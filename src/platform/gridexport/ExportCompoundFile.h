#pragma once

#include <QString>

#include <functional>

namespace tessaly {

class TWriteStream;

// Writes a compound file (the container of Excel 97-2003 workbooks: version
// 3, 512-byte sectors) holding one stream, sequentially: the header, the
// stream's sectors, the allocation table (with its extension sectors when
// the stream outgrows 109 table sectors) and the directory. The stream is
// at least 4,096 bytes, so it never goes to the small-stream area.
class TCompoundFileWriter {
public:
    static constexpr quint32 kSectorSize = 512;
    static constexpr quint64 kMinStreamSize = 4096;

    // `writeContent` writes exactly `contentSize` bytes of the stream;
    // shorter content is padded with zeros up to kMinStreamSize.
    static void Write(TWriteStream& out, const QString& streamName, quint64 contentSize,
                      const std::function<void(TWriteStream&)>& writeContent);
};

} // namespace tessaly
