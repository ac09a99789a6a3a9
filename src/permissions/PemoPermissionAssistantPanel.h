#pragma once

#include "core/RawValueEnum.h"
#include "platform/SystemPermissions.h"

#include <QString>

#include <optional>

// Which grant the guidance panel explains. The text values name the privacy pages and are kept stable.
enum class PemoPermissionAssistantPanel { accessibility, inputMonitoring, screenRecording };

template<> struct RawValues<PemoPermissionAssistantPanel> {
    static constexpr std::array<std::pair<PemoPermissionAssistantPanel, const char *>, 3> cases { {
        { PemoPermissionAssistantPanel::accessibility, "Privacy_Accessibility" },
        { PemoPermissionAssistantPanel::inputMonitoring, "Privacy_ListenEvent" },
        { PemoPermissionAssistantPanel::screenRecording, "Privacy_ScreenCapture" },
    } };
};

namespace PemoPermissionAssistantPanels {

constexpr int panelWidth = 530;
// The Accessibility panel has no footnote line.
int panelHeight(PemoPermissionAssistantPanel panel);
QString instructionText(PemoPermissionAssistantPanel panel, const QString &appName);
std::optional<QString> footnoteText(PemoPermissionAssistantPanel panel);
// Resource path of the panel's symbol.
QString iconResource(PemoPermissionAssistantPanel panel);
PrivacyPane privacyPane(PemoPermissionAssistantPanel panel);
// Accessibility and Screen Recording rows are dragged onto the list; Input Monitoring only shows the entry.
bool hasDraggableRow(PemoPermissionAssistantPanel panel);

} // namespace PemoPermissionAssistantPanels
