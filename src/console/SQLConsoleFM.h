#pragma once

#include <QWidget>

class QAction;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace tessaly {

class TActionUpdater;
class TDBConnection;
class TDBQuery;
class TFRResult;
class TFRSQLEdit;

// A console on one connected database: the SQL editor, the result grid and
// the log of what was executed, newest first, with the message of the last
// failure in the red pane below. Placed in the main window as an MDI child;
// it announces itself with UM_CHILD_SHOWN and UM_CHILD_DESTROYED. Closing it
// destroys it. The connection belongs to the registered database, never to
// the console.
class TFMSQLConsole : public QWidget {
    Q_OBJECT
public:
    // Gathers the table and field names first; a failure there throws, and
    // no window remains.
    TFMSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption);
    ~TFMSQLConsole() override;

    virtual void ClearConsole();

    QTabWidget* PCMain = nullptr;
    QPlainTextEdit* MErrorLog = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* TSSQL = nullptr;
    QWidget* TSResult = nullptr;
    QWidget* TSLog = nullptr;
    QToolBar* TBSQL = nullptr;
    QAction* acExecSQL = nullptr;
    TDBQuery* ADOQMain = nullptr;
    TFRResult* FRResult = nullptr;
    TFRSQLEdit* FRSQLMemo = nullptr;
    TFRSQLEdit* FRSQLLog = nullptr;

    TDBConnection* Connection() const { return FConnection; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetConnection(TDBConnection* connection);
    void PostMaximize();
    void FormShow();
    void FormDestroy();
    void acExecSQLExecute();

    TDBConnection* FConnection = nullptr;
    bool shown_ = false;
};

// The log header of one execution: the local date and time between two runs
// of equal signs, as a comment.
QString ConsoleLogHeader(const QDateTime& when);

// Opens a console for the main window: an MDI child of `owner`'s MDI area,
// captioned, shown. Answers the console.
TFMSQLConsole* OpenSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption);

} // namespace tessaly
