#pragma once

#include "core/AssistantLanguageOption.h"
#include "overlay/CursorVisibilityMode.h"

#include <QPointer>
#include <QWidget>

#include <map>

class CompanionManager;
class DSPlainButton;
class QLabel;

// The "Language" and "Cursor" rows, each a label and a group of chips: one chip per assistant language and per
// cursor visibility mode, the current one selected. A chip calls the companion's setter (which ignores an unchanged
// value). The home tab's ready state and the settings tab show the same rows. Re-renders on the companion's changes.
class PreferenceRows : public QWidget
{
    Q_OBJECT

public:
    explicit PreferenceRows(CompanionManager &companion, QWidget *parent = nullptr);

    void render();

    // Stable names of the chips: "preferences.language.<raw value>", "preferences.cursor.<raw value>".
    static QString languageChipName(AssistantLanguageOption option);
    static QString cursorChipName(CursorVisibilityMode mode);

private:
    QPointer<CompanionManager> m_companion;
    QLabel *m_languageLabel = nullptr;
    QLabel *m_cursorLabel = nullptr;
    std::map<AssistantLanguageOption, DSPlainButton *> m_languageChips;
    std::map<CursorVisibilityMode, DSPlainButton *> m_cursorChips;
};
