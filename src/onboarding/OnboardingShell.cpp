/*
 * Lays out and paints the questionnaire card, and runs its step transitions and keyboard handling.
 * The constructor builds the left column (header, title block, scrolling content area, footer) and
 * the face column; layoutColumns places both on every resize, and paintEvent draws the card and
 * hairline rule to match that geometry. setContent swaps the step content, optionally grabbing
 * before and after images that an overlay cross-fades while a frame clock runs; finishTransition
 * ends it, also on hide. Return activates the footer's default, and the Tab order is computed from
 * widget positions rather than from the focus chain.
 */
#include "onboarding/OnboardingShell.h"

#include "core/Localized.h"
#include "design/DSAccessible.h"
#include "design/DSBox.h"
#include "design/DSButton.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSLabel.h"
#include "design/DSLightIconButtonStyle.h"
#include "design/DSScrollArea.h"
#include "design/DSSymbol.h"
#include "design/DSTooltipBubble.h"
#include "onboarding/OnboardingFooter.h"
#include "onboarding/OnboardingProgressBar.h"
#include "onboarding/OnboardingSymbolLabel.h"
#include "onboarding/PemoFaceStage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>

namespace {

// Eases the transition value from 0 to 1 over transitionDuration; setContent starts it and
// onTransitionFrame polls it.
constexpr Transition transitionCurve { EasingCurve::easeOut, OnboardingShell::transitionDuration };

// What lies under the face: the light background at half strength over the white card.
const QColor faceBackdrop(0xFB, 0xFD, 0xFF);

// Covers the content area during a transition and draws the two contents on their way.
class TransitionOverlay final : public QWidget
{
public:
    TransitionOverlay(std::function<void(QPainter &)> paint, QWidget *parent)
        : QWidget(parent)
        , m_paint(std::move(paint))
    {
        // Clicks pass through to the content underneath, and since the paint callback fills the
        // whole rect first, the background need not be cleared before painting.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Hidden until setContent shows it for an animated swap.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

QWidget *placeholder(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    // Same size as the header's icon buttons, so swapping a button for its placeholder keeps the
    // header row's height and the title's position.
    widget->setFixedSize(28, 28);
    return widget;
}

QIcon symbolIcon(const QString &name)
{
    return QIcon(DSSymbol::pixmap(name, DSColor::lightTextSecondary(), 12, 2));
}

} // namespace

qreal OnboardingShell::faceWidth(qreal offeredWidth)
{
    // Worked numbers: an offered width of 1000 gives inner 960 and 960 × 0.42 = 403.2, capped to
    // 360; an offered width of 700 gives inner 660 and 277.2, raised to the 280 minimum.
    const qreal inner = offeredWidth - 2 * outerPanelPadding;
    return std::max(faceColumnMinWidth, std::min(inner * faceColumnMaxFraction, faceColumnPreferredWidth));
}

QString OnboardingShell::stepText(
    int stageIndex, int totalStages, const QString &eyebrow, AssistantLanguageOption language)
{
    // The %1, %2 and %3 markers are filled by the three arg calls in order, with the eyebrow
    // upper-cased first.
    return LocalizedText { QStringLiteral("STEP %1 OF %2 · %3"), QStringLiteral("PASO %1 DE %2 · %3") }
        .in(language)
        .arg(stageIndex)
        .arg(totalStages)
        .arg(eyebrow.toUpper());
}

OnboardingShell::OnboardingShell(
    PemoFaceAnimator &faceAnimator, OnboardingFooter *footer, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_footer(footer)
    , m_leftColumn(new QWidget(this))
    , m_faceColumn(new QWidget(this))
    , m_faceStage(new PemoFaceStage(faceAnimator, scheduler, m_faceColumn))
    , m_transitionClock(scheduler, 60)
{
    setObjectName(QStringLiteral("onboarding.shell"));
    // Keys typed where no control has the focus (Return on a step without a text field) come here: the
    // questionnaire gives the shell the focus itself. A click never does, so clicking a card leaves a text field
    // its focus.
    setFocusPolicy(Qt::NoFocus);
    // Resting there, the focus is heard as the step's region, by its title.
    DSAccessible::setRegionRole(this, QAccessible::Grouping);
    // paintEvent paints the same backdrop behind the face column, so the stage blends into it.
    m_faceStage->setBackdrop(faceBackdrop);

    m_backButton = new DSButton(QString(),
        std::make_unique<DSLightIconButtonStyle>(28, QStringLiteral("Back"), Qt::AlignLeading, scheduler),
        m_leftColumn);
    m_backButton->setObjectName(QStringLiteral("onboarding.header.back"));
    m_backButton->setIcon(symbolIcon(QStringLiteral("chevron.left")));
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    m_closeButton = new DSButton(QString(),
        std::make_unique<DSLightIconButtonStyle>(28, QStringLiteral("Close"), Qt::AlignTrailing, scheduler),
        m_leftColumn);
    m_closeButton->setObjectName(QStringLiteral("onboarding.header.close"));
    m_closeButton->setIcon(symbolIcon(QStringLiteral("xmark")));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_backPlaceholder = placeholder(m_leftColumn);
    m_closePlaceholder = placeholder(m_leftColumn);
    // Both buttons only re-emit as the shell's own signals; the shell does nothing else on these
    // clicks.
    connect(m_backButton, &QAbstractButton::clicked, this, &OnboardingShell::backClicked);
    connect(m_closeButton, &QAbstractButton::clicked, this, &OnboardingShell::cancelClicked);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_backButton);
    header->addWidget(m_backPlaceholder);
    header->addStretch(1);
    header->addWidget(m_closeButton);
    header->addWidget(m_closePlaceholder);

    m_progress = new OnboardingProgressBar(scheduler, m_leftColumn);
    // The step badge: the step's symbol on a small pale tile.
    m_badge = new DSBox({ DSColor::lightSurfacePressed(), DSColor::lightBorder(), 1, 5.5 }, m_leftColumn);
    m_badge->setFixedSize(22, 22);
    m_badgeSymbol = new OnboardingSymbolLabel(QString(), DSColor::lightAccentText(), 12, QSize(22, 22), m_badge);
    m_stepLine = new DSLabel(
        QStringLiteral("onboarding.stepLine"), 10, QFont::DemiBold, DSColor::lightTextMuted(), m_leftColumn);
    m_stepLine->setLetterSpacing(1.2);
    m_stepLine->setMinimumScale(0.85);
    auto *stepRow = new QHBoxLayout;
    stepRow->setSpacing(6);
    stepRow->addWidget(m_badge);
    stepRow->addWidget(m_stepLine, 1);

    m_title = new DSLabel(
        QStringLiteral("onboarding.title"), 26, QFont::DemiBold, DSColor::lightTextPrimary(), m_leftColumn);
    m_title->setWrapping(true);
    m_subtitle = new DSLabel(
        QStringLiteral("onboarding.subtitle"), 14, QFont::Normal, DSColor::lightTextSecondary(), m_leftColumn);
    m_subtitle->setWrapping(true);
    m_subtitle->hide();

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(10);
    titleBlock->addWidget(m_progress);
    titleBlock->addLayout(stepRow);
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(m_subtitle);

    // The content area scrolls without indicators; a fade at its bottom edge says more lies below, and a control
    // taking the keyboard focus is scrolled into view.
    m_contentArea = new DSScrollArea(m_leftColumn);
    m_contentArea->setObjectName(QStringLiteral("onboarding.content"));
    m_contentArea->setFadeColor(DSColor::lightSurface());
    // The holder is the scroll area's widget, and its layout ends in a stretch that keeps a short
    // content at the top.
    m_contentHolder = new QWidget;
    m_contentHolder->setObjectName(QStringLiteral("onboarding.contentHolder"));
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 4);
    m_contentLayout->setSpacing(0);
    m_contentLayout->addStretch(1);
    m_contentArea->setWidget(m_contentHolder);
    // setWidget() turns the filling on; the card's white shows through instead.
    m_contentHolder->setAutoFillBackground(false);

    // The footer arrives already built and is reparented into the left column, below the content
    // area.
    footer->setParent(m_leftColumn);
    auto *column = new QVBoxLayout(m_leftColumn);
    column->setContentsMargins(
        leftColumnHorizontalPadding, columnVerticalPadding, leftColumnHorizontalPadding, columnVerticalPadding);
    column->setSpacing(20);
    column->addLayout(header);
    column->addLayout(titleBlock);
    column->addWidget(m_contentArea, 1);
    column->addWidget(footer);

    // The overlay is a child of the left column, like the content area, so giving it the content
    // area's geometry covers exactly that area.
    m_transitionOverlay
        = new TransitionOverlay([this](QPainter &painter) { paintTransitionFrame(painter); }, m_leftColumn);
    // Both header buttons start hidden, with their placeholders showing.
    setHasBackButton(false);
    setHasCancelButton(false);
}

OnboardingShell::~OnboardingShell() = default;

void OnboardingShell::setProgress(int stageIndex, int totalStages)
{
    m_progress->setProgress(stageIndex, totalStages);
}

void OnboardingShell::setHeaderIconName(const QString &iconName)
{
    m_badgeSymbol->setSymbol(iconName);
}

void OnboardingShell::setHasBackButton(bool hasBack)
{
    m_backButton->setVisible(hasBack);
    m_backPlaceholder->setVisible(!hasBack);
}

void OnboardingShell::setHasCancelButton(bool hasCancel)
{
    m_closeButton->setVisible(hasCancel);
    m_closePlaceholder->setVisible(!hasCancel);
}

void OnboardingShell::setTexts(const QString &stepLine, const QString &title, const QString &subtitle)
{
    m_stepLine->setFullText(stepLine);
    m_title->setFullText(title);
    if (accessibleName() != title) {
        setAccessibleName(title);
    }
    m_subtitle->setFullText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void OnboardingShell::setButtonNames(const QString &back, const QString &close)
{
    m_backButton->setAccessibleName(back);
    m_closeButton->setAccessibleName(close);
}

void OnboardingShell::setContent(QWidget *content, bool animated)
{
    // Animation needs a visible shell and a previous content to fade from; otherwise the swap is
    // immediate.
    animated = animated && isVisible() && m_content;
    if (animated) {
        // The outgoing image must be grabbed before the old content is hidden below.
        m_outgoing = m_contentArea->viewport()->grab();
    }
    if (m_content) {
        m_content->hide();
        // Deletion waits for the event loop; m_content is a QPointer, so it reads null if the
        // content is deleted elsewhere first.
        m_content->deleteLater();
    }
    m_content = content;
    // Index 0 puts the content above the layout's trailing stretch.
    m_contentLayout->insertWidget(0, content);
    content->show();
    // Each new step starts scrolled to the top.
    m_contentArea->verticalScrollBar()->setValue(0);
    if (!animated) {
        finishTransition();
        return;
    }
    // The layouts are activated and the holder resized now, so the incoming grab shows the new
    // content at its final size instead of the previous step's layout.
    m_contentHolder->layout()->activate();
    m_contentArea->widget()->adjustSize();
    m_leftColumn->layout()->activate();
    m_incoming = m_contentArea->viewport()->grab();
    m_transitionOverlay->setGeometry(m_contentArea->geometry());
    m_transitionOverlay->raise();
    m_transitionOverlay->show();
    // Restarts from 0, so each transition runs its full duration.
    m_transition.jumpTo(0);
    m_transition.animateTo(1, m_scheduler.monotonicNow(), transitionCurve);
    m_transitionClock.start([this] { onTransitionFrame(); });
}

void OnboardingShell::paintTransitionFrame(QPainter &painter) const
{
    // Worked example: at progress 0.5 the old image is drawn at half opacity 4 above its place and
    // the new one at half opacity 4 below; at 0 only the old one shows, unmoved.
    const qreal progress = m_transition.value(m_scheduler.monotonicNow());
    // The surface fill beneath both images is needed because the overlay is opaque-painted and
    // both images are partly transparent mid-fade.
    painter.fillRect(m_transitionOverlay->rect(), DSColor::lightSurface());
    painter.setOpacity(1 - progress);
    painter.drawPixmap(QPointF(0, -transitionOffset * progress), m_outgoing);
    painter.setOpacity(progress);
    painter.drawPixmap(QPointF(0, transitionOffset * (1 - progress)), m_incoming);
}

void OnboardingShell::onTransitionFrame()
{
    // Each clock tick either ends the transition once the eased value has arrived, or repaints the
    // overlay, whose paint reads the current value.
    if (!m_transition.isAnimating(m_scheduler.monotonicNow())) {
        finishTransition();
        return;
    }
    m_transitionOverlay->update();
}

void OnboardingShell::finishTransition()
{
    // Also runs for non-animated swaps and on hide: it leaves the value at 1 and releases both
    // images.
    m_transitionClock.stop();
    m_transition.jumpTo(1);
    m_transitionOverlay->hide();
    m_outgoing = QPixmap();
    m_incoming = QPixmap();
}

void OnboardingShell::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Ending the transition on hide stops the clock and frees the grabbed images while nothing is
    // shown.
    finishTransition();
}

void OnboardingShell::keyPressEvent(QKeyEvent *event)
{
    // Only plain Return or Enter is taken; with modifiers the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Return held down acts once: its repeats must not run through the following steps.
        if (!event->isAutoRepeat()) {
            m_footer->activateDefault();
        }
        // Accepted even when repeating, so the repeats do not propagate to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

bool isTabStop(const QWidget *widget)
{
    // A widget with a focus proxy is skipped; the proxy, when it is found among the children
    // itself, counts in its place.
    return !widget->focusProxy() && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible()
        && widget->isEnabled();
}

// The reachable controls within `root` in reading order: row by row (a control whose middle lies beside the row's
// first one joins its row, so a short text button beside a taller one is not read after it), left to right.
QList<QWidget *> tabStopsWithin(QWidget *root)
{
    struct Stop {
        QWidget *widget;
        QRect frame;
    };
    QList<Stop> stops;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (isTabStop(widget)) {
            stops.append({ widget, QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()) });
        }
    }
    // The stable sort keeps findChildren order among controls sharing a top edge.
    std::stable_sort(
        stops.begin(), stops.end(), [](const Stop &a, const Stop &b) { return a.frame.top() < b.frame.top(); });
    QList<QList<Stop>> rows;
    for (const Stop &stop : stops) {
        // Example: a first control spanning y 0 to 39 opens a row; one spanning 10 to 29 has its
        // centre at 19, not past 39, so it joins that row; one starting at 50 opens the next row.
        if (rows.isEmpty() || stop.frame.center().y() > rows.last().first().frame.bottom()) {
            rows.emplaceBack();
        }
        rows.last().append(stop);
    }
    QList<QWidget *> ordered;
    for (QList<Stop> &row : rows) {
        // Within a row the left edge decides, and ties keep the top-edge order.
        std::stable_sort(
            row.begin(), row.end(), [](const Stop &a, const Stop &b) { return a.frame.left() < b.frame.left(); });
        for (const Stop &stop : row) {
            ordered.append(stop.widget);
        }
    }
    return ordered;
}

} // namespace

QList<QWidget *> OnboardingShell::tabStops() const
{
    QList<QWidget *> stops;
    // Header buttons come first, then the content's controls, then the footer's; hidden header
    // buttons fail isTabStop and drop out.
    for (QWidget *button : { static_cast<QWidget *>(m_backButton), static_cast<QWidget *>(m_closeButton) }) {
        if (isTabStop(button)) {
            stops.append(button);
        }
    }
    if (m_content) {
        stops.append(tabStopsWithin(m_content));
    }
    stops.append(tabStopsWithin(m_footer));
    return stops;
}

QWidget *OnboardingShell::firstChoice() const
{
    const QList<QWidget *> stops = m_content ? tabStopsWithin(m_content) : QList<QWidget *>();
    return stops.isEmpty() ? nullptr : stops.first();
}

bool OnboardingShell::focusNextPrevChild(bool next)
{
    // The questionnaire itself holds the focus of a control that goes away: Return still reaches its default action.
    if (DSFocusRing::holdFocusOfVanishedControl(this)) {
        return true;
    }
    // Tab walks the questionnaire's own controls and wraps around at the ends, so the focus never leaves it.
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty()) {
        // With nothing to visit, returning true still keeps Qt from moving the focus elsewhere.
        return true;
    }
    // A focus outside the list, or no focus, gives -1; Tab then starts at the first stop and
    // Shift+Tab at the last.
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    qsizetype target = 0;
    if (at < 0) {
        target = next ? 0 : stops.size() - 1;
    } else {
        // Adding the size before the modulo keeps the index non-negative: with five stops,
        // Shift+Tab from 0 gives (0 − 1 + 5) % 5 = 4.
        target = (at + (next ? 1 : -1) + stops.size()) % stops.size();
    }
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OnboardingShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

void OnboardingShell::layoutColumns()
{
    const QRect card = rect().adjusted(outerPanelPadding, outerPanelPadding, -outerPanelPadding, -outerPanelPadding);
    // The whole shell width goes in because faceWidth subtracts the outer padding itself.
    const int face = int(std::round(faceWidth(width())));
    const int faceColumnWidth = face + 2 * faceColumnHorizontalPadding;
    // Worked numbers at width 1000: the card is 960 wide, the face 360, the face column 360 + 48 =
    // 408, and the left column 960 − 408 − 1 = 551. The missing pixel is where paintEvent draws
    // the rule, and the face column starts at 20 + 551 + 1 = 572.
    const int leftWidth = std::max(0, card.width() - faceColumnWidth - 1);
    m_leftColumn->setGeometry(card.left(), card.top(), leftWidth, card.height());
    m_faceColumn->setGeometry(card.left() + leftWidth + 1, card.top(), faceColumnWidth, card.height());
    // The stage spans the column (short of the card's right border) and keeps the face within its padding, so the
    // face's shadow fades out inside the column instead of being cut at the face's width.
    m_faceStage->setGeometry(
        0, columnVerticalPadding, faceColumnWidth - 1, std::max(0, card.height() - 2 * columnVerticalPadding));
    // The right margin is one less because the stage is one pixel narrower than the column, so the
    // space between the margins stays the face width: 407 − 24 − 23 = 360 at the numbers above.
    m_faceStage->setContentsMargins(faceColumnHorizontalPadding, 0, faceColumnHorizontalPadding - 1, 0);
    // A running transition's overlay follows the content area when the shell is resized.
    if (m_transitionOverlay->isVisible()) {
        m_transitionOverlay->setGeometry(m_contentArea->geometry());
    }
}

void OnboardingShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::lightBackground());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card
        = QRectF(rect()).adjusted(outerPanelPadding, outerPanelPadding, -outerPanelPadding, -outerPanelPadding);
    QPainterPath shape;
    shape.addRoundedRect(card, cardCornerRadius, cardCornerRadius);
    painter.fillPath(shape, DSColor::lightSurface());
    painter.save();
    // Clipping to the rounded card keeps the face column's fill and the rule inside the card's
    // corners.
    painter.setClipPath(shape);
    const QRectF faceColumn = QRectF(m_faceColumn->geometry());
    painter.fillRect(faceColumn, faceBackdrop);
    // The one-pixel rule fills the gap that layoutColumns leaves to the left of the face column.
    painter.fillRect(QRectF(faceColumn.left() - 1, card.top(), 1, card.height()), DSColor::lightBorder());
    painter.restore();
    painter.setPen(QPen(DSColor::lightBorder(), 1));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a pixel centres the one-pixel stroke on the card's outermost pixel row,
    // and shrinking the radius by the same half keeps it on the fill's curve.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cardCornerRadius - 0.5, cardCornerRadius - 0.5);
}
