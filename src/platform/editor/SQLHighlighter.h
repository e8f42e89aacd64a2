#pragma once

#include "platform/editor/NameList.h"
#include "platform/editor/SQLScanner.h"
#include "platform/editor/SQLTokenClass.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Font.h"

#include <Qsci/qscilexercustom.h>

#include <QColor>
#include <QFont>

#include <array>

namespace tessaly {

// The SQL highlighter of the editor: splits the text into the fifteen token
// classes (one editor style each, numbered as TSQLTokenClass) and draws each
// with its attribute. Words of the table-name list are drawn as table names;
// any change to the list shows at once.
//
// Styling is lazy: the editor asks only for the lines it is about to show,
// and after an edit only from the changed line on.
class TSQLHighlighter : public QsciLexerCustom {
    Q_OBJECT

public:
    // How one token class is drawn. clNone stands for the editor font's
    // colour (foreground) or the editor's background colour (background).
    struct TAttri {
        TColor Foreground = clNone;
        TColor Background = clNone;
        TFontStyles Style = 0; // fsBold, fsItalic, fsUnderline

        bool operator==(const TAttri&) const = default;
    };

    explicit TSQLHighlighter(QObject* parent = nullptr);

    const char* language() const override;
    QString description(int style) const override;
    const char* wordCharacters() const override;
    bool caseSensitive() const override { return false; }
    void styleText(int start, int end) override;

    const TAttri& Attri(int tokenClass) const;
    void SetAttri(int tokenClass, const TAttri& attri);
    // The class whose attribute is called `name` ("KeyAttri"), or -1.
    static int AttriIndex(const QString& name) { return SQLTokenClassOfAttriName(name); }

    // The editor's own look, which an attribute colour of clNone lets through.
    void SetBaseLook(const QFont& font, const QColor& fontColor, const QColor& background);
    const QColor& BaseColor() const { return baseColor_; }
    const QColor& BaseBackground() const { return baseBackground_; }

    // The table names; filled in place by the owner of the editor.
    TNameList* TableNames() { return tableNames_; }
    const TSQLScanner& Scanner() const { return scanner_; }

private:
    void UpdateStyle(int tokenClass);
    void TableNamesChanged();

    std::array<TAttri, SQLTokenClassCount> attris_{};
    QFont baseFont_;
    QColor baseColor_{Qt::black};
    QColor baseBackground_{Qt::white};
    TNameList* tableNames_;
    TSQLScanner scanner_;
};

} // namespace tessaly
