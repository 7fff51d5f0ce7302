/*
 * Fills the About window from product constants and global settings, and turns the update check's
 * last report, read as dynamic properties of the application object, into a link line. The
 * constructor and each show call refresh that line, so a report that arrives after the dialog was
 * built appears the next time the dialog is shown. Activated links go through openLink, which
 * hands only http and https addresses to the desktop. Pressing and dragging anywhere on the dialog
 * moves it by the mouse's global travel.
 */
#include "assistant/aboutdialog.h"

#include "common/constants/productconstants.h"
#include "common/settings/globalsettings.h"
#include "ui_aboutscreendialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

AboutDialog::AboutDialog() : m_ui(std::make_unique<Ui::AboutScreenDialog>())
{
    Q_INIT_RESOURCE(assistant);
    m_ui->setupUi(this);
    setWindowTitle(tr("About %1").arg(PRODUCT_NAME));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing this dialog must not end the application, even when it is the last visible window.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_ui->labelVersion->setText(PRODUCT_VERSION);
    m_ui->serverUrlLabel->setText(common::settings::GlobalSettings::morvaDomain());
    // Opened here rather than by the label, so that only web addresses reach the browser.
    m_ui->versionInfoLabel->setOpenExternalLinks(false);
    connect(m_ui->versionInfoLabel, &QLabel::linkActivated, this, &AboutDialog::openLink);
    updateVersionLine();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::show()
{
    updateVersionLine();
    QDialog::show();
}

void AboutDialog::updateVersionLine()
{
    // The application object keeps the update check's last report.
    const QObject* app = QCoreApplication::instance();
    const QVariant level = app ? app->property("majorityLevel") : QVariant();
    // A missing property, or a level of 0 or below, leaves the label with the text it already has.
    if (!level.isValid() || level.toInt() <= 0)
        return;
    const QString url = app->property("url").toString();
    m_ui->versionInfoLabel->setTextFormat(Qt::RichText);
    // The address is HTML-escaped, so a quote in it cannot end the href attribute early.
    m_ui->versionInfoLabel->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                        .arg(url.toHtmlEscaped(), tr("New version available")));
    m_ui->versionInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                                    Qt::LinksAccessibleByKeyboard);
}

void AboutDialog::openLink(const QString& link)
{
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qWarning() << "Installer link not opened: not a web address:" << url.toDisplayString();
        return;
    }
    QDesktopServices::openUrl(url);
}

void AboutDialog::mousePressEvent(QMouseEvent* event)
{
    m_lastMousePosition = event->globalPos();
    QDialog::mousePressEvent(event);
}

void AboutDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Moves by the cursor's travel since the last press or move, in global coordinates. For
    // example, a last position of (100, 100) and a new one of (130, 90) moves the dialog 30 right
    // and 10 up.
    move(pos() + event->globalPos() - m_lastMousePosition);
    m_lastMousePosition = event->globalPos();
    QDialog::mouseMoveEvent(event);
}
