/*
 * Maps each panel kind to its height, its texts, its symbol resource, its privacy pane and whether
 * its row is dragged. Each mapping is a switch over all three cases. A fallback return after each
 * switch covers values outside the enum.
 */
#include "permissions/PemoPermissionAssistantPanel.h"

namespace PemoPermissionAssistantPanels {

int panelHeight(PemoPermissionAssistantPanel panel)
{
    // The two panels with a footnote are 32 points taller. The content view fits the footnote
    // between the row and 14 points above the bottom.
    return panel == PemoPermissionAssistantPanel::accessibility ? 109 : 141;
}

QString instructionText(PemoPermissionAssistantPanel panel, const QString &appName)
{
    switch (panel) {
    case PemoPermissionAssistantPanel::accessibility:
        // The application name goes in as given. The content view shows it as plain text and
        // elides it to one line.
        return QStringLiteral("Drag ") + appName + QStringLiteral(" to the list above to allow Accessibility");
    case PemoPermissionAssistantPanel::inputMonitoring:
        return QStringLiteral("Turn on ") + appName + QStringLiteral(" in the list above to allow Input Monitoring");
    case PemoPermissionAssistantPanel::screenRecording:
        return QStringLiteral("Drag ") + appName + QStringLiteral(" to the list above to allow Screen Recording");
    }
    // Fallback for a value outside the three cases: an empty instruction.
    return {};
}

std::optional<QString> footnoteText(PemoPermissionAssistantPanel panel)
{
    switch (panel) {
    case PemoPermissionAssistantPanel::accessibility:
        // No footnote here, which matches the shorter Accessibility height.
        return std::nullopt;
    case PemoPermissionAssistantPanel::inputMonitoring:
        return QStringLiteral("Turn on Pemo in the list above. If the system still ignores the hotkey afterward, "
                              "reopen the app.");
    case PemoPermissionAssistantPanel::screenRecording:
        return QStringLiteral("Turn on Pemo in the list above, then reopen the app so the system can apply the "
                              "change.");
    }
    return std::nullopt;
}

QString iconResource(PemoPermissionAssistantPanel panel)
{
    switch (panel) {
    case PemoPermissionAssistantPanel::accessibility:
        // These paths resolve only after the permissions resource file has been initialised, which
        // the content view does before using them.
        return QStringLiteral(":/permissions/arrow-up.svg");
    case PemoPermissionAssistantPanel::inputMonitoring:
        return QStringLiteral(":/permissions/keyboard.svg");
    case PemoPermissionAssistantPanel::screenRecording:
        return QStringLiteral(":/permissions/record-btn.svg");
    }
    return {};
}

PrivacyPane privacyPane(PemoPermissionAssistantPanel panel)
{
    switch (panel) {
    case PemoPermissionAssistantPanel::accessibility:
        return PrivacyPane::accessibility;
    case PemoPermissionAssistantPanel::inputMonitoring:
        return PrivacyPane::inputMonitoring;
    case PemoPermissionAssistantPanel::screenRecording:
        return PrivacyPane::screenRecording;
    }
    // A value outside the enum falls back to the Accessibility pane.
    return PrivacyPane::accessibility;
}

bool hasDraggableRow(PemoPermissionAssistantPanel panel)
{
    // Only Input Monitoring gets the non-draggable info row.
    return panel != PemoPermissionAssistantPanel::inputMonitoring;
}

} // namespace PemoPermissionAssistantPanels
