#pragma once

#include "platform/data/RowSink.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tessaly {

class TGridExport;
class TResultOutput;
class TWriteStream;

// Writes a result while its rows are still being fetched, a block at a time,
// for the formats that go row by row ("csv", "text", "html", "rtf") and for
// "count", which only counts them. Nothing is held beyond the block at hand,
// and each block is written while the engine prepares the next. The output
// (TResultOutput: standard output for an empty path) is made only when the
// first rows come, as writing the held rows makes it only for a statement
// that gives rows. tessaly-cli and the console's export of every row of a
// statement write through it, so both give the same bytes.
class TResultStreamWriter : public TRowSink {
public:
    static bool Streams(const QString& format);

    // `stopRequested` is asked before each block; true ends the fetch.
    TResultStreamWriter(QString format, QString outputPath, std::function<bool()> stopRequested);
    // Without Finish, a file being replaced stays as it was; what reached
    // standard output stays there.
    ~TResultStreamWriter() override;
    TResultStreamWriter(const TResultStreamWriter&) = delete;
    TResultStreamWriter& operator=(const TResultStreamWriter&) = delete;

    bool TakeRows(const TResultStorage& rows, bool last) override;

    // After the last rows: makes the output final. Throws "cannot write ...".
    // False, leaving a file being replaced as it was, when a stop was
    // requested before the output replaced it.
    bool Finish();

    // Rows and bytes written so far; read from any thread while the rows
    // are written on the connection's worker.
    qint64 RowsWritten() const { return rowsWritten_.load(std::memory_order_relaxed); }
    qint64 BytesWritten() const { return bytesWritten_.load(std::memory_order_relaxed); }

private:
    void Open();

    QString format_;
    QString path_;
    std::function<bool()> stopRequested_;
    qint64 count_ = 0;
    std::atomic<qint64> rowsWritten_{0};
    std::atomic<qint64> bytesWritten_{0};
    std::unique_ptr<TResultOutput> out_; // before the stream: the stream goes first
    std::unique_ptr<TWriteStream> stream_;
    std::unique_ptr<TGridExport> writer_;
};

} // namespace tessaly
