#include "platform/editor/SQLHighlighter.h"
#include "platform/vcl/QtColors.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace tessaly {

namespace {

// Text up to this size is restyled whole when the table names change, so
// that what is shown next is right without waiting for a repaint; beyond it
// only the lines on screen are, the rest when it is scrolled to.
constexpr int EagerRestyleBytes = 256 * 1024;

} // namespace

TSQLHighlighter::TSQLHighlighter(QObject* parent)
    : QsciLexerCustom(parent), tableNames_(new TNameList(this)) {
    connect(tableNames_, &TNameList::Changed, this, &TSQLHighlighter::TableNamesChanged);
    baseFont_ = defaultFont(0);
    for (int i = 0; i < SQLTokenClassCount; ++i)
        UpdateStyle(i);
}

const char* TSQLHighlighter::language() const {
    return "SQL";
}

QString TSQLHighlighter::description(int style) const {
    return SQLTokenAttriName(style);
}

const char* TSQLHighlighter::wordCharacters() const {
    return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$#";
}

const TSQLHighlighter::TAttri& TSQLHighlighter::Attri(int tokenClass) const {
    return attris_.at(static_cast<std::size_t>(tokenClass));
}

void TSQLHighlighter::SetAttri(int tokenClass, const TAttri& attri) {
    TAttri& target = attris_.at(static_cast<std::size_t>(tokenClass));
    target = attri;
    target.Style &= fsBold | fsItalic | fsUnderline;
    UpdateStyle(tokenClass);
}

void TSQLHighlighter::SetBaseLook(const QFont& font, const QColor& fontColor,
                                  const QColor& background) {
    baseFont_ = font;
    baseColor_ = fontColor;
    baseBackground_ = background;
    setDefaultFont(font);
    setDefaultColor(fontColor);
    setDefaultPaper(background);
    for (int i = 0; i < SQLTokenClassCount; ++i)
        UpdateStyle(i);
}

void TSQLHighlighter::UpdateStyle(int tokenClass) {
    const TAttri& a = Attri(tokenClass);
    QFont font = baseFont_;
    // An attribute adds its styles to those of the editor font.
    if (a.Style & fsBold)
        font.setBold(true);
    if (a.Style & fsItalic)
        font.setItalic(true);
    if (a.Style & fsUnderline)
        font.setUnderline(true);
    setColor(a.Foreground == clNone ? baseColor_ : ColorToQColor(a.Foreground, baseColor_),
             tokenClass);
    setPaper(a.Background == clNone ? baseBackground_
                                    : ColorToQColor(a.Background, baseBackground_),
             tokenClass);
    setFont(font, tokenClass);
    // The editor ties its default style's font to style 0; the default style
    // measures the margin column and must keep the plain editor font.
    setFont(baseFont_, QsciScintillaBase::STYLE_DEFAULT);
    setColor(baseColor_, QsciScintillaBase::STYLE_DEFAULT);
    setPaper(baseBackground_, QsciScintillaBase::STYLE_DEFAULT);
}

void TSQLHighlighter::TableNamesChanged() {
    scanner_.SetTableNames(tableNames_->Items());
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    const int length = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    const long firstLine =
        ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                          ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    const long lastLine = firstLine + ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    int end =
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1));
    if (end < 0)
        end = length;
    end = std::min(length, std::max(end, EagerRestyleBytes));
    ed->recolor(0, end);
}

void TSQLHighlighter::styleText(int start, int end) {
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    const long firstLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start);
    const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end - 1);
    const int from =
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine));
    int to =
        static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, lastLine));
    // Take the line end too, so that the next line starts in a fresh run.
    const int lineCount = static_cast<int>(ed->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
    if (lastLine + 1 < lineCount)
        to = static_cast<int>(
            ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1));
    if (to <= from)
        return;

    const QByteArray text = ed->bytes(from, to);
    const std::string_view all(text.constData(), static_cast<std::size_t>(to - from));
    QByteArray classes(to - from, static_cast<char>(tcSpace));

    int state = firstLine > 0 ? static_cast<int>(ed->SendScintilla(
                                    QsciScintillaBase::SCI_GETLINESTATE, firstLine - 1))
                              : TSQLScanner::stNormal;
    std::size_t pos = 0;
    long line = firstLine;
    while (pos < all.size()) {
        std::size_t lineEnd = pos;
        while (lineEnd < all.size() && all[lineEnd] != '\n' && all[lineEnd] != '\r')
            ++lineEnd;
        if (lineEnd < all.size()) {
            if (all[lineEnd] == '\r' && lineEnd + 1 < all.size() && all[lineEnd + 1] == '\n')
                ++lineEnd;
            ++lineEnd;
        }
        state = scanner_.Scan(all.substr(pos, lineEnd - pos), state, classes.data() + pos);
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, state);
        pos = lineEnd;
        ++line;
    }

    startStyling(from);
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(to - from),
                      classes.constData());
}

} // namespace tessaly
