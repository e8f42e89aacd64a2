#include "settings/Settings.h"

#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/registry/StoreLock.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/LinkSafety.h"
#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly {

TDBList* AppDBList = nullptr;
TGridSettings* AppGridSettings = nullptr;
TEditorSettings* AppEditorSettings = nullptr;

void CreateAppSettings() {
    AppDBList = new TDBList(DatabasesKeyPath);
    AppGridSettings = new TGridSettings(GridSettingsKeyPath);
    AppEditorSettings = new TEditorSettings(EditorSettingsKeyPath);
}

void FreeAppSettings() {
    delete AppEditorSettings;
    AppEditorSettings = nullptr;
    delete AppGridSettings;
    AppGridSettings = nullptr;
    delete AppDBList;
    AppDBList = nullptr;
}

// --- export ------------------------------------------------------------------

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QString kRegedit4 = QStringLiteral("REGEDIT4");

// The script is 8-bit text; on this platform the 8-bit encoding is UTF-8.
void writeLine(QIODevice& stream, const QString& text) {
    const QByteArray line = text.toUtf8() + kLineEnd;
    errno = 0;
    if (stream.write(line) != line.size()) {
        // A file-size limit (ulimit -f) is the user's own setting, not a
        // fault of the disk: name it.
        if (errno == EFBIG)
            throw Exception(QStringLiteral("Stream write error: File too large"));
        throw Exception(QStringLiteral("Stream write error"));
    }
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + EscapeRegString(text) + QLatin1Char('"');
}

QString hexByte(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

// The first line holds 26 bytes, every further line 25; a continued line
// ends with the comma, a backslash and the line end.
QString binaryData(const QByteArray& bytes) {
    QString text = QStringLiteral("hex:");
    const qsizetype count = bytes.size();
    for (qsizetype i = 0; i < count; ++i) {
        text += hexByte(static_cast<std::uint8_t>(bytes.at(i)));
        if (i + 1 == count)
            break;
        text += QLatin1Char(',');
        const qsizetype written = i + 1;
        if (written == 26 || (written > 26 && (written - 26) % 25 == 0))
            text += QStringLiteral("\\\r\n");
    }
    return text;
}

[[noreturn]] void invalidDataType(const QString& name) {
    throw Exception(QStringLiteral("Invalid data type for '%1'").arg(name));
}

QString valueLine(const TRegistryValue& value) {
    const QString namePart = value.Name.isEmpty() ? QStringLiteral("@") : quoted(value.Name);
    QString dataPart;
    switch (value.Kind) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: {
        QString text;
        if (!value.ToText(text))
            invalidDataType(value.Name);
        dataPart = quoted(text);
        break;
    }
    case TRegDataType::rdInteger: {
        std::int32_t number = 0;
        if (!value.ToInteger(number))
            invalidDataType(value.Name);
        dataPart = QStringLiteral("dword:") +
                   QStringLiteral("%1")
                       .arg(static_cast<std::uint32_t>(number), 8, 16, QLatin1Char('0'))
                       .toUpper();
        break;
    }
    case TRegDataType::rdBinary:
        dataPart = binaryData(value.Data);
        break;
    default:
        dataPart = QStringLiteral("\"\"");
        break;
    }
    return namePart + QLatin1Char('=') + dataPart;
}

// A file written whole or not at all: the lines go to a new file beside the
// target, readable by the owner alone (a settings script may hold connection
// strings), which replaces the target only once everything is on disk. A
// failure leaves the previous file as it was.
class TReplacingFile {
public:
    explicit TReplacingFile(const QString& fileName)
        : shownName_(QFileInfo(fileName).absoluteFilePath()) {
        const QString unsafe = UnsafeLinkProblem(fileName);
        if (!unsafe.isEmpty())
            throw Exception(
                QStringLiteral("Cannot create file \"%1\". %2").arg(shownName_, unsafe));
        // Replace what a link points to, not the link.
        const QFileInfo info(fileName);
        target_ =
            info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        const QByteArray base = QFile::encodeName(target_);
        if (QFileInfo::exists(target_) && !QFileInfo(target_).isFile()) {
            // A device or a pipe is written to as it is; it cannot be replaced.
            direct_ = true;
            fd_ = ::open(base.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0 || !file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
                cannotCreate(fd_ < 0 ? errno : EIO);
            return;
        }
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporary_ = base + QByteArrayLiteral(".tmp-") +
                         QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd_ = ::open(temporary_.constData(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            cannotCreate(errno);
        if (!file_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            cannotCreate(EIO);
    }
    ~TReplacingFile() {
        file_.close();
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !direct_)
            ::unlink(temporary_.constData());
    }
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    QIODevice& device() { return file_; }

    void commit() {
        if (!file_.flush() || (!direct_ && ::fsync(fd_) != 0))
            throw Exception(QStringLiteral("Stream write error"));
        if (direct_) {
            committed_ = true;
            return;
        }
        file_.close();
        ::close(fd_);
        fd_ = -1;
        if (::rename(temporary_.constData(), QFile::encodeName(target_).constData()) != 0)
            cannotCreate(errno);
        committed_ = true;
        const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    [[noreturn]] void cannotCreate(int error) const {
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(shownName_, QString::fromLocal8Bit(std::strerror(error))));
    }

    QString shownName_;
    QString target_;
    QByteArray temporary_;
    int fd_ = -1;
    QFile file_;
    bool direct_ = false;
    bool committed_ = false;
};

} // namespace

QString RootKeyName(std::uint32_t RootKey) {
    switch (RootKey) {
    case 0x80000000u:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case 0x80000001u:
        return QStringLiteral("HKEY_CURRENT_USER");
    case 0x80000002u:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case 0x80000003u:
        return QStringLiteral("HKEY_USERS");
    case 0x80000004u:
        return QStringLiteral("HKEY_PERFORMANCE_DATA");
    case 0x80000005u:
        return QStringLiteral("HKEY_CURRENT_CONFIG");
    case 0x80000006u:
        return QStringLiteral("HKEY_DYN_DATA");
    default:
        return QString();
    }
}

QString EscapeRegString(const QString& Text) {
    QString result = Text;
    result.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    result.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return result;
}

void ExportRegistryKey(QIODevice& Stream, std::uint32_t RootKey, const QString& Path) {
    if (RootKey != static_cast<std::uint32_t>(TRootKey::HKEY_CURRENT_USER))
        return; // no other root has a store behind it
    const QString rootName = RootKeyName(RootKey);
    WalkRegistryKey(Path, [&](const QString& path, const std::vector<TRegistryValue>& values) {
        writeLine(Stream, QString());
        writeLine(Stream,
                  QLatin1Char('[') + rootName + QLatin1Char('\\') + path + QLatin1Char(']'));
        for (const TRegistryValue& value : values)
            writeLine(Stream, valueLine(value));
    });
}

void ExportSettingsToFile(const QString& FileName) {
    TReplacingFile file(FileName);
    writeLine(file.device(), kRegedit4);
    ExportRegistryKey(file.device(), static_cast<std::uint32_t>(TRootKey::HKEY_CURRENT_USER),
                      SettingsKeyPath);
    file.commit();
}

QString DefaultSettingsFileName(const QDateTime& now) {
    return QStringLiteral("Settings_%1.reg").arg(now.toString(QStringLiteral("yyyyMMddHHmmss")));
}

// --- import ------------------------------------------------------------------

namespace {

// One value line of a script, read but not yet applied.
struct ScriptValue {
    int Line = 0;
    QString Name; // empty for the unnamed value "@"
    bool Delete = false;
    TRegDataType Kind = TRegDataType::rdString;
    QString Text;
    QStringList Strings;
    std::int32_t Integer = 0;
    QByteArray Bytes;
};

// One key line and the values under it.
struct ScriptSection {
    int Line = 0;
    QString Path; // absolute, with the leading backslash
    bool Delete = false;
    std::vector<ScriptValue> Values;
};

class ScriptError {
public:
    ScriptError(int line, QString reason) : Line(line), Reason(std::move(reason)) {}
    int Line;
    QString Reason;
};

// At most this much of a line goes into a message: enough to find it, never
// a whole line of junk.
constexpr qsizetype ExcerptLength = 80;

QString excerpt(QStringView text) {
    if (text.size() <= ExcerptLength)
        return text.toString();
    return text.left(ExcerptLength).toString() + QStringLiteral("\u2026");
}

// The value that holds a password: no message quotes any part of it.
bool isSecretName(const QString& name) {
    return name.compare(QLatin1String("ConnectionString"), Qt::CaseInsensitive) == 0;
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool parseHexNumber(QStringView text, int maxDigits, std::uint32_t& value) {
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (QChar c : text) {
        if (!isHexDigit(c))
            return false;
    }
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok;
}

// Reads the script's lines and turns them into sections; nothing touches the
// store here, so a script that cannot be read changes nothing.
class ScriptReader {
public:
    explicit ScriptReader(QStringList lines) : lines_(std::move(lines)) {}

    std::vector<ScriptSection> Read();

private:
    ScriptSection readSection(QStringView line, int lineNo) const;
    ScriptValue readValue(QStringView line);
    QString readQuoted(QStringView& rest, int lineNo, const char* what, bool secret = false) const;
    void readBinary(QStringView rest, ScriptValue& value, bool secret);
    static QString decodeText(const QByteArray& bytes, int lineNo);

    QStringList lines_;
    qsizetype next_ = 0; // index of the next line to read
};

std::vector<ScriptSection> ScriptReader::Read() {
    QString first = lines_.isEmpty() ? QString() : lines_.first();
    if (first.startsWith(QChar(0xFEFF)))
        first.remove(0, 1);
    if (first.trimmed() != kRegedit4)
        throw ScriptError(1, QStringLiteral("the script does not begin with \"REGEDIT4\""));
    next_ = 1;
    std::vector<ScriptSection> sections;
    while (next_ < lines_.size()) {
        const int lineNo = static_cast<int>(next_) + 1;
        const QString line = lines_.at(next_++).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            sections.push_back(readSection(line, lineNo));
            continue;
        }
        if (sections.empty())
            throw ScriptError(lineNo, QStringLiteral("a value comes before the first key line"));
        if (sections.back().Delete)
            throw ScriptError(lineNo, QStringLiteral("a value under a key that is deleted"));
        sections.back().Values.push_back(readValue(line));
        sections.back().Values.back().Line = lineNo;
    }
    return sections;
}

ScriptSection ScriptReader::readSection(QStringView line, int lineNo) const {
    if (!line.endsWith(QLatin1Char(']')))
        throw ScriptError(lineNo, QStringLiteral("a key line must end with \"]\""));
    QStringView inner = line.mid(1, line.size() - 2);
    ScriptSection section;
    section.Line = lineNo;
    if (inner.startsWith(QLatin1Char('-'))) {
        section.Delete = true;
        inner = inner.mid(1);
    }
    const QString root = RootKeyName(static_cast<std::uint32_t>(TRootKey::HKEY_CURRENT_USER));
    const QString prefix = root + QLatin1Char('\\') + SettingsKeyPath;
    // Only the program's own key is taken: the store holds nothing else, and
    // a script cannot reach beyond it.
    const bool underSettingsKey =
        inner.compare(prefix, Qt::CaseInsensitive) == 0 ||
        (inner.size() > prefix.size() + 1 &&
         inner.left(prefix.size() + 1).compare(prefix + QLatin1Char('\\'), Qt::CaseInsensitive) ==
             0);
    if (!underSettingsKey) {
        throw ScriptError(
            lineNo,
            QStringLiteral("the key \"%1\" is not under \"%2\"").arg(excerpt(inner), prefix));
    }
    const QStringView path = inner.mid(root.size() + 1);
    for (QStringView part : path.split(QLatin1Char('\\'))) {
        if (part.isEmpty())
            throw ScriptError(
                lineNo,
                QStringLiteral("the key \"%1\" has an empty name in its path").arg(excerpt(inner)));
    }
    const qsizetype depth = path.count(QLatin1Char('\\')) + 1;
    if (depth > MaxKeyDepth)
        throw ScriptError(lineNo, QStringLiteral("the key is %1 levels deep; the settings store "
                                                 "holds keys at most %2 levels deep")
                                      .arg(depth)
                                      .arg(MaxKeyDepth));
    section.Path = QLatin1Char('\\') + path.toString();
    return section;
}

QString ScriptReader::readQuoted(QStringView& rest, int lineNo, const char* what,
                                 bool secret) const {
    // rest starts at the opening quote
    QString text;
    qsizetype i = 1;
    for (; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == QLatin1Char('"'))
            break;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= rest.size())
                break;
            const QChar escaped = rest.at(++i);
            if (escaped != QLatin1Char('\\') && escaped != QLatin1Char('"')) {
                if (secret)
                    throw ScriptError(lineNo, QStringLiteral("an unknown escape in the %1 (a "
                                                             "backslash is written \"\\\\\", a "
                                                             "double quote \"\\\"\")")
                                                  .arg(QLatin1String(what)));
                throw ScriptError(lineNo,
                                  QStringLiteral("unknown escape \"\\%1\" in the %2 (a backslash "
                                                 "is written \"\\\\\", a double quote \"\\\"\")")
                                      .arg(QString(escaped), QLatin1String(what)));
            }
            text += escaped;
            continue;
        }
        text += c;
    }
    if (i >= rest.size())
        throw ScriptError(
            lineNo, QStringLiteral("the %1 has no closing double quote").arg(QLatin1String(what)));
    rest = rest.mid(i + 1);
    return text;
}

ScriptValue ScriptReader::readValue(QStringView line) {
    const int lineNo = static_cast<int>(next_); // the line just taken
    ScriptValue value;
    QStringView rest = line;
    if (rest.startsWith(QLatin1Char('@'))) {
        rest = rest.mid(1);
    } else if (rest.startsWith(QLatin1Char('"'))) {
        value.Name = readQuoted(rest, lineNo, "value name");
    } else {
        throw ScriptError(lineNo, QStringLiteral("a value line must begin with a quoted name or "
                                                 "\"@\""));
    }
    rest = rest.trimmed();
    if (!rest.startsWith(QLatin1Char('=')))
        throw ScriptError(lineNo, QStringLiteral("\"=\" is missing after the value name"));
    rest = rest.mid(1).trimmed();

    if (rest == QLatin1String("-")) {
        value.Delete = true;
    } else if (rest.startsWith(QLatin1Char('"'))) {
        value.Kind = TRegDataType::rdString;
        value.Text = readQuoted(rest, lineNo, "string", isSecretName(value.Name));
        if (!rest.trimmed().isEmpty())
            throw ScriptError(lineNo, QStringLiteral("unexpected text after the string"));
    } else if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        std::uint32_t number = 0;
        if (!parseHexNumber(rest.mid(6).trimmed(), 8, number)) {
            throw ScriptError(lineNo, QStringLiteral("\"dword:\" must be followed by one to eight "
                                                     "hexadecimal digits"));
        }
        value.Kind = TRegDataType::rdInteger;
        value.Integer = static_cast<std::int32_t>(number);
    } else if (rest.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        readBinary(rest.mid(3), value, isSecretName(value.Name));
    } else if (isSecretName(value.Name)) {
        throw ScriptError(lineNo, QStringLiteral("the data of \"%1\" must be a string in double "
                                                 "quotes")
                                      .arg(value.Name));
    } else {
        throw ScriptError(lineNo, QStringLiteral("unknown data \"%1\"").arg(excerpt(rest)));
    }
    return value;
}

QString ScriptReader::decodeText(const QByteArray& bytes, int lineNo) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw ScriptError(lineNo, QStringLiteral("the bytes are not UTF-8 text"));
    return text;
}

// "hex:" or "hex(kind):", then bytes separated by commas; a line ending in a
// backslash continues on the next line.
void ScriptReader::readBinary(QStringView rest, ScriptValue& value, bool secret) {
    const int firstLine = static_cast<int>(next_);
    std::uint32_t kind = static_cast<std::uint32_t>(TRegDataType::rdBinary);
    if (rest.startsWith(QLatin1Char('('))) {
        const qsizetype close = rest.indexOf(QLatin1Char(')'));
        if (close < 0 || !parseHexNumber(rest.mid(1, close - 1), 8, kind))
            throw ScriptError(firstLine, QStringLiteral("\"hex(\" must be followed by a "
                                                        "hexadecimal kind and \")\""));
        rest = rest.mid(close + 1);
    }
    if (!rest.startsWith(QLatin1Char(':')))
        throw ScriptError(firstLine, QStringLiteral("\":\" is missing after \"hex\""));
    rest = rest.mid(1);

    QByteArray bytes;
    QString piece = rest.trimmed().toString();
    int lineNo = firstLine;
    for (;;) {
        bool continued = piece.endsWith(QLatin1Char('\\'));
        if (continued)
            piece = piece.left(piece.size() - 1).trimmed();
        if (!piece.isEmpty()) {
            const bool endsWithComma = piece.endsWith(QLatin1Char(','));
            if (continued && !endsWithComma)
                throw ScriptError(lineNo, QStringLiteral("a continued line of bytes must end "
                                                         "with \",\\\""));
            if (!continued && endsWithComma)
                throw ScriptError(lineNo, QStringLiteral("a byte is missing after the last "
                                                         "\",\""));
            QStringView items = piece;
            if (endsWithComma)
                items = items.chopped(1);
            for (QStringView item : items.split(QLatin1Char(','))) {
                std::uint32_t byte = 0;
                if (!parseHexNumber(item.trimmed(), 2, byte)) {
                    if (secret)
                        throw ScriptError(lineNo, QStringLiteral("a byte of the value is not two "
                                                                 "hexadecimal digits"));
                    throw ScriptError(lineNo, QStringLiteral("\"%1\" is not a byte in "
                                                             "hexadecimal")
                                                  .arg(excerpt(item.trimmed())));
                }
                bytes.append(static_cast<char>(byte));
            }
        }
        if (!continued)
            break;
        if (next_ >= lines_.size())
            throw ScriptError(lineNo, QStringLiteral("the script ends inside a continued line"));
        lineNo = static_cast<int>(next_) + 1;
        piece = lines_.at(next_++).trimmed();
        if (piece.isEmpty())
            throw ScriptError(lineNo, QStringLiteral("a continued line of bytes is empty"));
    }

    switch (kind) {
    case 1:
    case 2: {
        // 8-bit text ended by one or more NULs
        QByteArray text = bytes;
        while (text.endsWith('\0'))
            text.chop(1);
        value.Kind = kind == 1 ? TRegDataType::rdString : TRegDataType::rdExpandString;
        value.Text = decodeText(text, firstLine);
        break;
    }
    case 3:
        value.Kind = TRegDataType::rdBinary;
        value.Bytes = bytes;
        break;
    case 4:
        if (bytes.size() != 4)
            throw ScriptError(firstLine, QStringLiteral("\"hex(4):\" must hold exactly four "
                                                        "bytes"));
        value.Kind = TRegDataType::rdInteger;
        value.Integer = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(0))) |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(1))) << 8 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(2))) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(3))) << 24);
        break;
    case 7: {
        // NUL-separated strings, the list ended by an empty one
        QByteArray text = bytes;
        while (text.endsWith('\0'))
            text.chop(1);
        value.Kind = TRegDataType::rdMultiString;
        value.Strings =
            text.isEmpty() ? QStringList() : decodeText(text, firstLine).split(QChar(u'\0'));
        break;
    }
    default:
        value.Kind = TRegDataType::rdUnknown;
        value.Bytes = bytes;
        break;
    }
}

void applyValue(TRegistry& reg, const ScriptValue& value) {
    if (value.Delete) {
        reg.DeleteValue(value.Name);
        return;
    }
    switch (value.Kind) {
    case TRegDataType::rdString:
        reg.WriteString(value.Name, value.Text);
        break;
    case TRegDataType::rdExpandString:
        reg.WriteExpandString(value.Name, value.Text);
        break;
    case TRegDataType::rdInteger:
        reg.WriteInteger(value.Name, value.Integer);
        break;
    case TRegDataType::rdBinary:
        reg.WriteBinaryData(value.Name, value.Bytes);
        break;
    case TRegDataType::rdMultiString:
        reg.WriteMultiString(value.Name, value.Strings);
        break;
    default:
        reg.WriteRaw(value.Name, TRegDataType::rdUnknown, value.Bytes);
        break;
    }
}

QString located(const QString& fileName, int line, const QString& reason) {
    return QStringLiteral("%1:%2: %3").arg(fileName, QString::number(line), reason);
}

// A connection string comes into the store protected, whoever brings it: a
// script written by hand holds it in the clear.
bool holdsProtectedText(const std::vector<ScriptSection>& sections) {
    for (const ScriptSection& section : sections) {
        for (const ScriptValue& value : section.Values) {
            if (!value.Delete && IsProtectedText(value.Text))
                return true;
        }
    }
    bool found = false;
    WalkRegistryKey(DatabasesKeyPath,
                    [&](const QString&, const std::vector<TRegistryValue>& values) {
                        for (const TRegistryValue& value : values) {
                            QString text;
                            found = found || (value.ToText(text) && IsProtectedText(text));
                        }
                    });
    return found;
}

// Protecting with a key made now, while texts protected with a key that is
// gone are in the store or the script, would leave the store under two keys:
// whichever key file came back, some passwords would be lost.
void refuseANewKeyBesideProtectedTexts(const QString& fileName, int line,
                                       const std::vector<ScriptSection>& sections) {
    const QFileInfo key(KeyFileName());
    if (key.exists() || key.isSymLink() || !holdsProtectedText(sections))
        return;
    throw Exception(located(
        fileName, line,
        QStringLiteral("this connection string would be protected with a new key, but the key "
                       "file '%1' is missing and connection strings protected with it are in the "
                       "store or in the script. Put the key file back, or start Tessaly and let "
                       "it make a new key, then import again")
            .arg(KeyFileName())));
}

void protectConnectionStrings(const QString& fileName, std::vector<ScriptSection>& sections) {
    bool keyChecked = false;
    const QStringList databases = DatabasesKeyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (ScriptSection& section : sections) {
        const QStringList segments = section.Path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (section.Delete || segments.size() != databases.size() + 1)
            continue;
        bool underDatabases = true;
        for (qsizetype i = 0; i < databases.size(); ++i)
            underDatabases =
                underDatabases && segments.at(i).compare(databases.at(i), Qt::CaseInsensitive) == 0;
        if (!underDatabases)
            continue;
        for (ScriptValue& value : section.Values) {
            const bool text =
                value.Kind == TRegDataType::rdString || value.Kind == TRegDataType::rdExpandString;
            if (value.Delete || !text || IsProtectedText(value.Text) ||
                value.Name.compare(QLatin1String("ConnectionString"), Qt::CaseInsensitive) != 0)
                continue;
            if (!keyChecked) {
                keyChecked = true;
                refuseANewKeyBesideProtectedTexts(fileName, value.Line, sections);
            }
            try {
                value.Text = ProtectText(value.Text);
            } catch (const Exception& e) {
                throw Exception(located(fileName, value.Line, e.Message()));
            }
        }
    }
}

} // namespace

void ImportSettingsFromFile(const QString& FileName) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QFileInfo(FileName).absoluteFilePath(), file.errorString()));
    }
    const QByteArray content = file.readAll();
    file.close();

    std::vector<ScriptSection> sections;
    try {
        // Lines end with CR LF as written, or with LF alone after an edit.
        // Every script the program writes ends with a line break; one that
        // does not was cut off, and its last value may be cut short
        // ("dword:000" for "dword:00000001") yet still read as a value.
        if (!content.isEmpty() && !content.endsWith('\n'))
            throw ScriptError(static_cast<int>(content.count('\n')) + 1,
                              QStringLiteral("the script ends inside this line (it has no line "
                                             "break): it is incomplete, perhaps cut off"));
        QStringList lines;
        const QList<QByteArray> rawLines = content.split('\n');
        for (qsizetype i = 0; i < rawLines.size(); ++i) {
            QByteArray raw = rawLines.at(i);
            if (i + 1 == rawLines.size() && raw.isEmpty() && i > 0)
                break; // what follows the last line end is no line
            if (raw.endsWith('\r'))
                raw.chop(1);
            if (i == 0 && raw.startsWith("\xEF\xBB\xBF"))
                raw.remove(0, 3);
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString line = decoder(raw);
            if (decoder.hasError())
                throw ScriptError(static_cast<int>(i) + 1,
                                  QStringLiteral("the line is not UTF-8 text"));
            lines.append(line);
        }
        sections = ScriptReader(std::move(lines)).Read();
    } catch (const ScriptError& error) {
        throw Exception(located(FileName, error.Line, error.Reason));
    }

    protectConnectionStrings(FileName, sections);

    // The running program writes back at its exit what it loaded at its
    // start, which would undo the import without a word.
    TStoreLock lock;
    const bool locked = lock.TryLock(TStoreLock::TMode::Exclusive);
    if (!locked && !lock.Problem().isEmpty())
        throw Exception(lock.Problem());
    if (!locked)
        throw Exception(QStringLiteral(
            "The settings cannot be imported while Tessaly is running: it writes the settings it "
            "holds back to the store when it closes, which would undo the import. Close Tessaly "
            "and import again."));

    // All or nothing: a write the store refuses rolls back everything the
    // script changed before it.
    TRegistryBatch batch;
    for (const ScriptSection& section : sections) {
        int line = section.Line;
        try {
            TRegistry reg;
            if (section.Delete) {
                reg.DeleteKey(section.Path);
                continue;
            }
            if (!reg.OpenKey(section.Path, true))
                throw Exception(QStringLiteral("the key cannot be created"));
            for (const ScriptValue& value : section.Values) {
                line = value.Line;
                applyValue(reg, value);
            }
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& error) {
            throw Exception(located(FileName, line, error.Message()));
        }
    }
    batch.Commit();
}

} // namespace tessaly
