/*
 * Builds a modal sheet with a fixed header row (a SectionHeader and a close button), a divider,
 * and a scroll area holding one card per section of TermsAndPrivacyContent. The constructor only
 * creates empty widgets; render fills every text in the companion's selected assistant language,
 * runs once at the end of construction, and runs again whenever that language changes. The sheet
 * also filters the scrolled content's events so that the scroll area re-measures the content
 * whenever the content lays itself out again.
 */
#include "mainwindow/TermsAndPrivacySheet.h"

#include "companion/CompanionManager.h"
#include "design/DSAccessible.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/SectionHeader.h"
#include "mainwindow/TermsAndPrivacyContent.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace DSViewKit;

TermsAndPrivacySheet::TermsAndPrivacySheet(CompanionManager &companion, QWidget *parent)
    : MainWindowSheet(QStringLiteral("terms.sheet"), idealSize, parent)
    , m_companion(&companion)
{
    // The sheet may shrink to 560 × 520 and widen up to 680, while its height has no upper bound.
    setMinimumSize(minimumSize);
    setMaximumSize(maximumWidth, QWIDGETSIZE_MAX);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("terms.headerRow"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 14);
    headerLayout->setSpacing(12);
    m_header = new SectionHeader(18, 12, 4, header);
    m_header->setObjectName(QStringLiteral("terms.header"));
    headerLayout->addWidget(m_header, 1, Qt::AlignTop);
    m_close = closeButton(header, QStringLiteral("terms.close"), 28, 11);
    // Closing goes through QDialog::reject, the same path as any other dismissal of the dialog.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    headerLayout->addWidget(m_close, 0, Qt::AlignTop);
    contentLayout()->addWidget(header);

    contentLayout()->addWidget(new DSDivider(this));

    // Kept in m_scroll because render sets its accessible name and eventFilter compares against
    // its widget.
    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("terms.scroll"));
    // It takes the focus so that the arrow keys scroll it: heard as the text it holds, by the sheet's title.
    DSAccessible::setRegionRole(scroll, QAccessible::Pane);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget keeps the content as wide as the viewport, and with the horizontal bar
    // always off, long bodies wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The style draws groove and handle in one colour, the kit's white, where the handle reads as the groove itself.
    const QColor handle = Color::mixed(DSColor::lightBorderHover(), DSColor::lightTextMuted(), 0.7);
    // The groove takes the surface hover colour and the handle takes the mixed colour. Zero-height
    // add-line and sub-line remove the arrow buttons, and the pages stay transparent so only the
    // handle stands out.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 24px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                                                   .arg(DSColor::lightSurfaceHover().name(), handle.name()));
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(16);
    // Cards are appended in the content's order, so m_sections[i] holds section i. render relies
    // on this when it indexes both lists with the same index. Object names count from 1, from
    // "terms.section.1" to "terms.section.8".
    for (qsizetype index = 0; index < TermsAndPrivacyContent::sections().size(); ++index) {
        auto *card = new DSBox(
            { withOpacity(Qt::white, 0.72), withOpacity(MainWindowPalette::panelBorder(), 0.85), 0.8, 12 }, content);
        card->setObjectName(QStringLiteral("terms.section.%1").arg(index + 1));
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 14, 14, 14);
        // The header starts with no text; render supplies the title and body.
        auto *texts = new SectionHeader(14, 12, 6, card);
        cardLayout->addWidget(texts);
        sections->addWidget(card);
        m_sections.append(texts);
    }
    // The trailing stretch keeps the cards at the top when they are shorter than the viewport.
    sections->addStretch(1);
    scroll->setWidget(content);
    // The filter is installed on the content widget itself, which is what eventFilter checks
    // through m_scroll->widget().
    content->installEventFilter(this);
    contentLayout()->addWidget(scroll, 1);

    // render is connected before its first call, so a language change that arrives after
    // construction is also picked up.
    connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &TermsAndPrivacySheet::render);
    render();
}

MainWindowSlots::SheetFactory TermsAndPrivacySheet::factory()
{
    // The factory takes the companion manager from the view, so every sheet it makes follows the
    // same language source.
    return [](PemoMainWindowView &view, QWidget *parent) -> QDialog * {
        return new TermsAndPrivacySheet(view.companionManager(), parent);
    };
}

void TermsAndPrivacySheet::render()
{
    // m_companion is a QPointer, so once the manager is destroyed this returns early and the sheet
    // keeps its last texts.
    if (!m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    m_header->setTexts(TermsAndPrivacyContent::title.in(language), TermsAndPrivacyContent::subtitle.in(language));
    // The name is set only when it differs, so a render in the same language leaves the accessible
    // name untouched.
    if (m_scroll->accessibleName() != TermsAndPrivacyContent::title.in(language)) {
        m_scroll->setAccessibleName(TermsAndPrivacyContent::title.in(language));
    }
    // The close button has no visible text; this localized string serves only as its accessible
    // name.
    const QString close = LocalizedText { QStringLiteral("Close"), QStringLiteral("Cerrar") }.in(language);
    if (m_close->accessibleName() != close) {
        m_close->setAccessibleName(close);
    }
    const QList<TermsAndPrivacyContent::Section> &sections = TermsAndPrivacyContent::sections();
    for (qsizetype index = 0; index < sections.size(); ++index) {
        m_sections[index]->setTexts(sections[index].title.in(language), sections[index].body.in(language));
    }
}

bool TermsAndPrivacySheet::eventFilter(QObject *watched, QEvent *event)
{
    // The wrapped bodies grow and shrink with their text, but the scroll area measures its content again only when
    // it is asked (or resized): it is asked each time the content lays itself out anew.
    if (m_scroll && watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest) {
        // Posting rather than sending queues the request, so the scroll area re-measures only
        // after the content's current layout pass has returned.
        QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
    }
    // The LayoutRequest is only observed and never consumed; every event continues to the base
    // filter.
    return MainWindowSheet::eventFilter(watched, event);
}
