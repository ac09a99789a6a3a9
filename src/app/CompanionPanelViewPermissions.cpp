// The panel's permission section: the five privacy grants, each ready or with one button to get it, and the
// push-to-talk problem text while the global listener cannot run.

#include "app/CompanionPanelSource.h"
#include "app/CompanionPanelViewSections.h"
#include "core/Async.h"
#include "core/NotificationCenter.h"
#include "design/DSColor.h"
#include "permissions/AppInstallLocationManager.h"
#include "permissions/PemoPermissionOverlayWindowController.h"
#include "permissions/PermissionAccessRequests.h"
#include "platform/SystemPermissions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace CompanionPanelParts;

namespace {

// Granted rows show their symbol in the muted text colour; missing ones are drawn in warning
// amber.
const QColor &grantedIconColor()
{
    return DSColor::lightTextMuted();
}

} // namespace

// Builds the header, the push-to-talk problem label and the five rows once, and wires each button
// to its request method. The container is then appended to the panel's own layout, so its place in
// the panel depends on the order in which the build methods run.
void CompanionPanelView::buildPermissionSection()
{
    m_permissions = std::make_unique<PermissionSection>();
    m_permissionContainer = new QWidget(this);
    m_permissionContainer->setObjectName(QStringLiteral("permissionSection"));
    auto *layout = new QVBoxLayout(m_permissionContainer);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(2);

    m_permissions->header = label(
        m_permissionContainer, QStringLiteral("permissionsHeader"), 10, QFont::DemiBold, DSColor::lightTextMuted());
    m_permissions->header->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(m_permissions->header);
    m_permissions->pushToTalkStatus = label(
        m_permissionContainer, QStringLiteral("pushToTalkStatus"), 10, QFont::Medium, DSColor::warningAmberText());
    m_permissions->pushToTalkStatus->setWordWrap(true);
    m_permissions->pushToTalkStatus->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(m_permissions->pushToTalkStatus);

    // Each row holds a symbol, a title with an optional subtitle, a Ready badge and a button;
    // rendering shows either the badge or the button. The row is returned by value, but its
    // widgets belong to the row widget, so only pointers are copied.
    const auto makeRow = [this, layout](const QString &name, const QString &icon, bool hasSubtitle) {
        PermissionRow row;
        row.row = new QWidget(m_permissionContainer);
        row.row->setObjectName(QStringLiteral("permissionRow_") + name);
        auto *rowLayout = new QHBoxLayout(row.row);
        rowLayout->setContentsMargins(0, 6, 0, 6);
        rowLayout->setSpacing(8);
        // The symbol starts amber at 12 px in a 16×16 box; rendering re-tints it by grant state.
        row.icon = symbolLabel(row.row, icon, DSColor::warningAmber(), 12, { 16, 16 });
        rowLayout->addWidget(row.icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        row.title = label(row.row, QStringLiteral("title"), 13, QFont::Medium, DSColor::lightTextPrimary());
        texts->addWidget(row.title);
        if (hasSubtitle) {
            row.subtitle = label(row.row, QStringLiteral("subtitle"), 10, QFont::Normal, DSColor::lightTextSecondary());
            row.subtitle->setWordWrap(true);
            texts->addWidget(row.subtitle);
        }
        rowLayout->addLayout(texts, 1);

        row.readyBadge = new QWidget(row.row);
        row.readyBadge->setObjectName(QStringLiteral("readyBadge"));
        auto *badgeLayout = new QHBoxLayout(row.readyBadge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->setSpacing(4);
        // A 6×6 blue box with a transparent outline, forming the badge's dot beside the Ready
        // text.
        auto *dot = new PanelBox({ DSColor::pemoBlue(), Qt::transparent, 0, 3 }, row.readyBadge);
        dot->setFixedSize(6, 6);
        badgeLayout->addWidget(dot, 0, Qt::AlignVCenter);
        row.readyText
            = label(row.readyBadge, QStringLiteral("readyText"), 11, QFont::Medium, DSColor::lightAccentText());
        badgeLayout->addWidget(row.readyText);
        rowLayout->addWidget(row.readyBadge, 0, Qt::AlignVCenter);

        row.button
            = PanelButton::withText(row.row, QStringLiteral("button"), { DSColor::accent(), Qt::transparent, 0, -1 },
                { .pixelSize = 11,
                    .weight = QFont::DemiBold,
                    .color = DSColor::white(),
                    .horizontalPadding = 10,
                    .verticalPadding = 4 });
        rowLayout->addWidget(row.button, 0, Qt::AlignVCenter);
        layout->addWidget(row.row);
        return row;
    };

    m_permissions->microphone = makeRow(QStringLiteral("microphone"), QStringLiteral("mic"), false);
    m_permissions->inputMonitoring = makeRow(QStringLiteral("inputMonitoring"), QStringLiteral("keyboard"), true);
    m_permissions->accessibility = makeRow(QStringLiteral("accessibility"), QStringLiteral("universal-access"), false);
    // The outlined button is added only to the accessibility row. Its "Applications" text is set
    // once here and is never localized.
    m_permissions->accessibility.secondButton = PanelButton::withText(m_permissions->accessibility.row,
        QStringLiteral("secondButton"), { Qt::transparent, DSColor::lightBorder(), 0.8, -1 },
        { .pixelSize = 11,
            .weight = QFont::DemiBold,
            .color = DSColor::lightTextPrimary(),
            .horizontalPadding = 10,
            .verticalPadding = 4 });
    m_permissions->accessibility.secondButton->textLabel()->setText(QStringLiteral("Applications"));
    // Index 3 puts it after the icon, the text column and the badge (items 0 to 2), just before
    // the main button, so the two buttons sit side by side.
    static_cast<QHBoxLayout *>(m_permissions->accessibility.row->layout())
        ->insertWidget(3, m_permissions->accessibility.secondButton, 0, Qt::AlignVCenter);
    m_permissions->screenRecording = makeRow(QStringLiteral("screenRecording"), QStringLiteral("record-circle"), true);
    m_permissions->screenContent = makeRow(QStringLiteral("screenContent"), QStringLiteral("eye"), false);

    connect(m_permissions->microphone.button, &QAbstractButton::clicked, this, [this] { requestMicrophone(); });
    connect(
        m_permissions->inputMonitoring.button, &QAbstractButton::clicked, this, [this] { requestInputMonitoring(); });
    connect(m_permissions->accessibility.button, &QAbstractButton::clicked, this, [this] { requestAccessibility(); });
    connect(m_permissions->accessibility.secondButton, &QAbstractButton::clicked, this, [this] {
        // Without an install-location manager, the click does nothing.
        if (m_services.installLocation) {
            m_services.installLocation->openApplicationsFolder();
        }
    });
    connect(
        m_permissions->screenRecording.button, &QAbstractButton::clicked, this, [this] { requestScreenRecording(); });
    connect(m_permissions->screenContent.button, &QAbstractButton::clicked, this, [this] { requestScreenContent(); });

    this->layout()->addWidget(m_permissionContainer);
}

// Re-applies text, symbol colour and visibility to every row from the companion's current state.
// m_companion is dereferenced without a check, so it must still exist when render runs.
void CompanionPanelView::renderPermissionSection(const CompanionPanelStatus &c, AssistantLanguageOption language)
{
    PermissionSection &section = *m_permissions;
    setText(section.header, LocalizedText { QStringLiteral("PERMISSIONS"), QStringLiteral("PERMISOS") }.in(language));
    // The warning label shows only while the companion reports a problem; an empty optional hides
    // it and leaves its old text in place.
    const std::optional<QString> problem = m_companion->globalPushToTalkStatusMessage();
    setShown(section.pushToTalkStatus, problem.has_value());
    if (problem) {
        setText(section.pushToTalkStatus, *problem);
    }

    const QString enable = LocalizedText { QStringLiteral("Enable"), QStringLiteral("Activar") }.in(language);
    // Exactly one of the badge and the button is shown for a row. The symbol is muted when the
    // grant is present and amber when it is not. Because the calls run on every render, a change
    // of language or grant updates the row in place.
    const auto renderRow = [&](PermissionRow &row, bool granted, const QString &title, const QString &buttonText) {
        setSymbolColor(row.icon, granted ? grantedIconColor() : DSColor::warningAmber());
        setText(row.title, title);
        setShown(row.readyBadge, granted);
        setText(row.readyText, LocalizedText { QStringLiteral("Ready"), QStringLiteral("Listo") }.in(language));
        setShown(row.button, !granted);
        setText(row.button->textLabel(), buttonText);
    };

    renderRow(section.microphone, m_companion->hasMicrophonePermission(),
        LocalizedText { QStringLiteral("Microphone"), QStringLiteral("Micrófono") }.in(language), enable);

    renderRow(section.inputMonitoring, m_companion->hasInputMonitoringPermission(),
        LocalizedText { QStringLiteral("Input Monitoring"), QStringLiteral("Monitoreo de Entrada") }.in(language),
        enable);
    // The subtitle embeds the current shortcut from the status. With shortcut S, the English text
    // reads "Needed so S works while Pemo is in the background".
    setText(section.inputMonitoring.subtitle,
        LocalizedText {
            QStringLiteral("Needed so ") + c.shortcut + QStringLiteral(" works while Pemo is in the background"),
            QStringLiteral("Necesario para que ") + c.shortcut
                + QStringLiteral(" funcione cuando pemo no está al frente") }
            .in(language));

    // While the app must first be moved to the applications folder, this row is retitled and its
    // button reads "Move app". A click then takes the move path in requestAccessibility instead of
    // asking for the grant.
    const bool installFirst = m_companion->requiresInstallToApplicationsBeforeGrantingAccessibility();
    const bool accessibilityGranted = m_companion->hasAccessibilityPermission();
    renderRow(section.accessibility, accessibilityGranted,
        installFirst
            ? LocalizedText { QStringLiteral("Install Pemo first"), QStringLiteral("Instala Pemo primero") }.in(
                language)
            : LocalizedText { QStringLiteral("Accessibility"), QStringLiteral("Accesibilidad") }.in(language),
        installFirst ? LocalizedText { QStringLiteral("Move app"), QStringLiteral("Mover app") }.in(language) : enable);
    // The symbol name changes only when the mode flips. Clearing panelColor to an invalid colour
    // makes setSymbolColor see a difference and redraw with the new symbol even when the tint
    // stays the same.
    if (section.accessibility.icon->property("panelSymbol").toString()
        != (installFirst ? QStringLiteral("box-arrow-in-down") : QStringLiteral("universal-access"))) {
        section.accessibility.icon->setProperty(
            "panelSymbol", installFirst ? QStringLiteral("box-arrow-in-down") : QStringLiteral("universal-access"));
        section.accessibility.icon->setProperty("panelColor", QColor());
        setSymbolColor(section.accessibility.icon, accessibilityGranted ? grantedIconColor() : DSColor::warningAmber());
    }
    // The applications-folder button appears only while the move is still needed and accessibility
    // is not yet granted.
    setShown(section.accessibility.secondButton, installFirst && !accessibilityGranted);

    const bool screenRecording = m_companion->hasScreenRecordingPermission();
    renderRow(section.screenRecording, screenRecording,
        LocalizedText { QStringLiteral("Screen recording"), QStringLiteral("Grabación de pantalla") }.in(language),
        enable);
    // Before the grant the subtitle tells the user to reopen the app; after the grant it explains
    // when the screen is captured.
    setText(section.screenRecording.subtitle,
        screenRecording ? LocalizedText { QStringLiteral("It only captures your screen when you use the shortcut"),
            QStringLiteral("Solo toma una captura cuando usas el atajo") }
                              .in(language)
                        : LocalizedText { QStringLiteral("Close and reopen it after enabling this"),
                            QStringLiteral("Ciérrala y ábrela de nuevo después de activarlo") }
                              .in(language));

    // The on-screen content row appears only once screen recording is granted. It is still
    // rendered while hidden, so it is current when it shows.
    setShown(section.screenContent.row, screenRecording);
    renderRow(section.screenContent, m_companion->hasScreenContentPermission(),
        LocalizedText { QStringLiteral("On-screen content"), QStringLiteral("Contenido en pantalla") }.in(language),
        enable);
}

// Skipped when no callback was provided, so the permission buttons then open no guidance panel.
void CompanionPanelView::presentPermissionAssistant(PemoPermissionAssistantPanel panel)
{
    if (m_services.presentPermissionAssistant) {
        m_services.presentPermissionAssistant(panel);
    }
}

// Builds a fresh request helper on each click, and its guidance requests go through
// presentPermissionAssistant. It dereferences m_services.permissions, so each request method below
// that uses it checks the pointer first.
PermissionAccessRequests CompanionPanelView::accessRequests()
{
    return PermissionAccessRequests(
        *m_services.permissions, [this](PemoPermissionAssistantPanel panel) { presentPermissionAssistant(panel); });
}

void CompanionPanelView::requestMicrophone()
{
    if (m_services.permissions) {
        accessRequests().requestMicrophoneAccess();
    }
}

void CompanionPanelView::requestInputMonitoring()
{
    if (m_services.permissions) {
        accessRequests().requestInputMonitoringAccess();
    }
}

// When the app must be moved first, no accessibility request is made at all, and without an
// install-location manager the click does nothing.
void CompanionPanelView::requestAccessibility()
{
    if (m_companion && m_companion->requiresInstallToApplicationsBeforeGrantingAccessibility()) {
        if (m_services.installLocation) {
            // The panel floats over every window: closed first, so that it does not cover the alert.
            NotificationCenter::defaultCenter().post(Notifications::pemoDismissPanel);
            m_services.installLocation->promptToMove();
        }
        return;
    }
    if (m_services.permissions) {
        accessRequests().requestAccessibilityAccess();
    }
}

void CompanionPanelView::requestScreenRecording()
{
    if (m_services.permissions) {
        accessRequests().requestScreenRecordingAccess();
    }
}

// The companion's isRequestingScreenContent flag makes repeated clicks start only one request.
// This method sets the flag, and nothing in this file clears it.
void CompanionPanelView::requestScreenContent()
{
    if (!m_companion || m_companion->isRequestingScreenContent()) {
        return;
    }
    m_companion->setIsRequestingScreenContent(true);
    // The task captures a QPointer copy instead of this, so if the companion is gone by the time
    // the coroutine starts, it skips the request.
    QPointer<CompanionPanelSource> companion = m_companion;
    spawn(companion, [companion]() -> QCoro::Task<void> {
        if (companion) {
            co_await companion->requestScreenContentPermission();
        }
    });
}
