#include "settings/Preferences.h"

#include "platform/data/MemTable.h"
#include "platform/data/MemoryBudget.h"
#include "platform/editor/SQLHighlighter.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"
#include "settings/EditorLook.h"
#include "settings/GridSettings.h"
#include "settings/PreferencesColorBox.h"
#include "settings/PreferencesDialogs.h"
#include "settings/PreferencesSpinEdit.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <numeric>

namespace tessaly {

namespace {

// The category tree tells its owner about every key released in it.
class TCategoryTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    std::function<void()> OnKeyUp;

protected:
    void keyReleaseEvent(QKeyEvent* event) override {
        QTreeWidget::keyReleaseEvent(event);
        if (OnKeyUp)
            OnKeyUp();
    }
};

template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QWidget* Panel(QWidget* parent, const char* name) {
    return Named(new QWidget(parent), name);
}

QTreeWidgetItem* TopLevelNode(QTreeWidget* tree, const QString& caption) {
    auto* node = new QTreeWidgetItem(tree, QStringList{caption});
    node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return node;
}

// Sets a check box and runs its change behaviour even when the state stays.
void CheckAndRun(QCheckBox* box, bool checked, const std::function<void()>& behaviour) {
    const bool changes = box->isChecked() != checked;
    box->setChecked(checked);
    if (!changes)
        behaviour();
}

TFont DesignedExampleFont() {
    TFont font;
    font.SetName(QStringLiteral("Courier New"));
    font.SetSize(10);
    return font;
}

} // namespace

// --- creation ------------------------------------------------------------------------

TFMPreferences::TFMPreferences(QWidget* parent) : TFMDialog(parent) {
    setObjectName(QStringLiteral("FMPreferences"));
    setWindowTitle(QStringLiteral("FMPreferences"));

    // The copies and the working sets, in this order; the destructor frees
    // them the other way round, working sets first.
    FGridSettingsCopy = std::make_unique<TGridSettings>();
    FEditorSettingsCopy = std::make_unique<TEditorSettings>();
    for (auto& working : FWorkingAttributes)
        working = std::make_unique<TAttributes>();

    CDGrid = std::make_unique<TPreferencesColorDialog>();
    FDEditorFont = std::make_unique<TPreferencesFontDialog>();

    CreateFrame();
    CreateGridsPage();
    CreateEditorPage();

    PButtons->setFrameShape(QFrame::Panel);
    PButtons->setFrameShadow(QFrame::Raised);
    SetFixedClientSize(533, 393);
}

TFMPreferences::~TFMPreferences() {
    for (auto& working : FWorkingAttributes)
        working.reset();
    FEditorSettingsCopy.reset();
    FGridSettingsCopy.reset();
}

void TFMPreferences::CreateFrame() {
    auto* layout = new QHBoxLayout(ClientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Splitter1 = Named(new QSplitter(Qt::Horizontal, ClientArea()), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    auto* tree = new TCategoryTree(Splitter1);
    TVPages = Named<QTreeWidget>(tree, "TVPages");
    TVPages->setHeaderHidden(true);
    TVPages->setColumnCount(1);
    TVPages->setIndentation(19);
    TVPages->setRootIsDecorated(false);
    TVPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TVPages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TVPages->setSelectionMode(QAbstractItemView::SingleSelection);
    TopLevelNode(TVPages, QStringLiteral("Grids"));
    TopLevelNode(TVPages, QStringLiteral("Editor"));
    connect(TVPages, &QTreeWidget::clicked, this, GuardedSlot([this] { TVPagesClick(); }));
    tree->OnKeyUp = [this] { Guarded([this] { TVPagesKeyUp(); }); };

    PMain = Panel(Splitter1, "PMain");
    auto* mainLayout = new QVBoxLayout(PMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    STCategoryTitle =
        Named(new QLabel(QStringLiteral("STCategoryTitle"), PMain), "STCategoryTitle");
    STCategoryTitle->setFixedHeight(19);
    STCategoryTitle->setAlignment(Qt::AlignCenter);
    STCategoryTitle->setFrameStyle(QFrame::Panel | QFrame::Plain);
    STCategoryTitle->setAutoFillBackground(true);
    QPalette titlePalette = STCategoryTitle->palette();
    titlePalette.setColor(QPalette::Window, ColorToQColor(clBlack));
    titlePalette.setColor(QPalette::WindowText, ColorToQColor(clSilver));
    STCategoryTitle->setPalette(titlePalette);
    QFont titleFont(QStringLiteral("Fixedsys"));
    titleFont.setStyleHint(QFont::TypeWriter);
    titleFont.setBold(true);
    STCategoryTitle->setFont(titleFont);
    mainLayout->addWidget(STCategoryTitle);

    PCPreferences = Named(new QTabWidget(PMain), "PCPreferences");
    PCPreferences->setDocumentMode(true);
    mainLayout->addWidget(PCPreferences);

    TSGrids = Panel(nullptr, "TSGrids");
    TSEditor = Panel(nullptr, "TSEditor");
    PCPreferences->addTab(TSGrids, QStringLiteral("Grids"));
    PCPreferences->addTab(TSEditor, QStringLiteral("Editor"));

    Splitter1->addWidget(TVPages);
    Splitter1->addWidget(PMain);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({121, 533 - 121});
}

void TFMPreferences::CreateGridsPage() {
    auto* page = new QVBoxLayout(TSGrids);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    PGridOptions = Panel(TSGrids, "PGridOptions");
    PGridOptions->setFixedHeight(120);
    page->addWidget(PGridOptions);
    auto* options = new QHBoxLayout(PGridOptions);
    options->setContentsMargins(0, 0, 0, 0);

    GBODDOptions =
        Named(new QGroupBox(QStringLiteral(" ODD Settings "), PGridOptions), "GBODDOptions");
    // Wider only where the desktop's font needs it.
    GBODDOptions->setMinimumWidth(185);
    options->addWidget(GBODDOptions, 0);
    auto* odd = new QGridLayout(GBODDOptions);
    ChBUseODD = Named(new QCheckBox(QStringLiteral("Use ODD drawing"), GBODDOptions), "ChBUseODD");
    Label1 = Named(new QLabel(QStringLiteral("ODD row color : "), GBODDOptions), "Label1");
    STODDColor = Named(new QLabel(GBODDOptions), "STODDColor");
    STODDColor->setFixedSize(46, 17);
    STODDColor->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    STODDColor->setAutoFillBackground(true);
    BtnBrowseODDColor =
        Named(new QPushButton(QStringLiteral("..."), GBODDOptions), "BtnBrowseODDColor");
    BtnBrowseODDColor->setFixedSize(29, 25);
    BtnBrowseODDColor->setAutoDefault(false);
    odd->addWidget(ChBUseODD, 0, 0, 1, 3);
    odd->addWidget(Label1, 1, 0);
    odd->addWidget(STODDColor, 1, 1);
    odd->addWidget(BtnBrowseODDColor, 1, 2);
    odd->setRowStretch(2, 1);

    PGORight = Panel(PGridOptions, "PGORight");
    options->addWidget(PGORight, 1);
    auto* right = new QVBoxLayout(PGORight);
    ChBUseFlat = Named(new QCheckBox(QStringLiteral("Flat Style"), PGORight), "ChBUseFlat");
    ChBUseIncSearch =
        Named(new QCheckBox(QStringLiteral("Incremental search (Ctrl + F)"), PGORight),
              "ChBUseIncSearch");
    ChBAutoIncSearch = Named(new QCheckBox(QStringLiteral("Auto Incremental search"), PGORight),
                             "ChBAutoIncSearch");
    right->addWidget(ChBUseFlat);
    right->addWidget(ChBUseIncSearch);
    right->addWidget(ChBAutoIncSearch);
    auto* budgetLabel = Named(
        new QLabel(QStringLiteral("Memory for the rows of a result:"), PGORight), "LFetchBudget");
    EFetchBudget = Named(new QLineEdit(PGORight), "EFetchBudget");
    EFetchBudget->setPlaceholderText(QStringLiteral("half of the available memory"));
    EFetchBudget->setToolTip(QStringLiteral(
        "Before the rows of a result would take more memory than this (such as 500M or 2G), "
        "the fetch pauses and offers to fetch all or export all rows"));
    budgetLabel->setBuddy(EFetchBudget);
    right->addWidget(budgetLabel);
    right->addWidget(EFetchBudget);
    right->addStretch(1);

    GBExampleGrid =
        Named(new QGroupBox(QStringLiteral(" Example Grid "), TSGrids), "GBExampleGrid");
    GBExampleGrid->setMinimumHeight(182);
    page->addWidget(GBExampleGrid, 1);
    auto* example = new QVBoxLayout(GBExampleGrid);
    example->setContentsMargins(2, 2, 2, 2);

    MTExample = Named(new TMemTable(this), "MTExample");
    FillExampleTable();

    DBGExalpe = Named(new TDBGrid(GBExampleGrid), "DBGExalpe");
    DBGExalpe->SetTitleFont(ToQFont(TFont()));
    DBGExalpe->SetOnGetCellParams(
        [this](TGridCellParams& params) { DBGExalpeGetCellParams(params); });
    DBGExalpe->SetDataSet(MTExample);
    example->addWidget(DBGExalpe);

    // The designed state: the settings' defaults. The example grid is made to
    // match the boxes once here; from then on the boxes' change behaviours
    // keep it in step.
    SetODDColor(clSilver);
    ChBUseODD->setChecked(true);
    ChBUseFlat->setChecked(false);
    ChBUseIncSearch->setChecked(true);
    ChBAutoIncSearch->setChecked(false);
    ChBUseFlatClick();
    ChBUseIncSearchClick();
    ChBAutoIncSearchClick();

    connect(ChBUseODD, &QCheckBox::toggled, this, GuardedSlot([this] { ChBUseODDClick(); }));
    connect(ChBUseFlat, &QCheckBox::toggled, this, GuardedSlot([this] { ChBUseFlatClick(); }));
    connect(ChBUseIncSearch, &QCheckBox::toggled, this,
            GuardedSlot([this] { ChBUseIncSearchClick(); }));
    connect(ChBAutoIncSearch, &QCheckBox::toggled, this,
            GuardedSlot([this] { ChBAutoIncSearchClick(); }));
    connect(BtnBrowseODDColor, &QPushButton::clicked, this,
            GuardedSlot([this] { BtnBrowseODDColorClick(); }));
}

const std::array<TFMPreferences::TExampleCountry, 18>& TFMPreferences::ExampleCountries() {
    static const std::array<TExampleCountry, 18> countries{{
        {"Argentina", "Buenos Aires", "South America", 2777815, 32300003},
        {"Bolivia", "La Paz", "South America", 1098575, 7300000},
        {"Brazil", "Brasilia", "South America", 8511196, 150400000},
        {"Canada", "Ottawa", "North America", 9976147, 26500000},
        {"Chile", "Santiago", "South America", 756943, 13200000},
        {"Colombia", "Bagota", "South America", 1138907, 33000000},
        {"Cuba", "Havana", "North America", 114524, 10600000},
        {"Ecuador", "Quito", "South America", 455502, 10600000},
        {"El Salvador", "San Salvador", "North America", 20865, 5300000},
        {"Guyana", "Georgetown", "South America", 214969, 800000},
        {"Jamaica", "Kingston", "North America", 11424, 2500000},
        {"Mexico", "Mexico City", "North America", 1967180, 88600000},
        {"Nicaragua", "Managua", "North America", 139000, 3900000},
        {"Paraguay", "Asuncion", "South America", 406576, 4660000},
        {"Peru", "Lima", "South America", 1285215, 21600000},
        {"United States of America", "Washington", "North America", 9363130, 249200000},
        {"Uruguay", "Montevideo", "South America", 176140, 3002000},
        {"Venezuela", "Caracas", "South America", 912047, 19700000},
    }};
    return countries;
}

void TFMPreferences::FillExampleTable() {
    MTExample->AddFieldDef(QStringLiteral("Name"), ftString, 24);
    MTExample->AddFieldDef(QStringLiteral("Capital"), ftString, 24);
    MTExample->AddFieldDef(QStringLiteral("Continent"), ftString, 24);
    MTExample->AddFieldDef(QStringLiteral("Area"), ftFloat);
    MTExample->AddFieldDef(QStringLiteral("Population"), ftFloat);
    MTExample->Open();
    for (const TExampleCountry& country : ExampleCountries()) {
        MTExample->Append();
        MTExample->SetFieldValue(QStringLiteral("Name"), QString::fromLatin1(country.Name));
        MTExample->SetFieldValue(QStringLiteral("Capital"), QString::fromLatin1(country.Capital));
        MTExample->SetFieldValue(QStringLiteral("Continent"),
                                 QString::fromLatin1(country.Continent));
        MTExample->SetFieldValue(QStringLiteral("Area"), country.Area);
        MTExample->SetFieldValue(QStringLiteral("Population"), country.Population);
        MTExample->Post();
    }
    MTExample->First();
}

void TFMPreferences::CreateEditorPage() {
    auto* page = new QVBoxLayout(TSEditor);
    page->setContentsMargins(0, 0, 0, 0);

    Splitter2 = Named(new QSplitter(Qt::Vertical, TSEditor), "Splitter2");
    Splitter2->setHandleWidth(3);
    Splitter2->setChildrenCollapsible(false);
    page->addWidget(Splitter2);

    PCEditor = Named(new QTabWidget(Splitter2), "PCEditor");
    TSGeneral = Panel(nullptr, "TSGeneral");
    TSColor = Panel(nullptr, "TSColor");
    PCEditor->addTab(TSGeneral, QStringLiteral("General"));
    PCEditor->addTab(TSColor, QStringLiteral("Color"));

    SynEEditor = Named(new TTextEditor(Splitter2), "SynEEditor");
    SynSQLSyn1 = Named(new TSQLHighlighter(SynEEditor), "SynSQLSyn1");
    SynEEditor->setLexer(SynSQLSyn1);
    // "Users" is the one table the example knows, so it shows as a table name.
    SynSQLSyn1->TableNames()->Add(QStringLiteral("Users"));
    SynEEditor->setEdgeMode(QsciScintilla::EdgeLine);

    Splitter2->addWidget(PCEditor);
    Splitter2->addWidget(SynEEditor);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({154, 176});

    CreateGeneralPage();
    CreateColorPage();

    // The designed look, until the settings replace it when the dialog is shown.
    FExampleFont = DesignedExampleFont();
    FExampleColor = clNavy;
    ColorBoxEditorColor->SetSelected(clNavy);
    ApplyExampleLook();
    UpdateExampleGutter();
    UpdateMarginLine();
    SynEEditor->Lines()->Assign(ExampleSQL());
}

QStringList TFMPreferences::ExampleSQL() {
    return {
        QStringLiteral("/* This is example SQL */"),
        QStringLiteral("SELECT"),
        QStringLiteral("  UserID,"),
        QStringLiteral("  UserName"),
        QStringLiteral("FROM"),
        QStringLiteral("  Users"),
        QStringLiteral("WHERE("),
        QStringLiteral("  (UserID = 100) OR"),
        QStringLiteral("  (UserNAME = 'Guest')"),
        QStringLiteral(")"),
        QStringLiteral("ORDER BY"),
        QStringLiteral("  UserName"),
    };
}

void TFMPreferences::CreateGeneralPage() {
    auto* page = new QVBoxLayout(TSGeneral);
    page->setContentsMargins(2, 2, 2, 2);

    GBMarginAndGutter =
        Named(new QGroupBox(QStringLiteral(" Margin and Gutter "), TSGeneral), "GBMarginAndGutter");
    GBMarginAndGutter->setFixedHeight(66);
    page->addWidget(GBMarginAndGutter);
    auto* margin = new QGridLayout(GBMarginAndGutter);
    margin->setContentsMargins(8, 2, 8, 2);
    margin->setVerticalSpacing(0);
    ChBVisibleRightMargin =
        Named(new QCheckBox(QStringLiteral("Visible right margin"), GBMarginAndGutter),
              "ChBVisibleRightMargin");
    LRightMargin =
        Named(new QLabel(QStringLiteral("Right margin"), GBMarginAndGutter), "LRightMargin");
    SERightMargin = Named(new TPreferencesSpinEdit(GBMarginAndGutter), "SERightMargin");
    SERightMargin->setFixedSize(58, 22);
    SERightMargin->SetValue(80);
    LRightMargin->setBuddy(SERightMargin);
    ChBVisibleGutter = Named(new QCheckBox(QStringLiteral("Visible gutter"), GBMarginAndGutter),
                             "ChBVisibleGutter");
    LGutterWidth =
        Named(new QLabel(QStringLiteral("Gutter width"), GBMarginAndGutter), "LGutterWidth");
    SEGutterWidth = Named(new TPreferencesSpinEdit(GBMarginAndGutter), "SEGutterWidth");
    SEGutterWidth->setFixedSize(58, 22);
    SEGutterWidth->SetValue(30);
    LGutterWidth->setBuddy(SEGutterWidth);
    ChBVisibleRightMargin->setChecked(true);
    ChBVisibleGutter->setChecked(true);
    margin->addWidget(ChBVisibleRightMargin, 0, 0);
    margin->addWidget(LRightMargin, 0, 1, Qt::AlignRight);
    margin->addWidget(SERightMargin, 0, 2);
    margin->addWidget(ChBVisibleGutter, 1, 0);
    margin->addWidget(LGutterWidth, 1, 1, Qt::AlignRight);
    margin->addWidget(SEGutterWidth, 1, 2);
    margin->setColumnStretch(0, 1);

    GBFontAndColor =
        Named(new QGroupBox(QStringLiteral(" Font and Color "), TSGeneral), "GBFontAndColor");
    page->addWidget(GBFontAndColor, 1);
    auto* font = new QGridLayout(GBFontAndColor);
    font->setContentsMargins(8, 2, 8, 2);
    font->setVerticalSpacing(2);
    Label4 = Named(new QLabel(QStringLiteral("Font : "), GBFontAndColor), "Label4");
    LFontName = Named(new QLabel(QStringLiteral("Courier New (10)"), GBFontAndColor), "LFontName");
    LFontName->setFixedWidth(160);
    BtnBrowseFont = Named(new QPushButton(QStringLiteral("..."), GBFontAndColor), "BtnBrowseFont");
    BtnBrowseFont->setFixedSize(18, 18);
    BtnBrowseFont->setAutoDefault(false);
    Label5 = Named(new QLabel(QStringLiteral("Color : "), GBFontAndColor), "Label5");
    ColorBoxEditorColor =
        Named(new TPreferencesColorBox(false, GBFontAndColor), "ColorBoxEditorColor");
    Label5->setBuddy(ColorBoxEditorColor);
    font->addWidget(Label4, 0, 0);
    font->addWidget(LFontName, 0, 1);
    font->addWidget(BtnBrowseFont, 0, 2, Qt::AlignLeft);
    font->addWidget(Label5, 1, 0);
    font->addWidget(ColorBoxEditorColor, 1, 1, 1, 2);
    font->setColumnStretch(3, 1);

    connect(ChBVisibleRightMargin, &QCheckBox::toggled, this,
            GuardedSlot([this] { ChBVisibleRightMarginClick(); }));
    connect(SERightMargin, &TPreferencesSpinEdit::Change, this,
            GuardedSlot([this] { SERightMarginChange(); }));
    connect(ChBVisibleGutter, &QCheckBox::toggled, this,
            GuardedSlot([this] { ChBVisibleGutterClick(); }));
    connect(SEGutterWidth, &TPreferencesSpinEdit::Change, this,
            GuardedSlot([this] { SEGutterWidthChange(); }));
    connect(BtnBrowseFont, &QPushButton::clicked, this,
            GuardedSlot([this] { BtnBrowseFontClick(); }));
    connect(ColorBoxEditorColor, &QComboBox::activated, this,
            GuardedSlot([this] { ColorBoxEditorColorChange(); }));
}

void TFMPreferences::CreateColorPage() {
    auto* page = new QHBoxLayout(TSColor);
    page->setContentsMargins(2, 2, 2, 2);

    LBAttributes = Named(new QListWidget(TSColor), "LBAttributes");
    LBAttributes->setFixedWidth(121);
    LBAttributes->setSelectionMode(QAbstractItemView::SingleSelection);
    page->addWidget(LBAttributes);

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    page->addLayout(right, 1);

    GBTextAttributes =
        Named(new QGroupBox(QStringLiteral(" Text Attributes "), TSColor), "GBTextAttributes");
    GBTextAttributes->setFixedHeight(43);
    auto* style = new QHBoxLayout(GBTextAttributes);
    style->setContentsMargins(8, 0, 8, 0);
    ChBBold = Named(new QCheckBox(QStringLiteral("Bold"), GBTextAttributes), "ChBBold");
    ChBItalic = Named(new QCheckBox(QStringLiteral("Italic"), GBTextAttributes), "ChBItalic");
    ChBUnderline =
        Named(new QCheckBox(QStringLiteral("Underline"), GBTextAttributes), "ChBUnderline");
    style->addWidget(ChBBold);
    style->addWidget(ChBItalic);
    style->addWidget(ChBUnderline);
    right->addWidget(GBTextAttributes);

    GBDefaults = Named(new QGroupBox(QStringLiteral(" Use default for "), TSColor), "GBDefaults");
    GBDefaults->setFixedHeight(38);
    auto* defaults = new QHBoxLayout(GBDefaults);
    defaults->setContentsMargins(8, 0, 8, 0);
    ChBDefaultForeground =
        Named(new QCheckBox(QStringLiteral("Foreground"), GBDefaults), "ChBDefaultForeground");
    ChBDefaultBackground =
        Named(new QCheckBox(QStringLiteral("Background"), GBDefaults), "ChBDefaultBackground");
    defaults->addWidget(ChBDefaultForeground);
    defaults->addWidget(ChBDefaultBackground);
    right->addWidget(GBDefaults);

    GBColors = Named(new QGroupBox(QStringLiteral(" Colors "), TSColor), "GBColors");
    auto* colors = new QHBoxLayout(GBColors);
    colors->setContentsMargins(8, 0, 8, 0);
    Label6 = Named(new QLabel(QStringLiteral("FG : "), GBColors), "Label6");
    ColorBoxFG = Named(new TPreferencesColorBox(true, GBColors), "ColorBoxFG");
    Label7 = Named(new QLabel(QStringLiteral("BG : "), GBColors), "Label7");
    ColorBoxBG = Named(new TPreferencesColorBox(true, GBColors), "ColorBoxBG");
    Label6->setBuddy(ColorBoxFG);
    Label7->setBuddy(ColorBoxBG);
    colors->addWidget(Label6);
    colors->addWidget(ColorBoxFG, 1);
    colors->addWidget(Label7);
    colors->addWidget(ColorBoxBG, 1);
    right->addWidget(GBColors, 1);

    connect(LBAttributes, &QListWidget::currentRowChanged, this,
            GuardedSlot([this] { LBAttributesClick(); }));
    for (QCheckBox* box : {ChBBold, ChBItalic, ChBUnderline})
        connect(box, &QCheckBox::toggled, this, GuardedSlot([this] { ChangeAttrClick(); }));
    for (TPreferencesColorBox* box : {ColorBoxFG, ColorBoxBG})
        connect(box, &QComboBox::activated, this, GuardedSlot([this] { ChangeAttrClick(); }));
    // Only the user's clicks: ShowAttribute sets the lists' state itself.
    connect(ChBDefaultForeground, &QCheckBox::clicked, this,
            GuardedSlot([this] { ChBDefaultForegroundClick(); }));
    connect(ChBDefaultBackground, &QCheckBox::clicked, this,
            GuardedSlot([this] { ChBDefaultBackgroundClick(); }));
}

// --- showing, navigating, closing ----------------------------------------------------

void TFMPreferences::showEvent(QShowEvent* event) {
    TFMDialog::showEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TFMPreferences::FormShow() {
    LoadGridPage();
    LoadEditorPage();
    FillAttributeList();
    // From here on only the tree changes the page.
    PCPreferences->tabBar()->hide();
    QTreeWidgetItem* first = TVPages->topLevelItem(0);
    TVPages->setCurrentItem(first);
    first->setSelected(true);
    PCPreferences->setCurrentIndex(0);
    STCategoryTitle->setText(PCPreferences->tabText(0));
    PCEditor->setCurrentIndex(0);
}

void TFMPreferences::TVPagesClick() {
    ShowSelectedCategory();
}

void TFMPreferences::TVPagesKeyUp() {
    ShowSelectedCategory();
}

void TFMPreferences::ShowSelectedCategory() {
    QTreeWidgetItem* node = TVPages->currentItem();
    if (!node || !node->isSelected())
        return;
    QTreeWidgetItem* parentNode = node->parent();
    const int index =
        parentNode ? parentNode->indexOfChild(node) : TVPages->indexOfTopLevelItem(node);
    if (index < 0 || index >= PCPreferences->count())
        return;
    PCPreferences->setCurrentIndex(index);
    STCategoryTitle->setText(PCPreferences->tabText(index));
}

void TFMPreferences::BtnOKClick() {
    const QString budget = EFetchBudget->text().trimmed();
    if (!budget.isEmpty() && !TMemoryBudget::ParseSize(budget)) {
        SetModalResult(mrNone);
        ShowErrorBox(QStringLiteral("\"%1\" is not a size of memory: write it as 500M or 2G, "
                                    "or leave it empty for half of the available memory.")
                         .arg(budget));
        EFetchBudget->setFocus();
        return;
    }
    StoreEditorPage();
    StoreGridPage();
}

// --- "Grids" -------------------------------------------------------------------------

bool TFMPreferences::GetUseODD() const {
    return ChBUseODD->isChecked();
}
void TFMPreferences::SetUseODD(bool value) {
    ChBUseODD->setChecked(value);
}

void TFMPreferences::SetODDColor(TColor color) {
    FODDColor = color;
    QPalette palette = STODDColor->palette();
    palette.setColor(QPalette::Window, ColorToQColor(color, palette.color(QPalette::Window)));
    STODDColor->setPalette(palette);
    DBGExalpe->viewport()->update();
}

bool TFMPreferences::GetFlatStyle() const {
    return ChBUseFlat->isChecked();
}
void TFMPreferences::SetFlatStyle(bool value) {
    ChBUseFlat->setChecked(value);
}
bool TFMPreferences::GetIncSearch() const {
    return ChBUseIncSearch->isChecked();
}
void TFMPreferences::SetIncSearch(bool value) {
    ChBUseIncSearch->setChecked(value);
}
bool TFMPreferences::GetAutoIncSearch() const {
    return ChBAutoIncSearch->isChecked();
}
void TFMPreferences::SetAutoIncSearch(bool value) {
    ChBAutoIncSearch->setChecked(value);
}

void TFMPreferences::LoadGridPage() {
    const TGridSettings& settings = *FGridSettingsCopy;
    SetUseODD(settings.UseDichromaticColor);
    SetODDColor(settings.DichromaticColor);
    SetFlatStyle(settings.FlatStyle);
    SetIncSearch(settings.IncSearch);
    SetAutoIncSearch(settings.PreferIncSearch);
    EFetchBudget->setText(settings.FetchMemoryBudget);
}

void TFMPreferences::StoreGridPage() {
    TGridSettings& settings = *FGridSettingsCopy;
    settings.UseDichromaticColor = GetUseODD();
    settings.DichromaticColor = GetODDColor();
    settings.FlatStyle = GetFlatStyle();
    settings.IncSearch = GetIncSearch();
    // Kept as checked even while the box is disabled.
    settings.PreferIncSearch = GetAutoIncSearch();
    settings.FetchMemoryBudget = EFetchBudget->text().trimmed();
}

void TFMPreferences::ChBUseODDClick() {
    DBGExalpe->viewport()->update();
}

QString TFMPreferences::CustomColorEntry(TColor color) {
    const auto rgb = static_cast<std::uint32_t>(color) & 0xFFFFFFu;
    return QStringLiteral("ColorA=") + QString::number(rgb, 16).toUpper().rightJustified(2, u'0');
}

void TFMPreferences::BtnBrowseODDColorClick() {
    CDGrid->CustomColors = QStringList{CustomColorEntry(GetODDColor())};
    if (CDGrid->Execute(this))
        SetODDColor(CDGrid->Color);
}

void TFMPreferences::ChBUseFlatClick() {
    DBGExalpe->SetFlat(ChBUseFlat->isChecked());
}

void TFMPreferences::ChBUseIncSearchClick() {
    const bool on = ChBUseIncSearch->isChecked();
    DBGExalpe->SetOption(dghIncSearch, on);
    ChBAutoIncSearch->setEnabled(on);
    // A box that has just been disabled loses its tick, which runs its own behaviour.
    ChBAutoIncSearch->setChecked(ChBAutoIncSearch->isChecked() && ChBAutoIncSearch->isEnabled());
}

void TFMPreferences::ChBAutoIncSearchClick() {
    DBGExalpe->SetOption(dghPreferIncSearch, ChBAutoIncSearch->isChecked());
}

void TFMPreferences::DBGExalpeGetCellParams(TGridCellParams& params) {
    if (!GetUseODD())
        return;
    const QColor own = DBGExalpe->palette().color(QPalette::Base);
    params.Background = params.RecNo % 2 == 0 ? ColorToQColor(GetODDColor(), own) : own;
}

// --- "Editor": "General" -------------------------------------------------------------

bool TFMPreferences::GetVisibleRightMargin() const {
    return ChBVisibleRightMargin->isChecked();
}
void TFMPreferences::SetVisibleRightMargin(bool value) {
    ChBVisibleRightMargin->setChecked(value);
}
int TFMPreferences::GetRightMargin() const {
    return SERightMargin->Value();
}
void TFMPreferences::SetRightMargin(int value) {
    SERightMargin->SetValue(value);
}
bool TFMPreferences::GetVisibleGutter() const {
    return ChBVisibleGutter->isChecked();
}
void TFMPreferences::SetVisibleGutter(bool value) {
    ChBVisibleGutter->setChecked(value);
}
int TFMPreferences::GetGutterWidth() const {
    return SEGutterWidth->Value();
}
void TFMPreferences::SetGutterWidth(int value) {
    SEGutterWidth->SetValue(value);
}

void TFMPreferences::SetExampleFont(const TFont& font) {
    FExampleFont.Assign(font);
    LFontName->setText(FontCaption(FExampleFont));
    ApplyExampleLook();
}

QString TFMPreferences::FontCaption(const TFont& font) {
    return QStringLiteral("%1 (%2)").arg(font.Name()).arg(font.Size());
}

TColor TFMPreferences::GetEditorColor() const {
    return ColorBoxEditorColor->Selected();
}
void TFMPreferences::SetEditorColor(TColor color) {
    ColorBoxEditorColor->SetSelected(color);
}

const TAttributes& TFMPreferences::GetWorkingAttributes(int index) const {
    return *FWorkingAttributes.at(static_cast<std::size_t>(index));
}

void TFMPreferences::SetWorkingAttributes(int index, const TAttributes& attributes) {
    FWorkingAttributes.at(static_cast<std::size_t>(index))->Assign(attributes);
}

void TFMPreferences::LoadEditorPage() {
    const TEditorSettings& settings = *FEditorSettingsCopy;
    CheckAndRun(ChBVisibleRightMargin, settings.VisibleRightMargin,
                [this] { ChBVisibleRightMarginClick(); });
    SetRightMargin(settings.RightMargin);
    CheckAndRun(ChBVisibleGutter, settings.VisibleGutter, [this] { ChBVisibleGutterClick(); });
    SetGutterWidth(settings.GutterWidth);
    SetExampleFont(settings.EditorFont);
    SetEditorColor(settings.EditorColor);
    ColorBoxEditorColorChange();
    for (int i = 0; i < TokenClassCount; ++i)
        SetWorkingAttributes(i, settings.Attri(i));
    ApplyAttributesToExample();
}

void TFMPreferences::StoreEditorPage() {
    TEditorSettings& settings = *FEditorSettingsCopy;
    // Taken whether or not the controls are enabled.
    settings.VisibleRightMargin = GetVisibleRightMargin();
    settings.RightMargin = GetRightMargin();
    settings.VisibleGutter = GetVisibleGutter();
    settings.GutterWidth = GetGutterWidth();
    settings.EditorFont.Assign(GetExampleFont());
    settings.EditorColor = GetEditorColor();
    for (int i = 0; i < TokenClassCount; ++i)
        settings.Attri(i).Assign(GetWorkingAttributes(i));
}

void TFMPreferences::ApplyExampleLook() {
    const QPalette palette = SynEEditor->palette();
    const QFont font = EditorQFont(FExampleFont);
    const QColor fontColor = ColorToQColor(FExampleFont.Color(), palette.color(QPalette::Text));
    const QColor background = ColorToQColor(FExampleColor, palette.color(QPalette::Base));
    SynEEditor->setFont(font);
    SynSQLSyn1->SetBaseLook(font, fontColor, background);
    SynEEditor->setCaretForegroundColor(fontColor);
    // The margin line is measured in the font's characters.
    SERightMarginChange();
    UpdateMarginLine();
    // The gutter's numbers are in the same font.
    UpdateExampleGutter();
}

void TFMPreferences::UpdateExampleGutter() {
    // Drawn as a console's editor will draw it: in the font being chosen and
    // the gutter colours of the settings.
    ApplyGutterLook(*SynEEditor, ChBVisibleGutter->isChecked(), SEGutterWidth->Value(),
                    FEditorSettingsCopy->GutterAttri, FExampleFont);
}

void TFMPreferences::UpdateMarginLine() {
    // A hidden margin line is drawn in the background colour; it follows
    // later background changes so that it stays hidden.
    SynEEditor->setEdgeColor(
        FMarginLineVisible
            ? ColorToQColor(clSilver)
            : ColorToQColor(FExampleColor, SynEEditor->palette().color(QPalette::Base)));
}

void TFMPreferences::ChBVisibleRightMarginClick() {
    const bool on = ChBVisibleRightMargin->isChecked();
    LRightMargin->setEnabled(on);
    SERightMargin->setEnabled(on);
    FMarginLineVisible = on;
    UpdateMarginLine();
}

void TFMPreferences::SERightMarginChange() {
    SynEEditor->SetRightMargin(SERightMargin->Value(), EditorQFont(FExampleFont));
}

void TFMPreferences::ChBVisibleGutterClick() {
    const bool on = ChBVisibleGutter->isChecked();
    LGutterWidth->setEnabled(on);
    SEGutterWidth->setEnabled(on);
    UpdateExampleGutter();
}

void TFMPreferences::SEGutterWidthChange() {
    UpdateExampleGutter();
}

void TFMPreferences::BtnBrowseFontClick() {
    FDEditorFont->Font.Assign(GetExampleFont());
    if (FDEditorFont->Execute(this))
        SetExampleFont(FDEditorFont->Font);
}

void TFMPreferences::ColorBoxEditorColorChange() {
    FExampleColor = ColorBoxEditorColor->Selected();
    ApplyExampleLook();
}

// --- "Editor": "Color" ---------------------------------------------------------------

void TFMPreferences::FillAttributeList() {
    const QSignalBlocker blocker(LBAttributes);
    LBAttributes->clear();
    // Alphabetical by caption, whatever the order of the token classes.
    std::array<int, TokenClassCount> order{};
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        return QString::compare(TEditorSettings::AttriCaption(a), TEditorSettings::AttriCaption(b),
                                Qt::CaseInsensitive) < 0;
    });
    for (int index : order) {
        auto* item = new QListWidgetItem(TEditorSettings::AttriCaption(index), LBAttributes);
        item->setData(Qt::UserRole, index);
    }
    LBAttributes->setCurrentRow(0);
    ShowAttribute(GetWorkingAttributes(order[0]));
}

TAttributes* TFMPreferences::SelectedWorkingAttributes() const {
    const QListWidgetItem* item = LBAttributes->currentItem();
    if (!item)
        return nullptr;
    return FWorkingAttributes.at(static_cast<std::size_t>(item->data(Qt::UserRole).toInt())).get();
}

void TFMPreferences::LBAttributesClick() {
    if (const TAttributes* attributes = SelectedWorkingAttributes())
        ShowAttribute(*attributes);
}

void TFMPreferences::ShowAttribute(const TAttributes& Attr) {
    FShowingAttribute = true;
    ChBBold->setChecked((Attr.Style & fsBold) != 0);
    ChBItalic->setChecked((Attr.Style & fsItalic) != 0);
    ChBUnderline->setChecked((Attr.Style & fsUnderline) != 0);
    ChBDefaultForeground->setChecked(Attr.Foreground == clNone);
    ColorBoxFG->setEnabled(!ChBDefaultForeground->isChecked());
    ChBDefaultBackground->setChecked(Attr.Background == clNone);
    ColorBoxBG->setEnabled(!ChBDefaultBackground->isChecked());
    ColorBoxFG->SetSelected(Attr.Foreground);
    ColorBoxBG->SetSelected(Attr.Background);
    FShowingAttribute = false;
}

void TFMPreferences::ChBDefaultForegroundClick() {
    ColorBoxFG->setEnabled(!ChBDefaultForeground->isChecked());
}

void TFMPreferences::ChBDefaultBackgroundClick() {
    ColorBoxBG->setEnabled(!ChBDefaultBackground->isChecked());
}

void TFMPreferences::ChangeAttrClick() {
    if (FShowingAttribute)
        return;
    StoreAttribute();
}

void TFMPreferences::StoreAttribute() {
    TAttributes attributes;
    TFontStyles style = 0;
    if (ChBBold->isChecked())
        style |= fsBold;
    if (ChBItalic->isChecked())
        style |= fsItalic;
    if (ChBUnderline->isChecked())
        style |= fsUnderline;
    attributes.Style = style;
    // The " Use default for " boxes are not consulted: a disabled list still
    // gives its selection.
    attributes.Foreground = ColorBoxFG->Selected();
    attributes.Background = ColorBoxBG->Selected();
    if (TAttributes* working = SelectedWorkingAttributes())
        working->Assign(attributes);
    ApplyAttributesToExample();
}

void TFMPreferences::ApplyAttributesToExample() {
    for (int i = 0; i < TokenClassCount; ++i) {
        const int tokenClass = TSQLHighlighter::AttriIndex(TEditorSettings::AttriName(i));
        if (tokenClass < 0)
            continue;
        const TAttributes& working = GetWorkingAttributes(i);
        TSQLHighlighter::TAttri attri = SynSQLSyn1->Attri(tokenClass);
        attri.Foreground = working.Foreground;
        attri.Background = working.Background;
        attri.Style = working.Style;
        SynSQLSyn1->SetAttri(tokenClass, attri);
    }
}

// --- the main window's "Preferences ..." ---------------------------------------------

void RunPreferences(TFMMain* owner, const QString& caption) {
    if (!AppGridSettings || !AppEditorSettings)
        throw Exception(QStringLiteral("The program's settings are not loaded"));
    std::unique_ptr<TFMPreferences> dialog(CreateForm<TFMPreferences>(owner));
    dialog->setWindowTitle(caption);
    dialog->GridSettingsCopy().Assign(*AppGridSettings);
    dialog->EditorSettingsCopy().Assign(*AppEditorSettings);
    if (dialog->exec() == mrOk) {
        AppGridSettings->Assign(dialog->GridSettingsCopy());
        AppEditorSettings->Assign(dialog->EditorSettingsCopy());
    }
}

void InstallPreferences() {
    TFMMain::PreferencesRunner() = [](TFMMain* owner, const QString& caption) {
        RunPreferences(owner, caption);
    };
}

} // namespace tessaly
