#pragma once

#include "shell/DlgForm.h"

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tessaly {

// The register dialog: an alias and a connection string built with the
// connection-string editor. It checks nothing itself; the caller refuses
// duplicates and aliases that cannot be stored.
class TFMRegirderDB : public TFMDialog {
    Q_OBJECT
public:
    // Opens the editor seeded with the string; true and the edited string
    // when the user confirms, false and the string unchanged otherwise.
    using TConnectionEditor = std::function<bool(QWidget* owner, QString& connectionString)>;

    explicit TFMRegirderDB(QWidget* parent = nullptr);
    ~TFMRegirderDB() override;

    QString Alias() const;
    void SetAlias(const QString& alias);
    QString ConnectionString() const { return connectionString_; }
    // What the dialog shows when it opens, for editing a registration;
    // without it, it opens empty.
    void Prefill(const QString& alias, const QString& connectionString);
    // A line under the fields, for what the user should know before
    // confirming; hidden while empty.
    void SetNotice(const QString& text);

    QGroupBox* GBMain = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EDBAlias = nullptr;
    QPushButton* BtnConfigure = nullptr;
    QLabel* LNotice = nullptr;

    // The editor Configure opens; tests put their own in its place.
    static TConnectionEditor& ConnectionEditor();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void BtnConfigureClick();

    QString connectionString_;
    QString initialAlias_;
    QString initialConnectionString_;
};

} // namespace tessaly
