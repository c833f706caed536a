// Copyright (c) Kurmo Rivex developers.
#include "dialogs/AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/GuiStrings.h"
#include "win32/Win32Shell.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcHomePage[] = "1008";
constexpr char kIdcFeedback[] = "1009";
constexpr char kIdcVersion[] = "1029";
constexpr char kIdcHomeLabel[] = "1043";
constexpr char kIdcFeedbackLabel[] = "1044";

// Both strings are HTML-escaped before they enter the rich-text anchor, so a character such as &
// or < shows as itself and cannot end the href early. The two-argument arg() fills both places in
// one pass, so a %2 inside the address would not be replaced. The label belongs to parent.
QLabel* fn_p_MakeLink(QWidget* parent, const char* id, const QString& address, const QString& text) {
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()),
                            parent);
    link->setObjectName(QString::fromUtf8(id));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated because opening external links by itself is left off; the handler
    // then passes the href to fn_b_OpenUrl. With the label as context object, the connection ends
    // when the label is destroyed.
    QObject::connect(link, &QLabel::linkActivated, link, [](const QString& url) { fn_b_OpenUrl(QUrl(url)); });
    return link;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("About Kurmo Rivex 4.19"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
    // The two parts are joined without a separator, so a space between them has to come from the
    // loaded string.
    m_pVersion = new QLabel(QString::fromStdString("Kurmo Rivex 4.19" + fn_s_LoadGuiString(IDS_TITLE_64BIT)), this);
    m_pVersion->setObjectName(QLatin1String(kIdcVersion));
    auto* homeLabel = new QLabel(QStringLiteral("Home Page:"), this);
    homeLabel->setObjectName(QLatin1String(kIdcHomeLabel));
    auto* feedbackLabel = new QLabel(QStringLiteral("Feedback:"), this);
    feedbackLabel->setObjectName(QLatin1String(kIdcFeedbackLabel));
    const QString home = QString::fromUtf8(kProductHomePage);
    const QString mail = QString::fromUtf8(kSupportMail);
    m_pHomePage = fn_p_MakeLink(this, kIdcHomePage, home, home);
    // The link keeps the full mailto: URL but shows the bare address: "mailto:" has 7 characters,
    // so mid(7) starts right after the colon.
    m_pFeedback =
        fn_p_MakeLink(this, kIdcFeedback, mail, mail.mid(static_cast<int>(std::char_traits<char>::length("mailto:"))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pVersion, 0, 0, 1, 2);
    grid->addWidget(homeLabel, 1, 0);
    grid->addWidget(m_pHomePage, 1, 1);
    grid->addWidget(feedbackLabel, 2, 0);
    grid->addWidget(m_pFeedback, 2, 1);
    grid->setHorizontalSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    // Stretch 1 gives extra width to the grid, while the icon keeps its own width.
    top->addLayout(grid, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
}
