#pragma once

#include "history/HistoryStore.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tessaly {

class THistoryRecorder;

// The statements that ran, newest first: a search box over their text, filters
// by alias, outcome and date, and the entries found. Enter or a double click
// puts the statement into the editor of the console `TargetEditor` answers,
// at its caret; it does not run it. Delete removes the selected entries,
// "Clear all" every one after asking.
class TFMHistory : public QWidget {
    Q_OBJECT
public:
    // `targetEditor` answers the console editor to insert into (or null).
    using TTargetEditor = std::function<QWidget*()>;
    TFMHistory(THistoryRecorder& recorder, TTargetEditor targetEditor, QWidget* parent = nullptr);

    QLineEdit* ESearch = nullptr;
    QComboBox* CBAlias = nullptr;
    QComboBox* CBOutcome = nullptr;
    QComboBox* CBDate = nullptr;
    QTreeWidget* TVEntries = nullptr;
    QPushButton* BInsert = nullptr;
    QPushButton* BDelete = nullptr;
    QPushButton* BClear = nullptr;
    QPushButton* BPreferences = nullptr;
    QLabel* LStatus = nullptr;

    // Reads the entries again with the filters as they are set.
    void Refresh();
    // The filter the controls describe, at `now`.
    THistoryFilter Filter(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The statement of the current entry into the target editor at its caret.
    // Answers false when there is no entry or no console.
    bool InsertCurrent();
    void DeleteSelected();
    void ClearAll();
    // Asks whether to keep a history and how many entries; see
    // ApplyHistorySettings.
    void EditPreferences();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillAliases();

    THistoryRecorder& recorder_;
    TTargetEditor targetEditor_;
    QTimer* searchDelay_ = nullptr;
};

} // namespace tessaly
