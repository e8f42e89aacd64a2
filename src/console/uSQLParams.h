#pragma once

#include <QDialog>
#include <QVector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tessaly {

class TMemTable;
class TParameters;

// Asks for the values of a statement's parameters, one row per parameter in
// the query's order. Answers 1 (OK) when the values were accepted and written
// into `parameters`; anything else means the statement must not run: 2 for
// Cancel, Escape, the close box, and for values that could not be written back.
int ShowSQLParams(TParameters& parameters, QWidget* parent = nullptr);

// The rows live in MTParams (PARAM_NAME, PARAM_VALUE, IS_NULL). A ticked
// "Null" box makes the parameter null; typing a value unticks it.
class TFRMSQLParams : public QDialog {
    Q_OBJECT
public:
    explicit TFRMSQLParams(QWidget* parent = nullptr);
    ~TFRMSQLParams() override;

    void LoadParams(const TParameters& parameters);
    void SaveParams(TParameters& parameters);

    int RowCount() const { return rows_.size(); }
    QLabel* ParamNameLabel(int row) const { return rows_.at(row).Name; }
    QCheckBox* NullBox(int row) const { return rows_.at(row).IsNull; }
    QLineEdit* ValueEdit(int row) const { return rows_.at(row).Value; }

    QFrame* PMain = nullptr;
    QFrame* PButtons = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    TMemTable* MTParams = nullptr;
    QScrollArea* DBCtrlGrid = nullptr;

private:
    struct Row {
        QFrame* Panel = nullptr;
        QLabel* Name = nullptr;
        QCheckBox* IsNull = nullptr;
        QLineEdit* Value = nullptr;
    };

    void BuildPanels();
    void DBEParamValueChange(int row, const QString& text);
    void DBChBIsNullClick(int row, bool checked);

    QWidget* panelHost_ = nullptr;
    QVector<Row> rows_;
};

} // namespace tessaly
