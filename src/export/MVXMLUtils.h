#pragma once

#include <QByteArrayView>
#include <QString>

namespace tessaly {

class TWriteStream;

// A forward-only writer of XML text: each call composes one piece of markup
// and hands all its bytes to the attached stream in one write. No tree, no
// element stack, no checking of names; attribute lists come ready-made.
// Lines end in CR LF; text is UTF-8 without a byte order mark.
class TMVXMLWriter {
public:
    TMVXMLWriter();

    bool Standalone = true;
    QString Version = QStringLiteral("1.0");
    // Named in the declaration; an empty one leaves the encoding part out.
    QString Encoding = QStringLiteral("UTF-8");
    // Not owned: attached by the owner before writing, detached afterwards.
    TWriteStream* Stream = nullptr;

    void Write(const QString& Text);
    void WriteLn(const QString& Text);
    void NewLine();
    void WriteStartTag(const QString& Name, const QString& Attributes);
    void WriteStartTagLn(const QString& Name, const QString& Attributes);
    void WriteEndTag(const QString& Name);
    void WriteEndTagLn(const QString& Name);
    // "<Name Attributes/>"; the blank after the name is there even when the
    // attributes are empty ("<ROW />").
    void WriteEmptyTag(const QString& Name, const QString& Attributes);
    void WriteEmptyTagLn(const QString& Name, const QString& Attributes);
    // The same for a name and attributes already in UTF-8: what the data
    // packet writes once a row, without a detour through text objects.
    void WriteEmptyTagLnUtf8(QByteArrayView Name, QByteArrayView Attributes);

    // "<?xml version="1.0" encoding="UTF-8" standalone="yes"?>" with the
    // defaults; returned, not written.
    QString GetDeclaration() const;

private:
    void Put(const QString& text);
};

// Replaces the double quote, "&", "<" and ">" with their entity references
// and copies every other character, in one pass.
QString XMLEscape(const QString& Text);

} // namespace tessaly
