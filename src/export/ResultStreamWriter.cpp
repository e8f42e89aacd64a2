#include "export/ResultStreamWriter.h"

#include "export/ResultFormats.h"
#include "export/ResultOutput.h"
#include "platform/data/ResultStorage.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

namespace {

bool IsCount(const QString& format) {
    return format == QLatin1String("count");
}

} // namespace

bool TResultStreamWriter::Streams(const QString& format) {
    if (IsCount(format))
        return true;
    // Asked of an empty result: whether a format streams does not depend on the rows.
    const TResultStorage none;
    return CreateRowByRowFormat(format, none) != nullptr;
}

TResultStreamWriter::TResultStreamWriter(QString format, QString outputPath,
                                         std::function<bool()> stopRequested)
    : format_(std::move(format)), path_(std::move(outputPath)),
      stopRequested_(std::move(stopRequested)) {}

TResultStreamWriter::~TResultStreamWriter() = default;

void TResultStreamWriter::Open() {
    out_ = std::make_unique<TResultOutput>(path_);
    stream_ = std::make_unique<TWriteStream>(out_->Device());
}

bool TResultStreamWriter::TakeRows(const TResultStorage& rows, bool last) {
    if (stopRequested_())
        throw Exception(QStringLiteral("cancelled"));
    if (IsCount(format_)) {
        count_ += rows.RowCount();
        rowsWritten_.store(count_, std::memory_order_relaxed);
        return true;
    }
    const bool first = !writer_;
    if (first) {
        writer_ = CreateRowByRowFormat(format_, rows);
        writer_->CheckFits();
        Open();
    }
    try {
        if (first)
            writer_->Begin(*stream_);
        // A column the engine turns into text at a later row must not change
        // what is already written: rows whose text would change wait, with
        // all after them, until no row can come any more.
        if (!last && !writer_->KeepsTextWhenRetyped(0, rows.RowCount()))
            return false;
        writer_->WriteRows(*stream_, 0, rows.RowCount());
        if (last) {
            writer_->End(*stream_);
            stream_->Flush();
        }
        rowsWritten_.fetch_add(rows.RowCount(), std::memory_order_relaxed);
        bytesWritten_.store(stream_->Position(), std::memory_order_relaxed);
    } catch (const Exception& e) {
        throw Exception(out_->WriteFailure(e.Message()));
    }
    return true;
}

bool TResultStreamWriter::Finish() {
    if (IsCount(format_)) {
        Open();
        try {
            stream_->Write(QByteArray::number(count_) + '\n');
            stream_->Flush();
            bytesWritten_.store(stream_->Position(), std::memory_order_relaxed);
        } catch (const Exception& e) {
            throw Exception(out_->WriteFailure(e.Message()));
        }
    }
    return !out_ || out_->Finish(stopRequested_);
}

} // namespace tessaly
