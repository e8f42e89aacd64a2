#include "platform/protect/Protect.h"

#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

const QLatin1String Prefix("tessaly-protected:v1:");

constexpr std::size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t MacSize = crypto_secretbox_MACBYTES;

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void cannotUnprotect(const QString& why) {
    throw Exception(QStringLiteral("Cannot unprotect the stored text: %1").arg(why));
}

[[noreturn]] void cannotProtect(const QString& why) {
    throw Exception(QStringLiteral("Cannot protect the text: %1").arg(why));
}

void ensureSodium() {
    static const int initialised = sodium_init();
    if (initialised < 0)
        throw Exception(QStringLiteral("The cryptography library could not be initialised"));
}

// The key, wiped from memory when it goes.
struct SecretKey {
    unsigned char bytes[KeySize];
    SecretKey() = default;
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
};

// A byte buffer that held plain text, wiped when it goes.
struct WipedBytes {
    QByteArray data;
    ~WipedBytes() {
        if (!data.isEmpty())
            sodium_memzero(data.data(), std::size_t(data.size()));
    }
};

enum class KeyRead { Ok, Missing };
enum class Purpose { Protect, Unprotect };

[[noreturn]] void keyFailure(Purpose purpose, const QString& why) {
    if (purpose == Purpose::Protect)
        cannotProtect(why);
    cannotUnprotect(why);
}

// Reads the key file; Missing when there is none, an Exception when it
// exists but cannot serve as the key.
KeyRead readKey(const QString& path, SecretKey& key, Purpose purpose) {
    const QByteArray native = QFile::encodeName(path);
    // The key file itself, never what a link points to; and only a regular
    // file can be a key of ours.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        if (errno == ELOOP)
            keyFailure(purpose, QStringLiteral("the key file '%1' is a symbolic link").arg(path));
        keyFailure(
            purpose,
            QStringLiteral("the key file '%1' cannot be read (%2)").arg(path, systemReason()));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        keyFailure(purpose, QStringLiteral("the key file '%1' is not a regular file").arg(path));
    }
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700); // a key others can read protects nothing
    std::size_t got = 0;
    int readError = 0;
    while (got < KeySize) {
        const ssize_t n = ::read(fd, key.bytes + got, KeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    unsigned char extra = 0;
    const bool longer = got == KeySize && ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (readError != 0)
        keyFailure(purpose, QStringLiteral("the key file '%1' cannot be read (%2)")
                                .arg(path, QString::fromLocal8Bit(std::strerror(readError))));
    if (got != KeySize || longer)
        keyFailure(purpose,
                   QStringLiteral("the key file '%1' is damaged (it must hold exactly %2 bytes)")
                       .arg(path)
                       .arg(KeySize));
    return KeyRead::Ok;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The key of this user, made when there is none yet. The new key is written
// completely under a temporary name and then linked into place, so a reader
// never sees half a key, and of two instances making one at once the second
// takes the first one's key.
std::atomic<bool> keyCreationAllowed{true};

void loadOrCreateKey(SecretKey& key, bool mayCreate) {
    const QString path = KeyFileName();
    if (readKey(path, key, Purpose::Protect) == KeyRead::Ok)
        return;
    if (!mayCreate)
        cannotProtect(QStringLiteral("the key file '%1' is missing").arg(path));

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        cannotProtect(QStringLiteral("the folder '%1' cannot be created").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    crypto_secretbox_keygen(key.bytes);
    const QString temporary =
        path +
        QStringLiteral(".new-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd =
        ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        cannotProtect(
            QStringLiteral("the key file '%1' cannot be created (%2)").arg(path, systemReason()));
    const bool written = writeAll(fd, key.bytes, KeySize) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(nativeTemporary.constData());
        errno = writeError;
        cannotProtect(
            QStringLiteral("the key file '%1' cannot be written (%2)").arg(path, systemReason()));
    }
    const int linked = ::link(nativeTemporary.constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    ::unlink(nativeTemporary.constData());
    if (linked != 0) {
        if (linkError == EEXIST && readKey(path, key, Purpose::Protect) == KeyRead::Ok)
            return;
        errno = linkError;
        cannotProtect(
            QStringLiteral("the key file '%1' cannot be created (%2)").arg(path, systemReason()));
    }
    syncFolder(folder);
}

} // namespace

void AllowKeyCreation(bool allowed) {
    keyCreationAllowed.store(allowed);
}

QString KeyFileName() {
    return SettingsFolder() + QStringLiteral("/settings.key");
}

bool IsProtectedText(const QString& text) {
    return text.startsWith(Prefix);
}

QString ProtectText(const QString& plain) {
    if (plain.isEmpty())
        return QString();
    ensureSodium();
    SecretKey key;
    loadOrCreateKey(key, keyCreationAllowed.load());

    WipedBytes message{plain.toUtf8()};
    const std::size_t messageSize = std::size_t(message.data.size());
    QByteArray sealed(qsizetype(NonceSize + MacSize + messageSize), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, NonceSize);
    crypto_secretbox_easy(nonce + NonceSize,
                          reinterpret_cast<const unsigned char*>(message.data.constData()),
                          messageSize, nonce, key.bytes);

    QByteArray encoded(qsizetype(sodium_base64_encoded_len(std::size_t(sealed.size()),
                                                           sodium_base64_VARIANT_ORIGINAL)),
                       '\0');
    sodium_bin2base64(encoded.data(), std::size_t(encoded.size()),
                      reinterpret_cast<const unsigned char*>(sealed.constData()),
                      std::size_t(sealed.size()), sodium_base64_VARIANT_ORIGINAL);
    return Prefix + QString::fromLatin1(encoded.constData()); // stops at the terminating NUL
}

QString UnprotectText(const QString& text) {
    if (!IsProtectedText(text))
        return text;
    ensureSodium();

    const QByteArray encoded = text.mid(Prefix.size()).toLatin1();
    QByteArray sealed(encoded.size(), '\0');
    std::size_t sealedSize = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()),
                          std::size_t(sealed.size()), encoded.constData(),
                          std::size_t(encoded.size()), nullptr, &sealedSize, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != encoded.constData() + encoded.size())
        cannotUnprotect(QStringLiteral("its encoding is damaged"));
    if (sealedSize < NonceSize + MacSize)
        cannotUnprotect(QStringLiteral("it is too short to be a protected text"));

    SecretKey key;
    const QString keyFile = KeyFileName();
    if (readKey(keyFile, key, Purpose::Unprotect) == KeyRead::Missing)
        cannotUnprotect(QStringLiteral("the key file '%1' is missing").arg(keyFile));

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    WipedBytes message{QByteArray(qsizetype(sealedSize - NonceSize - MacSize), '\0')};
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data.data()),
                                   nonce + NonceSize, sealedSize - NonceSize, nonce,
                                   key.bytes) != 0)
        cannotUnprotect(QStringLiteral("it was protected with another key than the one in '%1', "
                                       "or it has been changed")
                            .arg(keyFile));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString plain = decoder(message.data);
    if (decoder.hasError())
        cannotUnprotect(QStringLiteral("its content is not text"));
    return plain;
}

QString KeyFileProblem() {
    ensureSodium();
    SecretKey key;
    try {
        readKey(KeyFileName(), key, Purpose::Unprotect);
    } catch (const Exception& e) {
        return e.Message().mid(QStringLiteral("Cannot unprotect the stored text: ").size());
    }
    return QString();
}

QString RenewKeyFile() {
    const QString path = KeyFileName();
    const QByteArray native = QFile::encodeName(path);
    QString keptAs;
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
        // Kept, not deleted: should the old key turn up again, the texts it
        // protected can still be opened with it.
        keptAs = path +
                 QStringLiteral(".damaged-%1")
                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
        if (::rename(native.constData(), QFile::encodeName(keptAs).constData()) != 0)
            cannotProtect(QStringLiteral("the key file '%1' cannot be moved aside (%2)")
                              .arg(path, systemReason()));
    }
    ensureSodium();
    SecretKey key;
    loadOrCreateKey(key, true);
    return keptAs;
}

} // namespace tessaly
