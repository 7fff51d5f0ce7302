/*
 * Lays out the connection page in one column: a fixed-size icon label, a headline, a detail line
 * and a centred row holding Reconnect and Cancel. Both text lines come from textLabel, which fixes
 * them to TEXT_WIDTH so they wrap, centres them and shows them as plain text. setTexts replaces
 * both lines and fixes the headline's height to its wrapped text. setCancelVisible shows or hides
 * the button row, and a Cancel click is passed on as sigCancelButtonTriggered. Reconnect gets no
 * connection in this file; it is reached through reconnecButton().
 */
#include "loxi-viewer/connectionprocesswidget.h"

#include "loxi-viewer/viewerartwork.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Set on the frame, so one sheet styles both buttons inside it: a flat fill, a gradient on hover
// and a darker fill while pressed.
const char* const BUTTON_STYLE = "QPushButton {"
                                 " color: rgb(33, 33, 33); background-color: rgb(215, 217, 219);"
                                 " border: 1px solid rgb(172, 174, 177); border-radius: 3px;"
                                 " padding: 6px 24px; font: bold 13px; }"
                                 "QPushButton:hover {"
                                 " background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                                 " stop: 0 rgb(240, 241, 242), stop: 1 rgb(196, 199, 202)); }"
                                 "QPushButton:pressed { background-color: rgb(172, 174, 177); }";

// The page is as wide as its card; long lines wrap within it.
constexpr int TEXT_WIDTH = 496;
// Must equal the margin-top in the headline's style sheet below, because setTexts adds it to the
// height it fixes.
constexpr int HEADLINE_TOP_MARGIN = 20;

QLabel* textLabel(const QString& name, const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // A fixed width gives word wrap its line length, so long text grows downwards instead of
    // widening the page.
    label->setFixedWidth(TEXT_WIDTH);
    label->setObjectName(name);
    label->setStyleSheet(style);
    // Some of what these lines show comes from the device or the remoting library.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ConnectionProcessWidget::ConnectionProcessWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConnectionProcessWidget"));
    setWindowTitle(QStringLiteral("Form"));
    setStyleSheet(QStringLiteral("background-color: rgb(97, 104, 112);"));

    m_statusIco = new QLabel(this);
    m_statusIco->setObjectName(QStringLiteral("statusIco"));
    m_statusIco->setAlignment(Qt::AlignCenter);
    m_statusIco->setFixedSize(viewerartwork::PAGE_ICON_SIZE, viewerartwork::PAGE_ICON_SIZE);

    QFont headline(QStringLiteral("Segoe UI Semibold"));
    headline.setPixelSize(20);
    headline.setWeight(QFont::DemiBold);
    // These texts show until the first setTexts call replaces them.
    m_descriptionLabel =
        textLabel(QStringLiteral("descriptionLabel"), tr("Takeover Approval Rejected or Communication Error"),
                  QStringLiteral("margin-top: 20px;\ncolor: rgb(215, 217, 219);"), this);
    m_descriptionLabel->setFont(headline);
    m_detailedDescriptionLabel =
        textLabel(QStringLiteral("detailedDescriptionLabel"), tr("More detailed description about connection status"),
                  QStringLiteral("color: rgb(172, 174, 177);"), this);

    m_buttonsFrame = new QFrame(this);
    m_buttonsFrame->setObjectName(QStringLiteral("buttonsFrame"));
    m_buttonsFrame->setStyleSheet(QString::fromLatin1(BUTTON_STYLE));
    m_reconnecButton = new QPushButton(tr("Reconnect"), m_buttonsFrame);
    m_reconnecButton->setObjectName(QStringLiteral("reconnecButton"));
    m_cancelButton = new QPushButton(tr("Cancel"), m_buttonsFrame);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout(m_buttonsFrame);
    buttons->addStretch();
    buttons->addWidget(m_reconnecButton);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    // SetMinimumSize keeps the page at least as large as its contents need, so wrapped lines and
    // the button row are not squeezed.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->addWidget(m_statusIco, 0, Qt::AlignHCenter);
    layout->addWidget(m_descriptionLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_detailedDescriptionLabel, 0, Qt::AlignHCenter);
    // The button frame spans the full width, and its own stretches centre the two buttons.
    layout->addWidget(m_buttonsFrame);

    connect(m_cancelButton, &QPushButton::clicked, this, &ConnectionProcessWidget::on_cancelButton_clicked);
}

ConnectionProcessWidget::~ConnectionProcessWidget() = default;

void ConnectionProcessWidget::setTexts(const QString& headline, const QString& detail)
{
    m_descriptionLabel->setText(headline);
    // Room for every wrapped line and the headline's top margin.
    const QRect lines = m_descriptionLabel->fontMetrics().boundingRect(
        QRect(0, 0, TEXT_WIDTH, 0), Qt::AlignHCenter | Qt::TextWordWrap, headline);
    // The font's bounding box leaves out the style sheet's top margin, so it is added here. For
    // example, two wrapped lines of 27 px give 54, plus 20 and 4, for a fixed height of 78.
    m_descriptionLabel->setFixedHeight(lines.height() + HEADLINE_TOP_MARGIN + 4);
    m_detailedDescriptionLabel->setText(detail);
    // A hidden label takes no space in the layout, so an empty detail leaves no gap under the
    // headline.
    m_detailedDescriptionLabel->setVisible(!detail.isEmpty());
}

void ConnectionProcessWidget::setCancelVisible(bool visible)
{
    m_cancelButton->setVisible(visible);
    // Reconnect sits in the same frame, so hiding the frame hides it too and leaves no button row
    // at all.
    m_buttonsFrame->setVisible(visible);
}

void ConnectionProcessWidget::on_cancelButton_clicked()
{
    Q_EMIT sigCancelButtonTriggered();
}
