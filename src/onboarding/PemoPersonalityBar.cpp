/*
 * Draws the personality selector: one checkable stop per preset, with the radio-button role, side
 * by side on a rounded bar, and a highlight capsule behind the selected stop whose centre and
 * width are springs. A click goes through stopClicked, which updates the check states, glides the
 * springs and emits selectionChosen; setSelection does the same without the signal and glides only
 * while the bar is visible. A frame clock repaints while the springs move and stops once both
 * settle. Resizing and hiding snap the highlight to its target, and stop titles follow
 * setLanguage.
 */
#include "onboarding/PemoPersonalityBar.h"

#include "design/DSAccessible.h"
#include "design/DSAnimatedValue.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/PointerCursorView.h"
#include "onboarding/PemoOnboardingIntakeContent.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

// Gap between the bar's outline and the stops on every side; the bar is 38 + 2 × 3 = 44 high.
constexpr int barInset = 3;
constexpr int stopHeight = 38;

// One stop: its title, white on the highlight when selected, darker while hovered (fading over 0.15 s).
class PersonalityStop final : public QAbstractButton
{
public:
    PersonalityStop(PemoPersonalityPreset preset, Scheduler &scheduler, QWidget *parent)
        : QAbstractButton(parent)
        , m_hover(new DSAnimatedValue(0.0, scheduler, this))
    {
        // Each stop gets its own object name from its preset's raw value.
        setObjectName(QStringLiteral("onboarding.personality.") + rawValue(preset));
        // One preset at a time. Described before the bar names it in its language: naming it while a screen
        // reader listens makes its accessible interface at once.
        setCheckable(true);
        DSFocusRing::attachChoice(this, -1);
        DSAccessible::setRole(this, QAccessible::RadioButton);
        setAttribute(Qt::WA_Hover);
        new PointerCursorView(this);
        connect(m_hover, &DSAnimatedValue::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font = this->font();
        font.setPixelSize(13);
        // The selected stop's title is bolder; the others stay at medium weight.
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
        painter.setFont(font);
        QColor color;
        if (isChecked()) {
            color = DSColor::lightPrimaryButtonText();
        } else {
            const qreal hover = m_hover->value().toReal();
            const QColor &from = DSColor::lightTextSecondary();
            const QColor &to = DSColor::lightTextPrimary();
            // Each channel blends linearly from the secondary to the primary text colour: with
            // hover at 0.5, channels of 0.2 and 0.6 give 0.4.
            color = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * hover),
                float(from.greenF() + (to.greenF() - from.greenF()) * hover),
                float(from.blueF() + (to.blueF() - from.blueF()) * hover));
        }
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        m_hover->animateTo(1.0, 150, QEasingCurve::OutCubic);
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        m_hover->animateTo(0.0, 150, QEasingCurve::OutCubic);
    }
    void hideEvent(QHideEvent *event) override
    {
        QAbstractButton::hideEvent(event);
        // A hidden stop drops its hover at once, so it does not come back darker when shown again.
        m_hover->jumpTo(0.0);
    }
    // Selection belongs to the bar: a click never toggles the stop by itself.
    void nextCheckState() override { }

private:
    DSAnimatedValue *m_hover;
};

} // namespace

PemoPersonalityBar::PemoPersonalityBar(Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_highlightCenter(0, spring)
    , m_highlightWidth(0, spring)
    , m_frameClock(scheduler, 60)
{
    setObjectName(QStringLiteral("onboarding.personalityBar"));
    setMaximumWidth(maximumWidth);
    setFixedHeight(stopHeight + 2 * barInset);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stops are appended in allCases order, so the list index equals int(preset); stopButton,
    // stopRect, retitleStops and restyleStops rely on this.
    for (const PemoPersonalityPreset preset : allCases<PemoPersonalityPreset>()) {
        auto *stop = new PersonalityStop(preset, scheduler, this);
        connect(stop, &QAbstractButton::clicked, this, [this, preset] { stopClicked(preset); });
        m_stops.append(stop);
    }
    DSFocusRing::groupSingleChoice(m_stops);
    // The initial selection (warm) is checked and the English titles are set before the bar is
    // first shown.
    restyleStops();
    retitleStops();
}

PemoPersonalityBar::~PemoPersonalityBar() = default;

QSize PemoPersonalityBar::sizeHint() const
{
    return { maximumWidth, stopHeight + 2 * barInset };
}

void PemoPersonalityBar::setSelection(PemoPersonalityPreset preset)
{
    if (m_selection == preset) {
        return;
    }
    m_selection = preset;
    restyleStops();
    retarget(isVisible());
}

QAbstractButton *PemoPersonalityBar::stopButton(PemoPersonalityPreset preset) const
{
    // QList::value gives nullptr for an index outside the list.
    return m_stops.value(int(preset));
}

QRectF PemoPersonalityBar::presentedHighlight() const
{
    // The springs are read at the current time, so mid-glide this is the rectangle actually on
    // screen; x is the centre minus half the width.
    const auto now = m_scheduler.monotonicNow();
    const double center = m_highlightCenter.value(now);
    const double width = m_highlightWidth.value(now);
    return { center - width / 2, double(barInset), width, double(stopHeight) };
}

void PemoPersonalityBar::stopClicked(PemoPersonalityPreset preset)
{
    // Clicking the already selected stop changes nothing and emits no signal.
    if (preset == m_selection) {
        return;
    }
    m_selection = preset;
    restyleStops();
    // A click always glides, unlike setSelection, which jumps while hidden.
    retarget(true);
    Q_EMIT selectionChosen(preset);
}

QRectF PemoPersonalityBar::stopRect(PemoPersonalityPreset preset) const
{
    // The width inside the insets is split evenly: at 420 wide with three stops, each stop is (420
    // − 6) / 3 = 138, and the stop at index 1 starts at 3 + 138 = 141.
    const qreal stopWidth = qreal(width() - 2 * barInset) / m_stops.size();
    return { barInset + int(preset) * stopWidth, qreal(barInset), stopWidth, qreal(stopHeight) };
}

void PemoPersonalityBar::retarget(bool animated)
{
    const QRectF target = stopRect(m_selection);
    const auto now = m_scheduler.monotonicNow();
    if (!animated) {
        // A jump also stops any glide in progress, then repaints once at the target.
        m_frameClock.stop();
        m_highlightCenter.jumpTo(target.center().x());
        m_highlightWidth.jumpTo(target.width());
        update();
        return;
    }
    // Centre and width are retargeted at the same instant so they move together; a clock that is
    // already running is kept rather than restarted.
    m_highlightCenter.setTarget(target.center().x(), now);
    m_highlightWidth.setTarget(target.width(), now);
    if (!m_frameClock.isRunning()) {
        m_frameClock.start([this] { onFrame(); });
    }
}

void PemoPersonalityBar::onFrame()
{
    update();
    const auto now = m_scheduler.monotonicNow();
    // Once both springs report settled (tolerance 0.1), they snap exactly onto their targets and
    // the clock stops, so frames run only while the highlight moves.
    if (m_highlightCenter.isSettled(now, 0.1) && m_highlightWidth.isSettled(now, 0.1)) {
        m_highlightCenter.jumpTo(m_highlightCenter.target());
        m_highlightWidth.jumpTo(m_highlightWidth.target());
        m_frameClock.stop();
    }
}

void PemoPersonalityBar::setLanguage(AssistantLanguageOption language)
{
    if (m_language == language) {
        return;
    }
    m_language = language;
    retitleStops();
}

void PemoPersonalityBar::retitleStops()
{
    for (const PemoPersonalityPreset preset : allCases<PemoPersonalityPreset>()) {
        QAbstractButton *stop = m_stops[int(preset)];
        const QString title = PemoOnboardingIntakeContent::personalityTitle(preset, m_language);
        // Only titles that differ are set, so a repeated language or an unchanged title causes no
        // repaint. The accessible name always matches the visible title.
        if (stop->text() != title) {
            stop->setText(title);
            stop->setAccessibleName(title);
            stop->update();
        }
    }
}

void PemoPersonalityBar::restyleStops()
{
    for (qsizetype i = 0; i < m_stops.size(); ++i) {
        // Exactly the stop at index int(m_selection) is checked; all the others are unchecked.
        m_stops[i]->setChecked(i == int(m_selection));
    }
}

void PemoPersonalityBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const PemoPersonalityPreset preset : allCases<PemoPersonalityPreset>()) {
        // Stops are placed at their stopRect rounded to whole pixels; the highlight then jumps,
        // because the stop widths have changed.
        m_stops[int(preset)]->setGeometry(stopRect(preset).toRect());
    }
    retarget(false);
}

void PemoPersonalityBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding snaps the highlight and stops the frame clock, so no frames run while the bar is
    // hidden.
    retarget(false);
}

void PemoPersonalityBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the 1-pixel border on pixel centres; a radius of half the height
    // rounds the ends fully.
    const QRectF bar = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(DSColor::lightBorder(), 1));
    painter.setBrush(DSColor::lightSurfacePressed());
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    const QRectF highlight = presentedHighlight();
    // A width of zero means no resize has placed the highlight yet, so nothing is drawn.
    if (highlight.width() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::lightPrimaryButtonBackground());
        painter.drawRoundedRect(highlight, highlight.height() / 2, highlight.height() / 2);
    }
}
