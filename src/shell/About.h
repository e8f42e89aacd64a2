#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QFrame;
class QPushButton;

namespace tessaly {

// Who made the program, as the About box shows it and the links open it.
struct TAuthorDetails {
    QString Name;
    QString WebSite; // without scheme; the link prefixes "http://"
    QString EMail;   // the link prefixes "mailto:"
};

// The details this build shows.
const TAuthorDetails& AuthorDetails();

// The About box: the program's version, the author, the web site and the
// e-mail address over the artwork. Clicking the last two hands them to the
// desktop's browser or mail program.
class TFMAbout : public QDialog {
    Q_OBJECT

public:
    // Hands a URL to the desktop; the answer is ignored, as a failed link has
    // nothing the user could do about it here.
    using TUrlOpener = std::function<bool(const QUrl&)>;

    explicit TFMAbout(QWidget* parent = nullptr);
    ~TFMAbout() override;

    // The executable whose version is shown; the running program by default.
    void SetExecutablePath(const QString& path) { executablePath_ = path; }
    QString ExecutablePath() const;

    // Replaces QDesktopServices::openUrl, for tests and for hosts without a desktop.
    void SetUrlOpener(TUrlOpener opener);

    QLabel* ITopImg = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LProductVersion = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* LWebSite = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* LEMail = nullptr;
    QFrame* PButtons = nullptr;
    QPushButton* BtnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void LWebSiteClick();
    void LWebSiteMouseEnter();
    void LWebSiteMouseLeave();
    void LEMailClick();
    void LEMailMouseEnter();
    void LEMailMouseLeave();
    void BtnCloseClick();

    QString executablePath_;
    TUrlOpener urlOpener_;
};

// Shows the About box modally and frees it when it closes.
void ShowAbout(QWidget* parent);

} // namespace tessaly
