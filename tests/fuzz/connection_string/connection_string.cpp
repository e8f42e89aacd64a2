// Connection strings come from the alias dialog, from settings scripts and
// from the command line. Whatever the text, parsing either succeeds or says
// why; what it accepts writes back to a text that parses to the same items;
// masking never fails.
#include "FuzzSupport.h"

#include "platform/data/ConnectionString.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::Bytes(data, size));

    TConnectionString parsed;
    QString error;
    const bool ok = TConnectionString::Parse(text, parsed, &error);
    (void)MaskPassword(text);
    if (!ok) {
        if (error.isEmpty())
            fuzz::Fail("a refused connection string has no error message", text);
        return 0;
    }

    const QString written = parsed.ToString();
    TConnectionString again;
    if (!TConnectionString::Parse(written, again, &error))
        fuzz::Fail("the written form does not parse", written + QStringLiteral("\n") + error);
    if (again.Items() != parsed.Items())
        fuzz::Fail("the written form parses to other items", text + QStringLiteral("\n") + written);

    for (const auto& [key, value] : parsed.Items()) {
        if (parsed.Value(key) != value)
            fuzz::Fail("a keyword does not find its own value", key);
        (void)parsed.BoolValue(key);
    }
    (void)MaskPassword(written);
    return 0;
}
