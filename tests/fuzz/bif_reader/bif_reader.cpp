// BIF files are read back by whoever received them. The reader either gives
// a result or says what is wrong with the file; a file that claims more than
// it holds must not make it reach past its end or allocate on the claim,
// and every cell it gives must show as text, whatever its stored bits.
#include "FuzzSupport.h"

#include "platform/gridexport/ExportBIF.h"
#include "platform/vcl/Exception.h"

#include <QBuffer>

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = fuzz::Bytes(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    try {
        const TResultStorage storage = TBIFReader::Read(device);
        for (qint64 row = 0; row < storage.RowCount(); ++row)
            for (int column = 0; column < storage.ColumnCount(); ++column)
                (void)storage.Text(row, column);
    } catch (const Exception&) {
    }
    return 0;
}
