#include "shell/About.h"

#include "platform/vcl/Colors.h"
#include "platform/vcl/QtColors.h"
#include "shell/FileVersion.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <memory>

// The artwork lives in a static library; naming its initialiser keeps the
// linker from dropping it. Q_INIT_RESOURCE must be used outside a namespace.
static void InitAboutResources() {
    Q_INIT_RESOURCE(about);
}

namespace tessaly {

namespace {

constexpr int kClientWidth = 489;
constexpr int kClientHeight = 317;
constexpr int kButtonPanelHeight = 41;

void SetLabelColor(QLabel* label, TColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ColorToQColor(color));
    label->setPalette(palette);
}

// "Fixedsys" has no Linux counterpart by that name; a fixed face at the same
// pixel height keeps the look of a terminal font. The desktop's own fixed
// font comes first, but what it resolves to depends on the fonts installed,
// so a known monospaced family stands in when it is not really fixed.
QFont FixedLabelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QStringList families = QFontDatabase::families();
    QStringList candidates{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
    for (const QString& family : families) {
        if (QFontDatabase::isFixedPitch(family))
            candidates << family;
    }
    for (const QString& family : candidates) {
        if (!families.contains(family))
            continue;
        QFont candidate(family);
        candidate.setPixelSize(13);
        if (QFontInfo(candidate).fixedPitch())
            return candidate;
    }
    return font;
}

} // namespace

const TAuthorDetails& AuthorDetails() {
    static const TAuthorDetails details{
        QStringLiteral("Morvane Soft"),
        QStringLiteral("tessaly.morvane.example"),
        QStringLiteral("support@morvane.example"),
    };
    return details;
}

TFMAbout::TFMAbout(QWidget* parent)
    : QDialog(parent), urlOpener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    InitAboutResources();
    setObjectName(QStringLiteral("FMAbout"));
    setWindowTitle(QStringLiteral("About program"));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    ITopImg = new QLabel(this);
    ITopImg->setObjectName(QStringLiteral("ITopImg"));
    ITopImg->setGeometry(0, 0, kClientWidth, kClientHeight - kButtonPanelHeight);
    ITopImg->setPixmap(QPixmap(QStringLiteral(":/shell/about.png")));
    ITopImg->setScaledContents(true);

    QFont labelFont = FixedLabelFont();

    auto makeLabel = [&](const char* name, const QString& text, int left, int top) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        label->setFont(labelFont);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setAutoFillBackground(false);
        label->setTextFormat(Qt::PlainText);
        SetLabelColor(label, clNavy);
        label->move(left, top);
        label->adjustSize();
        return label;
    };

    const TAuthorDetails& author = AuthorDetails();
    Label1 = makeLabel("Label1", QStringLiteral("Product version : "), 15, 147);
    LProductVersion = makeLabel("LProductVersion", QStringLiteral("Product version"), 159, 147);
    QFont bold = labelFont;
    bold.setBold(true);
    LProductVersion->setFont(bold);
    LProductVersion->adjustSize();
    Label2 = makeLabel("Label2", QStringLiteral("Developer : "), 15, 174);
    Label3 = makeLabel("Label3", author.Name, 159, 174);
    Label4 = makeLabel("Label4", QStringLiteral("Web site : "), 15, 201);
    LWebSite = makeLabel("LWebSite", author.WebSite, 159, 201);
    Label6 = makeLabel("Label6", QStringLiteral("E-mail : "), 15, 228);
    LEMail = makeLabel("LEMail", author.EMail, 159, 228);
    for (QLabel* link : {LWebSite, LEMail}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    PButtons = new QFrame(this);
    PButtons->setObjectName(QStringLiteral("PButtons"));
    PButtons->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PButtons->setGeometry(0, kClientHeight - kButtonPanelHeight, kClientWidth, kButtonPanelHeight);

    BtnClose = new QPushButton(QStringLiteral("Close"), PButtons);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(396, 8, 75, 25);
    BtnClose->setDefault(true);
    connect(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
}

TFMAbout::~TFMAbout() = default;

QString TFMAbout::ExecutablePath() const {
    return executablePath_.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath_;
}

void TFMAbout::SetUrlOpener(TUrlOpener opener) {
    urlOpener_ = std::move(opener);
}

void TFMAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFMAbout::FormShow() {
    // Read afresh each time: the box may outlive an update of the executable.
    LProductVersion->setText(ShortVersionText(GetFileVersionString(ExecutablePath())));
    LProductVersion->adjustSize();
    if (QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
}

bool TFMAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched != LWebSite && watched != LEMail)
        return QDialog::eventFilter(watched, event);
    const bool web = watched == LWebSite;
    switch (event->type()) {
    case QEvent::Enter:
        web ? LWebSiteMouseEnter() : LEMailMouseEnter();
        break;
    case QEvent::Leave:
        web ? LWebSiteMouseLeave() : LEMailMouseLeave();
        break;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint()))
            web ? LWebSiteClick() : LEMailClick();
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFMAbout::LWebSiteClick() {
    if (urlOpener_)
        urlOpener_(QUrl(QStringLiteral("http://") + LWebSite->text(), QUrl::TolerantMode));
}

void TFMAbout::LWebSiteMouseEnter() {
    SetLabelColor(LWebSite, clBlue);
}

void TFMAbout::LWebSiteMouseLeave() {
    SetLabelColor(LWebSite, clNavy);
}

void TFMAbout::LEMailClick() {
    if (urlOpener_)
        urlOpener_(QUrl(QStringLiteral("mailto:") + LEMail->text(), QUrl::TolerantMode));
}

void TFMAbout::LEMailMouseEnter() {
    SetLabelColor(LEMail, clBlue);
}

void TFMAbout::LEMailMouseLeave() {
    SetLabelColor(LEMail, clNavy);
}

void TFMAbout::BtnCloseClick() {
    close();
}

void ShowAbout(QWidget* parent) {
    auto about = std::make_unique<TFMAbout>(parent);
    about->exec();
}

} // namespace tessaly
