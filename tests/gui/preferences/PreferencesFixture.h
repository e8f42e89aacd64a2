#pragma once

#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Preferences.h"

#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QCheckBox;
class QWidget;

namespace tessaly::test {

// A fresh settings folder, the program's settings objects, and a preferences
// dialog shown the way the main window shows it (filled first), though not
// modally so that the test can work in it.
class PreferencesFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TFMPreferences& Open(const TGridSettings& grid = TGridSettings(),
                         const TEditorSettings& editor = TEditorSettings());
    // Closes with OK or Cancel by a mouse click on the button.
    void ClickOK();
    void ClickCancel();

    // Real mouse clicks on the controls.
    static void Click(QWidget* widget);
    static void ClickCheckBox(QCheckBox* box);
    static void ShowCategory(TFMPreferences& d, const QString& caption);
    static void ShowEditorSubPage(TFMPreferences& d, int index);
    static void SelectAttribute(TFMPreferences& d, const QString& caption);
    void ShowCategory(const QString& caption) { ShowCategory(*dialog, caption); }
    void ShowEditorSubPage(int index) { ShowEditorSubPage(*dialog, index); }
    void SelectAttribute(const QString& caption) { SelectAttribute(*dialog, caption); }

    // Settings that differ from the defaults in every field, colours no list
    // offers, a system colour and a disabled-but-checked auto search included.
    static TGridSettings UnusualGridSettings(const QString& registryPath);
    static TEditorSettings UnusualEditorSettings(const QString& registryPath);

    ConfigHomeGuard home;
    std::unique_ptr<TFMPreferences> dialog;
};

} // namespace tessaly::test
