#include "export/MVXMLUtils.h"
#include "platform/gridexport/ExportStream.h"

#include <QBuffer>

#include <functional>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QByteArray Written(const std::function<void(TMVXMLWriter&)>& f) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        TWriteStream stream(buffer);
        TMVXMLWriter writer;
        writer.Stream = &stream;
        f(writer);
        stream.Flush();
    }
    return buffer.data();
}

struct WriteCase {
    const char* what;
    std::function<void(TMVXMLWriter&)> call;
    QByteArray expected;
};

TEST(XMLWriterTest, EachOperationWritesItsMarkup) {
    const QString none;
    const QString attr = QStringLiteral("a=\"1\"");
    const WriteCase cases[] = {
        {"start tag, no attributes", [&](auto& w) { w.WriteStartTagLn("FIELDS", none); },
         "<FIELDS>\r\n"},
        {"start tag, attributes", [&](auto& w) { w.WriteStartTagLn("FIELDS", attr); },
         "<FIELDS a=\"1\">\r\n"},
        {"start tag without line end", [&](auto& w) { w.WriteStartTag("X", none); }, "<X>"},
        {"empty tag keeps its blank", [&](auto& w) { w.WriteEmptyTagLn("ROW", none); },
         "<ROW />\r\n"},
        {"empty tag with attributes", [&](auto& w) { w.WriteEmptyTag("ROW", attr); },
         "<ROW a=\"1\"/>"},
        {"end tag", [&](auto& w) { w.WriteEndTagLn("ROWDATA"); }, "</ROWDATA>\r\n"},
        {"end tag without line end", [&](auto& w) { w.WriteEndTag("A"); }, "</A>"},
        {"new line", [&](auto& w) { w.NewLine(); }, "\r\n"},
        {"empty write writes nothing", [&](auto& w) { w.Write(QString()); }, ""},
        {"write line", [&](auto& w) { w.WriteLn("x"); }, "x\r\n"},
        {"UTF-8 without BOM", [&](auto& w) { w.Write(QStringLiteral("Привет")); },
         QByteArray("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")},
        {"line breaks stay in values", [&](auto& w) { w.WriteEmptyTag("R", "v=\"a\r\nb\""); },
         "<R v=\"a\r\nb\"/>"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(Written(c.call), c.expected) << c.what;
}

TEST(XMLWriterTest, DeclarationForms) {
    TMVXMLWriter w;
    EXPECT_EQ(w.GetDeclaration(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    w.Encoding.clear();
    EXPECT_EQ(w.GetDeclaration(), QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>"));
    w.Standalone = false;
    w.Version = QStringLiteral("1.1");
    EXPECT_EQ(w.GetDeclaration(), QStringLiteral("<?xml version=\"1.1\" standalone=\"no\"?>"));
    // Returned, never written.
    EXPECT_EQ(Written([](TMVXMLWriter& x) { x.GetDeclaration(); }), QByteArray());
}

TEST(XMLWriterTest, EscapeReplacesTheFourCharactersOnly) {
    EXPECT_EQ(XMLEscape(QStringLiteral("a<b & \"c\" > 'd'")),
              QStringLiteral("a&lt;b &amp; &quot;c&quot; &gt; 'd'"));
    EXPECT_EQ(XMLEscape(QString()), QString());
    EXPECT_EQ(XMLEscape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
    EXPECT_EQ(XMLEscape(QStringLiteral("tab\tcr\rlf\n\x01 Ω")),
              QStringLiteral("tab\tcr\rlf\n\x01 Ω"));
}

} // namespace
