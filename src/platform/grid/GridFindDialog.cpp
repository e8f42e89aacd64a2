#include "platform/grid/GridFindDialog.h"

#include "platform/grid/DBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessaly {

TGridFindDialog::TGridFindDialog(TDBGrid* grid) : QDialog(grid), grid_(grid) {
    setWindowTitle(tr("Find"));
    EText = new QLineEdit(this);
    CBLookIn = new QComboBox(this);
    CBLookIn->addItems({tr("Current column"), tr("All columns")});
    CBMatch = new QComboBox(this);
    CBMatch->addItems({tr("Any part of field"), tr("Whole field"), tr("From beginning of field")});
    ChBMatchCase = new QCheckBox(tr("Match case"), this);
    RBUp = new QRadioButton(tr("Up"), this);
    RBDown = new QRadioButton(tr("Down"), this);
    RBDown->setChecked(true);
    LStatus = new QLabel(this);

    auto* form = new QFormLayout;
    form->addRow(tr("Find what:"), EText);
    form->addRow(tr("Look in:"), CBLookIn);
    form->addRow(tr("Match:"), CBMatch);
    auto* direction = new QGroupBox(tr("Direction"), this);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(RBUp);
    dirLayout->addWidget(RBDown);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* find = buttons->addButton(tr("Find Next"), QDialogButtonBox::AcceptRole);
    find->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { FindNext(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ChBMatchCase);
    layout->addWidget(direction);
    layout->addWidget(LStatus);
    layout->addWidget(buttons);
}

TFindCriteria TGridFindDialog::Criteria() const {
    TFindCriteria c;
    c.Text = EText->text();
    c.Column = CBLookIn->currentIndex() == 0 ? qMax(grid_->SelectedIndex(), 0) : -1;
    c.Match = static_cast<TFindMatch>(CBMatch->currentIndex());
    c.MatchCase = ChBMatchCase->isChecked();
    c.Forward = RBDown->isChecked();
    return c;
}

void TGridFindDialog::SetCriteria(const TFindCriteria& criteria) {
    EText->setText(criteria.Text);
    CBMatch->setCurrentIndex(static_cast<int>(criteria.Match));
    ChBMatchCase->setChecked(criteria.MatchCase);
    (criteria.Forward ? RBDown : RBUp)->setChecked(true);
}

bool TGridFindDialog::FindNext() {
    const bool found = grid_->FindNext(Criteria());
    LStatus->setText(found ? QString() : tr("Text not found"));
    return found;
}

} // namespace tessaly
