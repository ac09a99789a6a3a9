/*
 * Declares the widget handles of the permission section and the settings rows. The build methods
 * fill them once, and the render methods read them on each change.
 */
#pragma once

// The widgets of the panel's permission section and settings rows, shared by the sources that build and
// render them.

#include "app/CompanionPanelView.h"
#include "app/CompanionPanelViewParts.h"
#include "overlay/CursorVisibilityMode.h"

#include <QLabel>
#include <QMap>

struct CompanionPanelView::PermissionRow {
    QWidget *row = nullptr;
    QLabel *icon = nullptr;
    QLabel *title = nullptr;
    // Set only for rows built with a subtitle; otherwise it stays null.
    QLabel *subtitle = nullptr;
    QWidget *readyBadge = nullptr;
    QLabel *readyText = nullptr;
    CompanionPanelParts::PanelButton *button = nullptr;
    // Only the accessibility row gets one: its button that opens the applications folder.
    CompanionPanelParts::PanelButton *secondButton = nullptr;
};

struct CompanionPanelView::PermissionSection {
    QLabel *header = nullptr;
    QLabel *pushToTalkStatus = nullptr;
    PermissionRow microphone;
    PermissionRow inputMonitoring;
    PermissionRow accessibility;
    PermissionRow screenRecording;
    PermissionRow screenContent;
};

struct CompanionPanelView::SettingsRows {
    QLabel *languageTitle = nullptr;
    QLabel *cursorTitle = nullptr;
    // Keyed by option so rendering can mark the selected button. Filled in allCases order.
    QMap<AssistantLanguageOption, CompanionPanelParts::PanelButton *> languageOptions;
    QMap<CursorVisibilityMode, CompanionPanelParts::PanelButton *> cursorOptions;
};
