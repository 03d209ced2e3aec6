#include "app/frmStartup.h"
#include "ui/Fonts.h"

#include "log/HtmlLog.h"
#include "ui/Twips.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

const QString frmStartup::kMakerSite = QStringLiteral("http://www.corvane.com");
const QString frmStartup::kHomePagePath = QStringLiteral("/TARVOLT/tarvolt.htm");
const QString frmStartup::kUpdatePagePath = QStringLiteral("/TARVOLT/updateviaweb.htm");

namespace {

QLabel* centredLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(geometry);
    return label;
}

} // namespace

frmStartup::frmStartup(QWidget* owner, UrlOpener opener)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmStartup"));
    setWindowTitle(QStringLiteral("About Tarvolt"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(tahoma(8.25));
    setFixedSize(Twips::px(5910), Twips::px(3210));
    setUrlOpener(std::move(opener));

    using Twips::rect;
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Frame1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setGeometry(0, 0, width(), height());

    QLabel* title = centredLabel(
        panel, "lblTitle", QStringLiteral("Tarvolt") + QChar(0x2122),
        QRect(panel->lineWidth(), panel->lineWidth(), width() - 2 * panel->lineWidth(), Twips::px(555)));
    title->setFont(tahoma(15.75, true));
    title->setAutoFillBackground(true);
    QPalette dark = title->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(dark);

    centredLabel(panel, "lblNotice",
                 QStringLiteral("Copyright ") + QChar(0x00A9) +
                     QStringLiteral(" Corvane Software. All rights reserved."),
                 rect(60, 720, 5790, 225));
    centredLabel(panel, "lblWebAddress", QStringLiteral("www.corvane.com"), rect(60, 960, 5790, 225));

    m_build =
        centredLabel(panel, "lblBuild", QStringLiteral("Version/Build: Unknown"), rect(60, 1305, 5790, 225));

    auto* warning =
        new QLabel(QStringLiteral("Warning: this program is protected by copyright law. Copying it or "
                                  "passing it on, in whole or in part, without the written permission "
                                  "of Corvane Software is prohibited and may be prosecuted."),
                   panel);
    warning->setObjectName(QStringLiteral("lblWarning"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    warning->setAlignment(Qt::AlignCenter);
    warning->setFont(tahoma(6.75));
    warning->setGeometry(rect(240, 1650, 5430, 660));

    auto* homepage = new QPushButton(QStringLiteral("&Goto Homepage"), panel);
    homepage->setObjectName(QStringLiteral("btnGotoHomepage"));
    homepage->setGeometry(rect(180, 2625, 1770, 420));
    auto* update = new QPushButton(QStringLiteral("&Update Via Web"), panel);
    update->setObjectName(QStringLiteral("btnUpdateViaWeb"));
    update->setGeometry(rect(2070, 2625, 1770, 420));
    auto* close = new QPushButton(QStringLiteral("&Close"), panel);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(rect(3960, 2625, 1770, 420));
    close->setDefault(true);

    connect(homepage, &QPushButton::clicked, this, &frmStartup::gotoHomepage);
    connect(update, &QPushButton::clicked, this, &frmStartup::updateViaWeb);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // Load: the build text.
    m_build->setText(QStringLiteral("Version/Build: ") + QLatin1String(HtmlLog::kBuildText));
}

frmStartup::~frmStartup() = default;

void frmStartup::setUrlOpener(UrlOpener opener)
{
    if (opener)
        m_opener = std::move(opener);
    else
        m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void frmStartup::gotoHomepage()
{
    openPage(kHomePagePath);
}

void frmStartup::updateViaWeb()
{
    QFont bold = m_build->font();
    bold.setBold(true);
    m_build->setFont(bold);
    openPage(kUpdatePagePath);
}

void frmStartup::openPage(const QString& path)
{
    // Whether a browser could be started is not looked at.
    m_opener(QUrl(kMakerSite + path));
}

void frmStartup::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        m_placed = true;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (parentWidget() && parentWidget()->screen())
            screen = parentWidget()->screen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
