#pragma once

#include "core/Localized.h"
#include "design/DSBox.h"

#include <QPointer>

class CompanionManager;
class QVBoxLayout;
class SectionHeader;

// One card of the settings tab: its section header over its content, full width and leading-aligned, on a white
// rounded box with a thin outline. The header follows the assistant language.
class SettingsCard : public DSBox
{
    Q_OBJECT

public:
    SettingsCard(CompanionManager &companion, const QString &objectName, LocalizedText title, LocalizedText subtitle,
        QWidget *parent = nullptr);

    // Adds `content` below the header, full width.
    void addContent(QWidget *content);
    void render();

private:
    QPointer<CompanionManager> m_companion;
    LocalizedText m_title;
    LocalizedText m_subtitle;
    SectionHeader *m_header = nullptr;
    QVBoxLayout *m_layout = nullptr;
};
