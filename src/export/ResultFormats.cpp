#include "export/ResultFormats.h"

#include "export/MVDataPacket.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/gridexport/ExportStream.h"

namespace tessaly {

namespace {

struct TFormatName {
    const char* Name;
    TGridExportFormat Format;
};

constexpr TFormatName kGridFormats[] = {
    {"text", TGridExportFormat::Text}, {"csv", TGridExportFormat::CSV},
    {"html", TGridExportFormat::HTML}, {"rtf", TGridExportFormat::RTF},
    {"xls", TGridExportFormat::XLS},   {"bif", TGridExportFormat::BIF},
};

} // namespace

QStringList ResultFormatNames() {
    QStringList names;
    for (const TFormatName& f : kGridFormats)
        names.append(QLatin1String(f.Name));
    names.append(QStringLiteral("xml"));
    return names;
}

bool WriteResultFormat(const QString& format, TDataSet& dataSet, QIODevice& device) {
    if (format == QLatin1String("xml")) {
        TMVDataPacket packet;
        packet.DataSet = &dataSet;
        packet.WriteDeclaration = true;
        TWriteStream stream(device);
        packet.SaveToStream(stream);
        stream.Flush();
        return true;
    }
    for (const TFormatName& f : kGridFormats) {
        if (format == QLatin1String(f.Name)) {
            WriteGridExport(f.Format, dataSet, AllExportColumns(dataSet), device);
            return true;
        }
    }
    return false;
}

std::unique_ptr<TGridExport> CreateRowByRowFormat(const QString& format,
                                                  const TResultStorage& storage) {
    for (const TFormatName& f : kGridFormats) {
        if (format == QLatin1String(f.Name)) {
            std::unique_ptr<TGridExport> writer =
                CreateGridExport(f.Format, storage, AllExportColumns(storage));
            if (writer->WritesRowByRow())
                return writer;
        }
    }
    return nullptr;
}

} // namespace tessaly
