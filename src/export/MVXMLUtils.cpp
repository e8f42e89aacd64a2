#include "export/MVXMLUtils.h"

#include "platform/gridexport/ExportStream.h"

namespace tessaly {

namespace {
const QString kLineEnd = QStringLiteral("\r\n");
}

TMVXMLWriter::TMVXMLWriter() = default;

void TMVXMLWriter::Put(const QString& text) {
    if (text.isEmpty())
        return;
    Stream->Write(text.toUtf8());
}

void TMVXMLWriter::Write(const QString& Text) {
    Put(Text);
}

void TMVXMLWriter::WriteLn(const QString& Text) {
    Put(Text + kLineEnd);
}

void TMVXMLWriter::NewLine() {
    Put(kLineEnd);
}

static QString StartTag(const QString& name, const QString& attributes) {
    if (attributes.isEmpty())
        return u'<' + name + u'>';
    return u'<' + name + u' ' + attributes + u'>';
}

void TMVXMLWriter::WriteStartTag(const QString& Name, const QString& Attributes) {
    Put(StartTag(Name, Attributes));
}

void TMVXMLWriter::WriteStartTagLn(const QString& Name, const QString& Attributes) {
    Put(StartTag(Name, Attributes) + kLineEnd);
}

void TMVXMLWriter::WriteEndTag(const QString& Name) {
    Put(QStringLiteral("</") + Name + u'>');
}

void TMVXMLWriter::WriteEndTagLn(const QString& Name) {
    Put(QStringLiteral("</") + Name + u'>' + kLineEnd);
}

void TMVXMLWriter::WriteEmptyTag(const QString& Name, const QString& Attributes) {
    Put(u'<' + Name + u' ' + Attributes + QStringLiteral("/>"));
}

void TMVXMLWriter::WriteEmptyTagLn(const QString& Name, const QString& Attributes) {
    Put(u'<' + Name + u' ' + Attributes + QStringLiteral("/>") + kLineEnd);
}

void TMVXMLWriter::WriteEmptyTagLnUtf8(QByteArrayView Name, QByteArrayView Attributes) {
    // The stream gathers the pieces and hands them to the device together.
    Stream->Write('<');
    Stream->Write(Name);
    Stream->Write(' ');
    Stream->Write(Attributes);
    Stream->Write(QByteArrayView("/>\r\n", 4));
}

QString TMVXMLWriter::GetDeclaration() const {
    const QString standalone = Standalone ? QStringLiteral("yes") : QStringLiteral("no");
    const QString encoding =
        Encoding.isEmpty() ? QString() : QStringLiteral("encoding=\"%1\" ").arg(Encoding);
    return QStringLiteral("<?xml version=\"%1\" %2standalone=\"%3\"?>")
        .arg(Version, encoding, standalone);
}

QString XMLEscape(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace tessaly
