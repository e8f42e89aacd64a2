#include "CliRowWriter.h"

#include "CliOutput.h"

#include "export/ResultFormats.h"
#include "platform/data/ResultStorage.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

namespace tessaly::cli {

namespace {

bool IsCount(const QString& format) {
    return format == QLatin1String("count");
}

} // namespace

bool TCliRowWriter::Streams(const QString& format) {
    if (IsCount(format))
        return true;
    // Asked of an empty result: whether a format streams does not depend on the rows.
    const TResultStorage none;
    return CreateRowByRowFormat(format, none) != nullptr;
}

TCliRowWriter::TCliRowWriter(QString format, QString outputPath,
                             std::function<bool()> stopRequested)
    : format_(std::move(format)), path_(std::move(outputPath)),
      stopRequested_(std::move(stopRequested)) {}

TCliRowWriter::~TCliRowWriter() = default;

void TCliRowWriter::Open() {
    out_ = std::make_unique<TCliOutput>(path_);
    stream_ = std::make_unique<TWriteStream>(out_->Device());
}

bool TCliRowWriter::TakeRows(const TResultStorage& rows, bool last) {
    if (stopRequested_())
        throw Exception(QStringLiteral("cancelled"));
    if (IsCount(format_)) {
        count_ += rows.RowCount();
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
    } catch (const Exception& e) {
        throw Exception(out_->WriteFailure(e.Message()));
    }
    return true;
}

bool TCliRowWriter::Finish() {
    if (IsCount(format_)) {
        Open();
        try {
            stream_->Write(QByteArray::number(count_) + '\n');
            stream_->Flush();
        } catch (const Exception& e) {
            throw Exception(out_->WriteFailure(e.Message()));
        }
    }
    return !out_ || out_->Finish(stopRequested_);
}

} // namespace tessaly::cli
