// Stored connection strings are protected texts, and a hand-edited store or
// a copied key file can hold anything. The first byte of an input chooses
// what the rest is:
//   0  a stored text (with the protected prefix put before it on odd bytes)
//   1  the key file, then a text protected under the right key is opened
//   2  a plain text, which must come back unchanged through protect/unprotect
// Refusals must be exceptions that never quote the secret.
#include "FuzzSupport.h"

#include "platform/protect/Protect.h"
#include "platform/vcl/Exception.h"

#include <QFile>

using namespace tessaly;

namespace {

const QString kSecret = QStringLiteral("Password=TopSecret99");
QString protectedSecret;
QByteArray goodKey;

void ExpectNoSecretIn(const Exception& error) {
    if (error.Message().contains(QStringLiteral("TopSecret")))
        fuzz::Fail("an error quotes the secret", error.Message());
}

void RestoreKey() {
    QFile key(KeyFileName());
    if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        key.write(goodKey) != goodKey.size())
        fuzz::Fail("cannot restore the key file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    protectedSecret = ProtectText(kSecret); // makes the key file
    QFile key(KeyFileName());
    if (!key.open(QIODevice::ReadOnly))
        fuzz::Fail("no key file after protecting", KeyFileName());
    goodKey = key.readAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        QString text = QString::fromUtf8(rest);
        if (data[0] & 1)
            text.prepend(QStringLiteral("tessaly-protected:v1:"));
        try {
            (void)UnprotectText(text);
        } catch (const Exception&) {
        }
        break;
    }
    case 1: {
        fuzz::WriteScratchFile(QStringLiteral("Tessaly/settings.key"),
                               reinterpret_cast<const std::uint8_t*>(rest.constData()),
                               static_cast<std::size_t>(rest.size()));
        try {
            const QString plain = UnprotectText(protectedSecret);
            if (plain != kSecret)
                fuzz::Fail("a protected text opened to something else", plain);
        } catch (const Exception& error) {
            ExpectNoSecretIn(error);
        }
        RestoreKey();
        break;
    }
    case 2: {
        const QString plain = QString::fromUtf8(rest);
        if (UnprotectText(ProtectText(plain)) != plain)
            fuzz::Fail("protecting and unprotecting changed the text", plain);
        break;
    }
    }
    return 0;
}
