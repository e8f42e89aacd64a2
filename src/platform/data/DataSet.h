#pragma once

#include "platform/data/Field.h"
#include "platform/data/ResultStorage.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

// A row position that can be gone back to; -1 is none.
using TBookmark = qint64;

// A set of rows with a current row. Every row is held in Storage() once
// the data set is open, so views read cells by (row, column) directly;
// First/Next/Eof move the current row for walks such as exporting.
class TDataSet : public QObject {
    Q_OBJECT

public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    // The component name used in front of this data set's own messages.
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    bool Active() const { return active_; }
    void SetActive(bool value) { value ? Open() : Close(); }
    void Open();
    void Close();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Fields(int index) const { return fields_[index].get(); }
    TField* FindField(const QString& name) const;
    // Throws "<Name>: Field '<name>' not found".
    TField* FieldByName(const QString& name) const;
    QStringList FieldNames() const;

    // Exact: every row is fetched on opening. 0 when closed.
    qint64 RecordCount() const { return active_ ? storage_.RowCount() : 0; }
    // 1 for the first row; 0 when there is no current row.
    qint64 RecNo() const { return IsEmpty() ? 0 : current_ + 1; }
    void SetRecNo(qint64 recNo);
    // The current row from 0; -1 when there is none.
    qint64 CurrentRow() const { return IsEmpty() ? -1 : current_; }
    bool IsEmpty() const { return !active_ || storage_.RowCount() == 0; }

    void First();
    void Last();
    void Next();
    void Prior();
    qint64 MoveBy(qint64 distance);
    // Past the last row: after Next on the last row, and on an empty set.
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }

    TBookmark Bookmark() const { return CurrentRow(); }
    bool BookmarkValid(TBookmark bookmark) const;
    void GotoBookmark(TBookmark bookmark);

    // While disabled (calls nest), moves do not announce themselves; enabling
    // announces the current row once if it changed.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    const TResultStorage& Storage() const { return storage_; }

    // True while rows are still arriving (the data set was opened on the
    // first of them): what needs every row waits until it is false.
    bool Fetching() const { return active_ && fetching_; }

    // Run after each opening, once the views have taken the new rows (after
    // Opened). Setting it replaces the previous handler.
    using TDataSetNotify = std::function<void(TDataSet&)>;
    void SetAfterOpen(TDataSetNotify handler) { afterOpen_ = std::move(handler); }
    const TDataSetNotify& AfterOpen() const { return afterOpen_; }

signals:
    // The rows and columns are new (views rebuild themselves); before AfterOpen.
    void Opened();
    // The data set was closed; views empty themselves.
    void Closed();
    // The current row moved (not while controls are disabled); -1 for none.
    void CurrentRowChanged(qint64 row);
    // Rows were added or values changed while open (memory tables); the
    // columns stay.
    void DataChanged();
    // Rows `first` to `last` are about to be appended while open, and have
    // been; nothing else changes.
    void RowsAboutToBeAppended(qint64 first, qint64 last);
    void RowsAppended();
    // Fetching() changed.
    void FetchingChanged(bool fetching);

protected:
    // Opens on rows fetched elsewhere (another thread), taken over whole.
    void OpenWith(TResultStorage&& rows);
    // Appends blocks of rows that arrived while open (same columns; see
    // TResultStorage::AppendRows).
    void AppendArrived(const std::vector<TResultStorage>& blocks);
    void SetFetching(bool fetching);
    // Fills the storage with every row, or throws.
    virtual void InternalOpen(TResultStorage& storage) = 0;
    virtual void InternalClose() {}
    // Throws "<Name>: <message>".
    [[noreturn]] void DatabaseError(const QString& message) const;
    // Puts new rows (same columns) in place while open and makes `row` the
    // current one.
    void ReplaceRows(TResultStorage&& storage, qint64 row);

private:
    void SetCurrent(qint64 row);

    TResultStorage storage_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool active_ = false;
    bool fetching_ = false;
    qint64 current_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    int disableCount_ = 0;
    qint64 rowAtDisable_ = -1;
    TDataSetNotify afterOpen_;
};

} // namespace tessaly
