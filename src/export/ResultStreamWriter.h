#pragma once

#include "platform/data/RowSink.h"

#include <QString>

#include <functional>
#include <memory>

namespace tessaly {
class TGridExport;
class TWriteStream;
} // namespace tessaly

namespace tessaly::cli {

class TCliOutput;

// Writes the result of `query` while its rows are still being fetched, a
// block at a time, for the formats that go row by row ("csv", "text",
// "html", "rtf") and for "count", which only counts them. Nothing is held
// beyond the block at hand, and each block is written while the engine
// prepares the next. The
// output is made only when the first rows come, as the buffered way makes it
// only for a statement that gives rows.
class TCliRowWriter : public TRowSink {
public:
    static bool Streams(const QString& format);

    // `stopRequested` is asked before each block; true ends the fetch.
    TCliRowWriter(QString format, QString outputPath, std::function<bool()> stopRequested);
    // Without Finish, a file being replaced stays as it was; what reached
    // standard output stays there.
    ~TCliRowWriter() override;
    TCliRowWriter(const TCliRowWriter&) = delete;
    TCliRowWriter& operator=(const TCliRowWriter&) = delete;

    bool TakeRows(const TResultStorage& rows, bool last) override;

    // After the last rows: makes the output final. Throws "cannot write ...".
    // False, leaving a file being replaced as it was, when a stop was
    // requested before the output replaced it.
    bool Finish();

private:
    void Open();

    QString format_;
    QString path_;
    std::function<bool()> stopRequested_;
    qint64 count_ = 0;
    std::unique_ptr<TCliOutput> out_; // before the stream: the stream goes first
    std::unique_ptr<TWriteStream> stream_;
    std::unique_ptr<TGridExport> writer_;
};

} // namespace tessaly::cli
