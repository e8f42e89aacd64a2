#pragma once

#include "platform/grid/GridSearch.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tessaly {

class TDBGrid;

// The grid's find dialog: text, where to look, how to match, direction. It
// stays open while the user goes from match to match.
class TGridFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TGridFindDialog(TDBGrid* grid);

    TFindCriteria Criteria() const;
    void SetCriteria(const TFindCriteria& criteria);
    // Searches with the dialog's criteria; the answer shows in the dialog.
    bool FindNext();

    QLineEdit* EText;
    QComboBox* CBLookIn;
    QComboBox* CBMatch;
    QCheckBox* ChBMatchCase;
    QRadioButton* RBUp;
    QRadioButton* RBDown;
    QLabel* LStatus;

private:
    TDBGrid* grid_;
};

} // namespace tessaly
