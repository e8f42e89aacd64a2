#pragma once

#include "platform/vcl/Colors.h"
#include "platform/vcl/Font.h"
#include "settings/EditorSettings.h"
#include "shell/DlgForm.h"

#include <array>
#include <memory>

class QCheckBox;
class QLineEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;

namespace tessaly {

class TDBGrid;
class TFMMain;
class TGridSettings;
class TMemTable;
class TPreferencesColorBox;
class TPreferencesColorDialog;
class TPreferencesFontDialog;
class TPreferencesSpinEdit;
class TSQLHighlighter;
class TTextEditor;
struct TGridCellParams;

// The preferences dialog: the look of the result grids ("Grids") and of the
// SQL editor ("Editor"), each with a live example. It edits only its own
// copies; the opener fills them before showing it and takes them back after
// OK. While it is open the attribute sets of the fifteen token classes live
// in working sets that the "Color" sub-page edits; OK puts them into the copy.
class TFMPreferences : public TFMDialog {
    Q_OBJECT

public:
    explicit TFMPreferences(QWidget* parent = nullptr);
    ~TFMPreferences() override;

    TGridSettings& GridSettingsCopy() const { return *FGridSettingsCopy; }
    TEditorSettings& EditorSettingsCopy() const { return *FEditorSettingsCopy; }

    // --- the frame: category tree, title strip, pages ---
    QSplitter* Splitter1 = nullptr;
    QTreeWidget* TVPages = nullptr;
    QWidget* PMain = nullptr;
    QLabel* STCategoryTitle = nullptr;
    QTabWidget* PCPreferences = nullptr;
    QWidget* TSGrids = nullptr;
    QWidget* TSEditor = nullptr;

    // --- "Grids" ---
    QWidget* PGridOptions = nullptr;
    QGroupBox* GBODDOptions = nullptr;
    QCheckBox* ChBUseODD = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* STODDColor = nullptr;
    QPushButton* BtnBrowseODDColor = nullptr;
    QWidget* PGORight = nullptr;
    QCheckBox* ChBUseFlat = nullptr;
    QCheckBox* ChBUseIncSearch = nullptr;
    QCheckBox* ChBAutoIncSearch = nullptr;
    // The memory a result's rows may take before the fetch pauses ("500M",
    // "2G"); empty for half of what is available when a statement starts.
    QLineEdit* EFetchBudget = nullptr;
    QGroupBox* GBExampleGrid = nullptr;
    TDBGrid* DBGExalpe = nullptr;
    TMemTable* MTExample = nullptr;
    std::unique_ptr<TPreferencesColorDialog> CDGrid;

    // --- "Editor" ---
    QSplitter* Splitter2 = nullptr;
    QTabWidget* PCEditor = nullptr;
    QWidget* TSGeneral = nullptr;
    QWidget* TSColor = nullptr;
    TTextEditor* SynEEditor = nullptr;
    TSQLHighlighter* SynSQLSyn1 = nullptr;
    // "General"
    QGroupBox* GBMarginAndGutter = nullptr;
    QCheckBox* ChBVisibleRightMargin = nullptr;
    QLabel* LRightMargin = nullptr;
    TPreferencesSpinEdit* SERightMargin = nullptr;
    QCheckBox* ChBVisibleGutter = nullptr;
    QLabel* LGutterWidth = nullptr;
    TPreferencesSpinEdit* SEGutterWidth = nullptr;
    QGroupBox* GBFontAndColor = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* LFontName = nullptr;
    QPushButton* BtnBrowseFont = nullptr;
    QLabel* Label5 = nullptr;
    TPreferencesColorBox* ColorBoxEditorColor = nullptr;
    std::unique_ptr<TPreferencesFontDialog> FDEditorFont;
    // "Color"
    QListWidget* LBAttributes = nullptr;
    QGroupBox* GBTextAttributes = nullptr;
    QCheckBox* ChBBold = nullptr;
    QCheckBox* ChBItalic = nullptr;
    QCheckBox* ChBUnderline = nullptr;
    QGroupBox* GBDefaults = nullptr;
    QCheckBox* ChBDefaultForeground = nullptr;
    QCheckBox* ChBDefaultBackground = nullptr;
    QGroupBox* GBColors = nullptr;
    QLabel* Label6 = nullptr;
    TPreferencesColorBox* ColorBoxFG = nullptr;
    QLabel* Label7 = nullptr;
    TPreferencesColorBox* ColorBoxBG = nullptr;

    // --- one getter and one setter per control that holds a setting ---
    bool GetUseODD() const;
    void SetUseODD(bool value);
    TColor GetODDColor() const { return FODDColor; }
    void SetODDColor(TColor color);
    bool GetFlatStyle() const;
    void SetFlatStyle(bool value);
    bool GetIncSearch() const;
    void SetIncSearch(bool value);
    bool GetAutoIncSearch() const;
    void SetAutoIncSearch(bool value);

    bool GetVisibleRightMargin() const;
    void SetVisibleRightMargin(bool value);
    int GetRightMargin() const;
    void SetRightMargin(int value);
    bool GetVisibleGutter() const;
    void SetVisibleGutter(bool value);
    int GetGutterWidth() const;
    void SetGutterWidth(int value);
    // The example editor's font, kept as the full description (colour and
    // charset included) so that it goes back into the settings unchanged.
    const TFont& GetExampleFont() const { return FExampleFont; }
    void SetExampleFont(const TFont& font);
    TColor GetEditorColor() const;
    void SetEditorColor(TColor color);
    // The working set of token class `index`, in the order of TEditorSettings.
    const TAttributes& GetWorkingAttributes(int index) const;
    void SetWorkingAttributes(int index, const TAttributes& attributes);

    // The working set shown on the "Color" sub-page; nullptr when no item is selected.
    TAttributes* SelectedWorkingAttributes() const;
    // "Courier New (10)".
    static QString FontCaption(const TFont& font);
    // "ColorA=C0C0C0": the custom colour entry the colour dialog gets for the swatch.
    static QString CustomColorEntry(TColor color);
    // The example rows: name, capital, continent, area, population.
    struct TExampleCountry {
        const char* Name;
        const char* Capital;
        const char* Continent;
        double Area;
        double Population;
    };
    static const std::array<TExampleCountry, 18>& ExampleCountries();
    // The twelve lines of the example editor.
    static QStringList ExampleSQL();

protected:
    void showEvent(QShowEvent* event) override;
    void BtnOKClick() override;

private:
    void CreateFrame();
    void CreateGridsPage();
    void CreateEditorPage();
    void CreateGeneralPage();
    void CreateColorPage();
    void FillExampleTable();

    void FormShow();
    void TVPagesClick();
    void TVPagesKeyUp();
    void ShowSelectedCategory();

    void LoadGridPage();
    void StoreGridPage();
    void ChBUseODDClick();
    void BtnBrowseODDColorClick();
    void ChBUseFlatClick();
    void ChBUseIncSearchClick();
    void ChBAutoIncSearchClick();
    void DBGExalpeGetCellParams(TGridCellParams& params);

    void LoadEditorPage();
    void StoreEditorPage();
    void FillAttributeList();
    void ShowAttribute(const TAttributes& Attr);
    void StoreAttribute();
    void ApplyAttributesToExample();
    void ApplyExampleLook();
    void UpdateExampleGutter();
    void UpdateMarginLine();
    void ChBVisibleRightMarginClick();
    void SERightMarginChange();
    void ChBVisibleGutterClick();
    void SEGutterWidthChange();
    void BtnBrowseFontClick();
    void ColorBoxEditorColorChange();
    void LBAttributesClick();
    void ChBDefaultForegroundClick();
    void ChBDefaultBackgroundClick();
    void ChangeAttrClick();

    std::unique_ptr<TGridSettings> FGridSettingsCopy;
    std::unique_ptr<TEditorSettings> FEditorSettingsCopy;
    std::array<std::unique_ptr<TAttributes>, TokenClassCount> FWorkingAttributes;

    TColor FODDColor = clSilver;
    TFont FExampleFont;
    TColor FExampleColor = clNavy;
    bool FMarginLineVisible = true;
    // Set while ShowAttribute fills the attribute controls: their change
    // events must not write the values back.
    bool FShowingAttribute = false;
};

// What the main window's "Preferences ..." runs: the dialog owned by `owner`
// under `caption`, filled from AppGridSettings and AppEditorSettings, and
// only after OK copied back into them. Nothing is written to the store.
void RunPreferences(TFMMain* owner, const QString& caption);
// Makes the main window run RunPreferences.
void InstallPreferences();

} // namespace tessaly
