/*
 * Builds a card from a header and a vertical stack of content. It keeps both language versions of
 * its title and subtitle and writes the header in the companion's language, once at construction
 * and again on each language change.
 */
#include "mainwindow/SettingsCard.h"

#include "companion/CompanionManager.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/SectionHeader.h"

#include <QVBoxLayout>

SettingsCard::SettingsCard(CompanionManager &companion, const QString &objectName, LocalizedText title,
    LocalizedText subtitle, QWidget *parent)
    : DSBox({ DSViewKit::withOpacity(Qt::white, 0.72), DSViewKit::withOpacity(MainWindowPalette::panelBorder(), 0.85),
                1, 12 },
        parent)
    , m_companion(&companion)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
{
    setObjectName(objectName);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 16);
    m_layout->setSpacing(12);
    // Title 14, subtitle 11, three pixels apart.
    m_header = new SectionHeader(14, 11, 3, this);
    m_header->setObjectName(QStringLiteral("header"));
    m_layout->addWidget(m_header);
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &SettingsCard::render);
    render();
}

// The card takes the content as its child; each call places it below the previous one, so call
// order is display order.
void SettingsCard::addContent(QWidget *content)
{
    content->setParent(this);
    m_layout->addWidget(content);
}

void SettingsCard::render()
{
    // Once the companion is gone, the header keeps its last texts.
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    m_header->setTexts(m_title.in(language), m_subtitle.in(language));
}
