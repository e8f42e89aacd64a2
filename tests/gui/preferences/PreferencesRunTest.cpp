// The dialog as the main window runs it: copied in from the program's
// settings, copied back only after OK, never written to the store by itself.
#include "PreferencesFixture.h"

#include "platform/registry/Registry.h"
#include "settings/PreferencesSpinEdit.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"

#include "support/ModalHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace tessaly;

namespace {

class PreferencesRunTest : public test::PreferencesFixture {
protected:
    void TearDown() override {
        main.reset();
        TFMMain::PreferencesRunner() = nullptr;
        PreferencesFixture::TearDown();
    }

    // Runs the dialog as the main window does, working in it with `work`.
    bool Run(const std::function<void(TFMPreferences&)>& work) {
        test::ModalWatcher watcher([&](QWidget* w) {
            auto* d = qobject_cast<TFMPreferences*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Preferences ..."));
            work(*d);
            if (d->isVisible())
                d->close();
        });
        RunPreferences(main.get(), QStringLiteral("Preferences ..."));
        return watcher.ModalSeen();
    }

    // Changes on both pages, as a user makes them.
    static void ChangeEverything(TFMPreferences& d) {
        ClickCheckBox(d.ChBUseFlat);
        ClickCheckBox(d.ChBUseIncSearch);
        ClickCheckBox(d.ChBUseODD);
        ShowCategory(d, QStringLiteral("Editor"));
        ClickCheckBox(d.ChBVisibleGutter);
        d.SERightMargin->setFocus();
        QTest::keyClick(d.SERightMargin, Qt::Key_Up);
        ShowEditorSubPage(d, 1);
        SelectAttribute(d, QStringLiteral("Key"));
        ClickCheckBox(d.ChBBold);
    }

    std::unique_ptr<TFMMain> main;
};

TEST_F(PreferencesRunTest, OkWithoutChangesKeepsBothObjectsRegistryPathsIncluded) {
    const std::function<void()> setups[] = {
        [] {}, // the defaults
        [] {
            AppGridSettings->Assign(UnusualGridSettings(GridSettingsKeyPath));
            AppEditorSettings->Assign(UnusualEditorSettings(EditorSettingsKeyPath));
        },
    };
    for (const auto& setup : setups) {
        setup();
        const TGridSettings grid = [] {
            TGridSettings s;
            s.Assign(*AppGridSettings);
            return s;
        }();
        TEditorSettings editor;
        editor.Assign(*AppEditorSettings);

        ASSERT_TRUE(Run([](TFMPreferences& d) { Click(d.BtnOK); }));
        EXPECT_EQ(*AppGridSettings, grid);
        EXPECT_EQ(*AppEditorSettings, editor);
        EXPECT_EQ(AppGridSettings->RegistryPath, GridSettingsKeyPath);
        EXPECT_EQ(AppEditorSettings->RegistryPath, EditorSettingsKeyPath);
    }
}

TEST_F(PreferencesRunTest, ChangesReachTheProgramOnlyOnOK) {
    TGridSettings gridBefore;
    gridBefore.Assign(*AppGridSettings);
    TEditorSettings editorBefore;
    editorBefore.Assign(*AppEditorSettings);

    // Every way out but OK copies nothing.
    const std::function<void(TFMPreferences&)> closes[] = {
        [](TFMPreferences& d) { Click(d.BtnCancel); },
        [](TFMPreferences& d) { d.close(); }, // the window's close box
    };
    for (const auto& close : closes) {
        ASSERT_TRUE(Run([&](TFMPreferences& d) {
            ChangeEverything(d);
            close(d);
        }));
        EXPECT_EQ(*AppGridSettings, gridBefore);
        EXPECT_EQ(*AppEditorSettings, editorBefore);
    }

    ASSERT_TRUE(Run([](TFMPreferences& d) {
        ChangeEverything(d);
        d.LBAttributes->setFocus();
        QTest::keyClick(d.LBAttributes, Qt::Key_Return, Qt::ControlModifier); // Ctrl+Enter is OK
    }));
    EXPECT_TRUE(AppGridSettings->FlatStyle);
    EXPECT_FALSE(AppGridSettings->IncSearch);
    EXPECT_FALSE(AppGridSettings->UseDichromaticColor);
    EXPECT_FALSE(AppEditorSettings->VisibleGutter);
    EXPECT_EQ(AppEditorSettings->RightMargin, 81);
    EXPECT_EQ(AppEditorSettings->KeyAttri.Style, fsBold);
    EXPECT_EQ(AppGridSettings->RegistryPath, GridSettingsKeyPath);
    EXPECT_EQ(AppEditorSettings->RegistryPath, EditorSettingsKeyPath);
    // Nothing has been written yet.
    TRegistry registry;
    EXPECT_FALSE(registry.KeyExists(GridSettingsKeyPath));
    EXPECT_FALSE(registry.KeyExists(EditorSettingsKeyPath));
}

TEST_F(PreferencesRunTest, OpensOnGridsWhateverPageWasShownLastTime) {
    ASSERT_TRUE(Run([](TFMPreferences& d) {
        ShowCategory(d, QStringLiteral("Editor"));
        ShowEditorSubPage(d, 1);
        EXPECT_EQ(d.PCPreferences->currentIndex(), 1);
        Click(d.BtnOK);
    }));
    ASSERT_TRUE(Run([](TFMPreferences& d) {
        EXPECT_EQ(d.TVPages->currentItem()->text(0), QStringLiteral("Grids"));
        EXPECT_EQ(d.PCPreferences->currentIndex(), 0);
        EXPECT_EQ(d.STCategoryTitle->text(), QStringLiteral("Grids"));
        Click(d.BtnCancel);
    }));
}

TEST_F(PreferencesRunTest, MainWindowActionRunsItAndTheChoiceSurvivesARestart) {
    InstallPreferences();
    main = std::make_unique<TFMMain>();
    main->show();
    QCoreApplication::processEvents();

    test::ModalWatcher watcher([this](QWidget* w) {
        auto* d = qobject_cast<TFMPreferences*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->parentWidget(), main.get());
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Preferences ..."));
        ChangeEverything(*d);
        Click(d->BtnOK);
    });
    main->acPreferences->trigger();
    ASSERT_TRUE(watcher.ModalSeen());
    EXPECT_TRUE(AppGridSettings->FlatStyle);

    // The main window writes the settings when it goes; the next start reads them.
    main.reset();
    FreeAppSettings();
    CreateAppSettings();
    main = std::make_unique<TFMMain>();
    EXPECT_TRUE(AppGridSettings->FlatStyle);
    EXPECT_FALSE(AppGridSettings->IncSearch);
    EXPECT_FALSE(AppEditorSettings->VisibleGutter);
    EXPECT_EQ(AppEditorSettings->RightMargin, 81);
    EXPECT_EQ(AppEditorSettings->KeyAttri.Style, fsBold);
}

} // namespace
