/*
 * Shows one of two rows under a body, depending on the updater's status: a banner with the
 * available version and a download button, or a centred line with the app version and a check
 * link. render reads the status, whether a check may start, and the language, then sets the
 * visibility, enabled state, texts and colours. It runs at the end of construction and again on
 * every status, check-permission or language change signal. Clicking either control goes back to
 * AppUpdaterManager, and the resulting status change re-renders the footer.
 */
#include "mainwindow/UpdateFooterView.h"

#include "companion/CompanionManager.h"
#include "core/Scheduler.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSSpinner.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/UpdatePresentation.h"
#include "services/AppUpdaterManager.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace DSViewKit;

namespace {

// The link's colour while the last check failed.
const QColor &failedLinkColor()
{
    // A function-local static, built on the first call and shared afterwards.
    static const QColor color = Color::fromHex(u"#C0392B");
    return color;
}

} // namespace

UpdateFooterView::UpdateFooterView(
    AppUpdaterManager &updater, CompanionManager &companion, std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QWidget(parent)
    , m_updater(&updater)
    , m_companion(&companion)
    , m_openURL(std::move(openURL))
{
    setObjectName(QStringLiteral("updates.footer"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor &blue = MainWindowPalette::pemoBlue();

    // The banner's fill is the brand blue at 8 % and its border the same blue at 25 %.
    m_banner = new DSBox({ withOpacity(blue, 0.08), withOpacity(blue, 0.25), 0.8, 10 }, this);
    m_banner->setObjectName(QStringLiteral("updates.banner"));
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(12, 8, 10, 8);
    bannerLayout->setSpacing(8);
    bannerLayout->addWidget(DSSymbol::label(
        m_banner, QStringLiteral("arrow.down.circle.fill"), DSColor::lightAccentText(), 14, QSize(16, 16)));
    m_bannerText
        = label(m_banner, QStringLiteral("updates.bannerText"), 12, QFont::Medium, MainWindowPalette::primaryText());
    bannerLayout->addWidget(m_bannerText, 1);
    // The button's text is filled in by render. Its fill is replaced there depending on whether it
    // is enabled.
    m_update = DSPlainButton::withText(m_banner, QStringLiteral("updates.update"),
        { DSColor::accent(), Qt::transparent, 0, -1 },
        { .pixelSize = 12,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 12,
            .verticalPadding = 4 });
    bannerLayout->addWidget(m_update);
    layout->addWidget(m_banner, 1);

    m_versionLine = new QWidget(this);
    m_versionLine->setObjectName(QStringLiteral("updates.versionLine"));
    auto *lineLayout = new QHBoxLayout(m_versionLine);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(5);
    const QColor &muted = MainWindowPalette::mutedText();
    m_version = label(m_versionLine, QStringLiteral("updates.version"), 11, QFont::Medium, muted);
    // The separator dot is the muted colour at half opacity, dimmer than the texts on either side
    // of it.
    auto *dot = label(m_versionLine, QString(), 11, QFont::Medium, withOpacity(muted, 0.5));
    dot->setText(QStringLiteral("·"));
    // The link is an unstyled button whose own layout holds a spinner and a label, so a click on
    // either one counts as a click on the link.
    m_link = new DSPlainButton({}, m_versionLine);
    m_link->setObjectName(QStringLiteral("updates.checkLink"));
    auto *linkLayout = new QHBoxLayout(m_link);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(4);
    // The spinner is shown only while a check runs; render toggles it through isChecking.
    m_linkSpinner = new DSSpinner(muted, 10, Scheduler::system(), m_link);
    m_linkText = label(m_link, QStringLiteral("label"), 11, QFont::Medium, muted);
    linkLayout->addWidget(m_linkSpinner);
    linkLayout->addWidget(m_linkText);
    // Stretches on both sides centre the version, dot and link within the line.
    lineLayout->addStretch(1);
    lineLayout->addWidget(m_version);
    lineLayout->addWidget(dot);
    lineLayout->addWidget(m_link);
    lineLayout->addStretch(1);
    layout->addWidget(m_versionLine, 1);

    // The link calls checkForUpdates directly, without the UpdatePresentation action. render
    // disables it whenever canCheckForUpdates is false.
    connect(m_link, &QAbstractButton::clicked, &updater, &AppUpdaterManager::checkForUpdates);
    // The lambda reads m_updater through its QPointer, so a click after the updater is gone does
    // nothing.
    connect(m_update, &QAbstractButton::clicked, this, [this] {
        if (m_updater) {
            UpdatePresentation::runUpdateAction(*m_updater, m_openURL);
        }
    });
    connect(&updater, &AppUpdaterManager::updateCheckStatusChanged, this, &UpdateFooterView::render);
    connect(&updater, &AppUpdaterManager::canCheckForUpdatesChanged, this, &UpdateFooterView::render);
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &UpdateFooterView::render);
    render();
}

void UpdateFooterView::render()
{
    // If either manager has been destroyed, the footer keeps whatever it last showed.
    if (!m_updater || !m_companion) {
        return;
    }
    using namespace UpdatePresentation;
    const Status status = m_updater->updateCheckStatus();
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    // The banner and the version line are mutually exclusive; only updateAvailable shows the
    // banner.
    const bool banner = showsUpdateAvailableBanner(status);
    const bool canCheck = m_updater->canCheckForUpdates();
    setShown(m_banner, banner);
    setShown(m_versionLine, !banner);
    // Faded while no check may start.
    const bool enabled = isUpdateActionEnabled(*m_updater);
    // While the banner is up, the action is openDownloadPage, which is enabled, or none, which
    // hides the button. none means the available version has no download page.
    setShown(m_update, updateAction(status) != UpdateAction::none);
    m_update->setEnabled(enabled);
    // A disabled button fills with the accent colour at 45 %, while an enabled one uses the full
    // accent.
    m_update->setBoxStyle(
        { enabled ? DSColor::accent() : withOpacity(DSColor::accent(), 0.45), Qt::transparent, 0, -1 });
    m_link->setEnabled(canCheck);
    setText(m_bannerText, updateAvailableBannerText(status, language));
    setText(m_update->textLabel(), downloadButtonTitle.in(language));
    setText(m_version, versionLineText());
    setShown(m_linkSpinner, isChecking(status));
    setText(m_linkText, updateCheckLinkTitle(status, language));
    // The failure colour is used only for a failed status. When no check may start, either colour
    // drops to half opacity, so a failed status that cannot be retried shows the failure colour at
    // 0.5.
    const QColor linkColor = isFailure(status) ? failedLinkColor() : MainWindowPalette::mutedText();
    setLabelColor(m_linkText, canCheck ? linkColor : withOpacity(linkColor, 0.5));
}
