/*
 * Builds the tray panel's fixed-width widget tree once in the constructor, then re-renders it from
 * a fresh CompanionPanelStatus whenever a companion or auth signal fires. Construction appends
 * sections to one vertical layout in a fixed order: header, divider, status message, settings,
 * account actions, permissions, start button, gap, divider and footer. Each build step stores
 * pointers to the widgets that render later shows, hides or retexts. Actions leave the panel
 * through the Services callbacks, the close callback and the companion source.
 */
#include "app/CompanionPanelView.h"

#include "account/AuthManager.h"
#include "app/CompanionPanelSource.h"
#include "app/CompanionPanelViewParts.h"
#include "app/CompanionPanelViewSections.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSPalette.h"
#include "mainwindow/SettingsWriteNotice.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace CompanionPanelParts;

namespace {

const QColor &textPrimary()
{
    return DSColor::lightTextPrimary();
}

const QColor &textSecondary()
{
    return DSColor::lightTextSecondary();
}

// An action row: the account symbol, title over subtitle, and the outward arrow, on a light card.
PanelButton *actionRow(QWidget *parent, const QString &objectName)
{
    // The row is a button, so the whole card is clickable; its style values match the loading row
    // built in buildAccountActions.
    auto *row = new PanelButton({ DSColor::lightSurfacePressed(), DSColor::lightBorder(), 0.8, 10 }, parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto *iconBox = new PanelBox({ withOpacity(DSColor::pemoBlue(), 0.12), Qt::transparent, 0, 14 }, row);
    iconBox->setFixedSize(28, 28);
    auto *iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(
        symbolLabel(iconBox, QStringLiteral("person-square"), DSColor::lightAccentText(), 12, { 28, 28 }));
    layout->addWidget(iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The two labels are found later by object name in setRowTexts; renaming either breaks that
    // lookup.
    auto *title = label(row, QStringLiteral("title"), 12, QFont::DemiBold, textPrimary());
    auto *subtitle = label(row, QStringLiteral("subtitle"), 10, QFont::Normal, textSecondary());
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // Stretch factor 1 gives the text column the spare width, pushing the arrow to the row's right
    // edge.
    layout->addLayout(texts, 1);
    layout->addWidget(symbolLabel(row, QStringLiteral("arrow-up-right"), DSColor::lightTextPrimary(), 10, { 12, 12 }));
    return row;
}

void setRowTexts(QWidget *row, const QString &title, const QString &subtitle)
{
    // findChild searches all descendants and takes the first match, so this relies on each row
    // holding a single label of each name.
    setText(row->findChild<QLabel *>(QStringLiteral("title")), title);
    setText(row->findChild<QLabel *>(QStringLiteral("subtitle")), subtitle);
}

} // namespace

CompanionPanelView::CompanionPanelView(CompanionPanelSource &companion, AuthManager &auth, Services services,
    std::function<void()> onCloseRequested, QWidget *parent)
    : QWidget(parent)
    , m_companion(&companion)
    , m_auth(&auth)
    , m_services(std::move(services))
    , m_onCloseRequested(std::move(onCloseRequested))
{
    // With no callback given, closing posts the dismiss-panel notification on the default centre,
    // so the close button always has something to call.
    if (!m_onCloseRequested) {
        m_onCloseRequested = [] {
            NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
        };
    }
    if (!m_services.terminateApplication) {
        // exit(), not quit(): the main window declines to close, which would cancel a quit().
        m_services.terminateApplication = [] {
            QCoreApplication::exit(0);
        };
    }
    setObjectName(QStringLiteral("CompanionPanelView"));
    // The panel itself holds the keyboard focus when it opens: heard as the panel, by the product's name.
    DSAccessible::setRegionRole(this, QAccessible::Pane);
    setAccessibleName(QStringLiteral("Pemo"));
    DSPalette::applyTo(this);
    setFixedWidth(width);
    // A translucent background lets the corners outside the rounded card painted in paintEvent
    // show through.
    setAttribute(Qt::WA_TranslucentBackground);

    // The build steps below reach this layout through layout(), so it must be installed first.
    // Their call order is the on-screen order, top to bottom.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(padded(divider(this), 16, 0, 16, 0));
    buildStatusMessage();
    buildSettingsRows();
    buildAccountActions();
    buildPermissionSection();
    buildStartButton();
    layout->addWidget(gap(this, 12));
    layout->addWidget(padded(divider(this), 16, 0, 16, 0));
    buildFooter();

    // Every change triggers a full render; nothing is updated piecemeal.
    const auto rerender = [this] {
        render();
    };
    // Each source signal must be listed here, or changes to that value never reach the panel until
    // some other signal fires.
    for (auto signal : { &CompanionPanelSource::selectedAssistantLanguageOptionChanged,
             &CompanionPanelSource::hasAllRequiredPermissionsChanged,
             &CompanionPanelSource::globalPushToTalkStatusMessageChanged,
             &CompanionPanelSource::voiceInputProblemChanged, &CompanionPanelSource::isOverlayVisibleChanged,
             &CompanionPanelSource::voiceStateChanged, &CompanionPanelSource::cursorVisibilityModeChanged,
             &CompanionPanelSource::selectedPushToTalkShortcutChanged,
             &CompanionPanelSource::hasMicrophonePermissionChanged,
             &CompanionPanelSource::hasInputMonitoringPermissionChanged,
             &CompanionPanelSource::hasAccessibilityPermissionChanged,
             &CompanionPanelSource::requiresInstallToApplicationsBeforeGrantingAccessibilityChanged,
             &CompanionPanelSource::hasScreenRecordingPermissionChanged,
             &CompanionPanelSource::hasScreenContentPermissionChanged,
             &CompanionPanelSource::isRequestingScreenContentChanged }) {
        connect(&companion, signal, this, rerender);
    }
    // Session, initial-loading and keyring-waiting changes drive the account rows, the status word
    // and the keyring notice.
    connect(&auth, &AuthManager::currentSessionChanged, this, rerender);
    connect(&auth, &AuthManager::isLoadingInitialSessionChanged, this, rerender);
    connect(&auth, &AuthManager::isWaitingForKeyringChanged, this, rerender);
    // The first render runs before the panel is shown, so the initial texts and visibility are
    // already set.
    render();
}

CompanionPanelView::~CompanionPanelView() = default;

// The content is reparented into a new holder owned by this panel, and the holder, not the
// content, is what callers add to a layout. Example: padded(divider, 16, 0, 16, 0) insets a
// divider by 16 on each side.
QWidget *CompanionPanelView::padded(QWidget *content, int left, int top, int right, int bottom)
{
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    content->setParent(holder);
    layout->addWidget(content);
    return holder;
}

void CompanionPanelView::buildHeader()
{
    auto *card = new PanelBox({ DSColor::lightPrimaryButtonBackground(), Qt::transparent, 0, 12 }, this);
    card->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(8);

    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    // The product glyph in its own colours, not tinted.
    brand->addWidget(symbolLabel(card, QStringLiteral("pemo-toolbar"), QColor(), 22, { 22, 22 }));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = label(card, QStringLiteral("title"), 14, QFont::DemiBold, DSColor::white());
    title->setText(QStringLiteral("Pemo"));
    m_subtitleLabel = label(card, QStringLiteral("subtitle"), 10, QFont::Medium, withOpacity(DSColor::white(), 0.9));
    titles->addWidget(title);
    titles->addWidget(m_subtitleLabel);
    brand->addLayout(titles);
    row->addLayout(brand);
    row->addStretch(1);

    m_statusLabel = label(card, QStringLiteral("statusText"), 12, QFont::Medium, withOpacity(DSColor::white(), 0.9));
    row->addWidget(m_statusLabel);

    auto *close = new PanelButton({ withOpacity(DSColor::white(), 0.92), Qt::transparent, 0, 10 }, card);
    close->setObjectName(QStringLiteral("closeButton"));
    m_closeButton = close;
    close->setFixedSize(20, 20);
    auto *closeLayout = new QHBoxLayout(close);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->addWidget(
        symbolLabel(close, QStringLiteral("x-lg"), withOpacity(Color::fromHex(u"#0E4A72"), 0.82), 10, { 20, 20 }));
    // Safe to call unconditionally because the constructor replaced an empty callback with the
    // default.
    connect(close, &QAbstractButton::clicked, this, [this] { m_onCloseRequested(); });
    row->addWidget(close);

    layout()->addWidget(padded(card, 12, 12, 12, 0));
}

void CompanionPanelView::buildStatusMessage()
{
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_statusCard = new QWidget(holder);
    auto *cardLayout = new QVBoxLayout(m_statusCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(6);
    m_statusCardTitle = label(m_statusCard, QStringLiteral("statusCardTitle"), 12, QFont::Bold, textPrimary());
    m_statusCardTitle->setWordWrap(true);
    m_statusCardMessage = label(m_statusCard, QStringLiteral("statusCardMessage"), 11, QFont::Normal, textSecondary());
    m_statusCardMessage->setWordWrap(true);
    cardLayout->addWidget(m_statusCardTitle);
    cardLayout->addWidget(m_statusCardMessage);
    layout->addWidget(m_statusCard);

    m_statusHint = label(holder, QStringLiteral("statusHint"), 12, QFont::Medium, textPrimary());
    m_statusHint->setWordWrap(true);
    layout->addWidget(m_statusHint);

    // The language is read lazily through the captured companion pointer each time the notice
    // asks; when that pointer is null the notice falls back to Latin American Spanish.
    m_settingsWriteNotice = new SettingsWriteNotice(
        UserDefaults::standard(),
        [companion = m_companion] {
            return companion ? companion->selectedAssistantLanguageOption()
                             : AssistantLanguageOption::latinAmericanSpanish;
        },
        false, holder);
    layout->addWidget(m_settingsWriteNotice);

    m_keyringNotice = label(holder, QStringLiteral("keyringNotice"), 11, QFont::Medium, textSecondary());
    m_keyringNotice->setWordWrap(true);
    layout->addWidget(m_keyringNotice);

    this->layout()->addWidget(padded(holder, 16, 16, 16, 0));
}

void CompanionPanelView::buildAccountActions()
{
    m_accountSection = new QWidget(this);
    m_accountSection->setObjectName(QStringLiteral("accountActions"));
    auto *layout = new QVBoxLayout(m_accountSection);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(gap(m_accountSection, 8)); // with the stack's spacing, 16 above the rows

    // Both the open-main-window and the sign-in rows use this; without an activateApplication
    // service a click does nothing.
    const auto activate = [this] {
        if (m_services.activateApplication) {
            m_services.activateApplication();
        }
    };
    m_openMainWindowRow = actionRow(m_accountSection, QStringLiteral("openMainWindowRow"));
    connect(m_openMainWindowRow, &QAbstractButton::clicked, this, activate);
    layout->addWidget(m_openMainWindowRow);

    m_loadingAccountRow
        = new PanelBox({ DSColor::lightSurfacePressed(), DSColor::lightBorder(), 0.8, 10 }, m_accountSection);
    m_loadingAccountRow->setObjectName(QStringLiteral("loadingAccountRow"));
    auto *loadingLayout = new QHBoxLayout(m_loadingAccountRow);
    loadingLayout->setContentsMargins(12, 10, 12, 10);
    loadingLayout->setSpacing(8);
    auto *progress = new QProgressBar(m_loadingAccountRow);
    // A 0-to-0 range puts QProgressBar into its busy, indeterminate mode, so no progress value is
    // ever set.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(28, 6);
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, DSColor::pemoBlue());
    progress->setPalette(palette);
    loadingLayout->addWidget(progress);
    // This label is reached through m_loadingAccountText, not by its name, so sharing the name
    // "title" with the action rows is harmless.
    m_loadingAccountText = label(m_loadingAccountRow, QStringLiteral("title"), 11, QFont::Medium, textSecondary());
    loadingLayout->addWidget(m_loadingAccountText, 1);
    layout->addWidget(m_loadingAccountRow);

    m_signInRow = actionRow(m_accountSection, QStringLiteral("signInRow"));
    connect(m_signInRow, &QAbstractButton::clicked, this, activate);
    layout->addWidget(m_signInRow);

    this->layout()->addWidget(m_accountSection);
}

void CompanionPanelView::buildStartButton()
{
    m_startSection = new QWidget(this);
    auto *layout = new QVBoxLayout(m_startSection);
    layout->setContentsMargins(16, 16, 16, 0);
    m_startButton = PanelButton::withText(m_startSection, QStringLiteral("startButton"),
        { DSColor::accent(), Qt::transparent, 0, 10 },
        { .pixelSize = 14,
            .weight = QFont::DemiBold,
            .color = DSColor::white(),
            .horizontalPadding = 0,
            .verticalPadding = 10 });
    // A null companion turns the click into a no-op rather than a crash.
    connect(m_startButton, &QAbstractButton::clicked, this, [this] {
        if (m_companion) {
            m_companion->startOnboarding();
        }
    });
    layout->addWidget(m_startButton);
    this->layout()->addWidget(m_startSection);
}

CompanionPanelStatus CompanionPanelView::status() const
{
    // Both pointers are dereferenced, so callers must check them first, as render does.
    return CompanionPanelStatus::read(*m_companion, *m_auth, UserDefaults::standard());
}

void CompanionPanelView::render()
{
    // With either dependency gone, the panel keeps whatever it last showed.
    if (!m_companion || !m_auth) {
        return;
    }
    // One snapshot per render, so the header, message and sections all judge the same state.
    const CompanionPanelStatus c = status();
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    renderHeader(c, language);
    renderStatusMessage(c, language);
    m_settingsWriteNotice->render();
    // The notice shows only while auth waits for the keyring, but its text is refreshed every time
    // so it is current when it appears.
    setShown(m_keyringNotice, m_auth->isWaitingForKeyring());
    setText(m_keyringNotice, AuthManager::waitingForKeyringText.in(language));

    // Settings and permission rows are rendered only while visible; hidden sections keep stale
    // contents until they reappear.
    setShown(m_settingsSection, c.showsSettingsRows());
    if (c.showsSettingsRows()) {
        renderSettingsRows(language);
    }
    renderAccountActions(c, language);
    setShown(m_permissionContainer, c.showsPermissionSection());
    if (c.showsPermissionSection()) {
        renderPermissionSection(c, language);
    }
    setShown(m_startSection, c.showsStartButton());
    // The start label is retexted on every render, even while hidden, so a language change shows
    // at once when it appears.
    setText(
        m_startButton->textLabel(), LocalizedText { QStringLiteral("Start"), QStringLiteral("Empezar") }.in(language));
    renderFooter(c, language);
}

void CompanionPanelView::renderHeader(const CompanionPanelStatus &c, AssistantLanguageOption language)
{
    setText(m_subtitleLabel,
        LocalizedText { QStringLiteral("Your AI companion"), QStringLiteral("Tu compañero de IA") }.in(language));
    setText(m_statusLabel, c.statusWord().in(language));
    const QString close = LocalizedText { QStringLiteral("Close"), QStringLiteral("Cerrar") }.in(language);
    // The name is set only when it differs, so a render with an unchanged language does not
    // reassign it.
    if (m_closeButton->accessibleName() != close) {
        m_closeButton->setAccessibleName(close);
    }
}

void CompanionPanelView::renderStatusMessage(const CompanionPanelStatus &c, AssistantLanguageOption language)
{
    const CompanionPanelStatus::Message message = c.message();
    // Card and hint are exclusive: exactly one of them is visible after each render.
    setShown(m_statusCard, message.isCard);
    setShown(m_statusHint, !message.isCard);
    if (message.isCard) {
        setText(m_statusCardTitle, message.title.in(language));
        setText(m_statusCardMessage, message.body.in(language));
    } else {
        // A hint keeps its text in title; its body is empty.
        setText(m_statusHint, message.title.in(language));
    }
}

void CompanionPanelView::renderAccountActions(const CompanionPanelStatus &c, AssistantLanguageOption language)
{
    // The section shows unless configured, loaded and signed in, and inside it exactly one row
    // shows: not configured gives the main-window row, configured and loading gives the loading
    // row, configured, loaded and signed out gives the sign-in row.
    setShown(m_accountSection, c.showsAccountActions());
    setShown(m_openMainWindowRow, !c.configured);
    setShown(m_loadingAccountRow, c.configured && c.accountLoading);
    setShown(m_signInRow, c.configured && !c.accountLoading && !c.signedIn);
    // All three rows are retexted even when hidden, so switching between them needs no further
    // step.
    setRowTexts(m_openMainWindowRow,
        LocalizedText { QStringLiteral("Open main window"), QStringLiteral("Abrir ventana principal") }.in(language),
        LocalizedText { QStringLiteral("Finish setup from the main window."),
            QStringLiteral("Termina la configuración desde la ventana principal.") }
            .in(language));
    setText(m_loadingAccountText,
        LocalizedText { QStringLiteral("Loading account..."), QStringLiteral("Cargando cuenta...") }.in(language));
    setRowTexts(m_signInRow, LocalizedText { QStringLiteral("Open Pemo"), QStringLiteral("Abrir Pemo") }.in(language),
        LocalizedText { QStringLiteral("Sign in from the main window."),
            QStringLiteral("Inicia sesión desde la ventana principal.") }
            .in(language));
}

void CompanionPanelView::paintEvent(QPaintEvent *)
{
    // The card: four rounded layers, back to front.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Layers: base fill, a 4% blue wash, a faint white inner stroke inset 0.4, then a 1-pixel
    // border. Inset by 0.5 with radius 15.5, the border's centred pen spans pixels 0 to 1, staying
    // inside the widget's bounds.
    const QRectF bounds = QRectF(rect());
    QPainterPath card;
    card.addRoundedRect(bounds, 16, 16);
    painter.fillPath(card, DSColor::lightBackground());
    painter.fillPath(card, withOpacity(DSColor::pemoBlue(), 0.04));
    QPainterPath inner;
    inner.addRoundedRect(bounds.adjusted(0.4, 0.4, -0.4, -0.4), 16, 16);
    painter.strokePath(inner, QPen(withOpacity(DSColor::white(), 0.65), 0.8));
    QPainterPath outline;
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    painter.strokePath(outline, QPen(DSColor::lightBorder(), 1));
}
