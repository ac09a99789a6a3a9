/*
 * Paints the reply card from the view model and turns mouse input into view-model callbacks. The
 * body is laid out afresh with QTextLayout by fittingSize, heightForCardWidth and paintEvent, so
 * measured and drawn text agree. A pinned card adds a header row with a copy hint or confirmation
 * and a close button. Opacity and scale follow the model's card appearance either at once or
 * through a spring stepped every 16 ms. A press becomes a drag after 3 px of travel. Otherwise a
 * release on the close button closes, and a release inside the rounded card copies.
 */
#include "overlay/CompanionResponseOverlayView.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kPemoBlue(0x1F, 0xAF, 0xFF);
constexpr int kHeaderIconSize = 10;
constexpr int kHeaderIconSpacing = 6;
constexpr int kHeaderSpacing = 8;
constexpr int kCloseButtonSize = 18;
constexpr int kRowSpacing = 10;
constexpr int kLineSpacing = 4;
constexpr int kDragThreshold = 3;
constexpr double kCornerRadius = 12.0;
constexpr std::chrono::milliseconds kFrameInterval { 16 };
// At 2^20 px, only explicit line breaks end lines when the natural width is measured.
constexpr int kUnwrappedWidth = 1 << 20;

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// Line breaks of the reply are kept; QTextLayout wants them as line separators.
QString layoutText(const QString &text)
{
    // CRLF is folded first, so it becomes one break rather than two.
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

void drawCopyIcon(QPainter &painter, QRectF box, const QColor &color)
{
    QPen pen(color, 1.2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Two 7 x 7.5 rectangles overlap, offset 3 right and 2.5 down, each inset half a unit so the
    // stroke stays inside it.
    painter.drawRoundedRect(QRectF(box.left() + 3, box.top(), 7, 7.5).adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(box.left(), box.top() + 2.5, 7, 7.5).adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
}

void drawCheckmark(QPainter &painter, QRectF box, const QColor &color)
{
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF points[] = { { box.left() + 1, box.center().y() }, { box.left() + 4, box.bottom() - 1.5 },
        { box.right() - 0.5, box.top() + 1.5 } };
    painter.drawPolyline(points, 3);
}

} // namespace

CompanionResponseOverlayView::CompanionResponseOverlayView(
    CompanionResponseOverlayViewModel *viewModel, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_scheduler(scheduler)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_headerFont = font();
    m_headerFont.setPixelSize(10);
    m_headerFont.setWeight(QFont::DemiBold);
    m_bodyFont = font();
    m_bodyFont.setPixelSize(13);
    m_bodyFont.setWeight(QFont::Normal);
    // With a null view model the view paints nothing and ignores appearance changes.
    if (m_viewModel) {
        connect(m_viewModel, &CompanionResponseOverlayViewModel::changed, this, &CompanionResponseOverlayView::render);
        connect(m_viewModel, &CompanionResponseOverlayViewModel::cardAppearanceChanged, this,
            &CompanionResponseOverlayView::updateAppearance);
        // The view starts at the model's current appearance, so the first spring moves from there.
        m_opacity = m_viewModel->cardOpacity();
        m_scale = m_viewModel->cardScale();
    }
}

CompanionResponseOverlayView::~CompanionResponseOverlayView() = default;

void CompanionResponseOverlayView::render()
{
    setAccessibleDescription(displayedText());
    update();
}

bool CompanionResponseOverlayView::pinned() const
{
    return m_viewModel && m_viewModel->isPinnedResponse();
}

QString CompanionResponseOverlayView::displayedText() const
{
    const QString text = m_viewModel ? m_viewModel->streamingResponseText() : QString();
    // An empty reply shows as an ellipsis. The same text is measured, so an empty card still gets
    // one line of height.
    return text.isEmpty() ? QStringLiteral("...") : text;
}

CompanionResponseOverlayView::Header CompanionResponseOverlayView::header() const
{
    if (!pinned()) {
        // A zero height tells heightForCardWidth to leave out the header row and its spacing.
        return { 0, 0 };
    }
    const QFontMetrics metrics(m_headerFont);
    const QString hint
        = m_viewModel->showsCopyConfirmation() ? m_viewModel->copiedConfirmationText() : m_viewModel->copyHintText();
    const int inner = kHeaderIconSize + kHeaderIconSpacing + metrics.horizontalAdvance(hint);
    // Height fits the larger of the 18 px button and the text line. Width adds icon, spacing,
    // hint, two header spacings and the button, so a hint 60 wide gives 10 + 6 + 60 + 8 + 8 + 18 =
    // 110.
    return { std::max(kCloseButtonSize, metrics.height()), inner + kHeaderSpacing + kHeaderSpacing + kCloseButtonSize };
}

int CompanionResponseOverlayView::layoutBody(QTextLayout &layout, int width) const
{
    layout.setText(layoutText(displayedText()));
    layout.setFont(m_bodyFont);
    QTextOption option(Qt::AlignLeading);
    // Words too long for the width are broken anywhere, so no line runs past it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // Spacing goes only between lines, so n lines take their heights plus 4 * (n - 1).
        if (!first) {
            y += kLineSpacing;
        }
        first = false;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // The result is rounded up so the card is never a fraction of a pixel short.
    return int(std::ceil(y));
}

QSize CompanionResponseOverlayView::fittingSize() const
{
    // The body's natural width: its longest line, unwrapped, up to the cap.
    QTextLayout natural;
    layoutBody(natural, kUnwrappedWidth);
    qreal widest = 0;
    for (int i = 0; i < natural.lineCount(); ++i) {
        widest = std::max(widest, natural.lineAt(i).naturalTextWidth());
    }
    // The body is capped at kMaxBodyWidth, but a wider header can still widen the card.
    const int bodyWidth = std::min(kMaxBodyWidth, int(std::ceil(widest)));
    const int width = std::max(bodyWidth, header().naturalWidth) + 2 * kHorizontalPadding;
    return { width, heightForCardWidth(width) };
}

int CompanionResponseOverlayView::bodyWidthForCardWidth(int width) const
{
    // The floor of 1 keeps layout working when the card is narrower than its padding.
    return std::max(1, std::min(kMaxBodyWidth, width - 2 * kHorizontalPadding));
}

int CompanionResponseOverlayView::heightForCardWidth(int width) const
{
    QTextLayout layout;
    const int bodyHeight = layoutBody(layout, bodyWidthForCardWidth(width));
    const Header head = header();
    return kVerticalPadding + (head.height > 0 ? head.height + kRowSpacing : 0) + bodyHeight + kVerticalPadding;
}

QRect CompanionResponseOverlayView::closeButtonRect() const
{
    if (!pinned()) {
        return {};
    }
    // The button is right-aligned inside the padding and centred vertically in the header row.
    return { width() - kHorizontalPadding - kCloseButtonSize,
        kVerticalPadding + (header().height - kCloseButtonSize) / 2, kCloseButtonSize, kCloseButtonSize };
}

void CompanionResponseOverlayView::setTranslucencyAvailable(bool available)
{
    m_translucencyAvailable = available;
    updateAppearance();
}

void CompanionResponseOverlayView::updateAppearance()
{
    if (!m_viewModel) {
        return;
    }
    const auto animation = m_viewModel->cardAnimation();
    // With no spring, or with no translucency, values are taken at once and any running spring
    // stops.
    if (!animation || !m_translucencyAvailable) {
        m_frameTimer.reset();
        m_opacity = m_viewModel->cardOpacity();
        m_scale = m_viewModel->cardScale();
        m_opacityVelocity = m_scaleVelocity = 0;
        update();
        return;
    }
    // A new target during an animation only swaps the spring, and position and velocity carry on
    // from where they are.
    m_spring = *animation;
    // m_lastFrame is reset only when the timer starts, so the first step does not count the idle
    // time before it.
    if (!m_frameTimer.isActive()) {
        m_lastFrame = m_scheduler.monotonicNow();
        m_frameTimer = ScheduledTimer(
            m_scheduler, m_scheduler.scheduleRepeating(kFrameInterval, this, [this] { stepSpring(); }));
    }
}

void CompanionResponseOverlayView::stepSpring()
{
    if (!m_viewModel) {
        m_frameTimer.reset();
        return;
    }
    const auto now = m_scheduler.monotonicNow();
    // Elapsed time is in seconds, clamped to 0 to 50 ms, so a stalled event loop cannot make one
    // step leap.
    const double elapsed = std::clamp(double((now - m_lastFrame).count()) / 1000.0, 0.0, 0.05);
    m_lastFrame = now;
    // Stiffness is (2π / response)^2 and damping is 4π * fraction / response. For the in spring
    // (0.26, 0.84) this is about 584 and 40.6.
    const double response = std::max(0.01, m_spring.response);
    const double stiffness = std::pow(2 * M_PI / response, 2);
    const double damping = 4 * M_PI * m_spring.dampingFraction / response;
    const double targetOpacity = m_viewModel->cardOpacity();
    const double targetScale = m_viewModel->cardScale();
    // Each frame takes eight semi-implicit Euler substeps. Velocity updates first, and the new
    // velocity moves the value.
    constexpr int kSubsteps = 8;
    const double dt = elapsed / kSubsteps;
    for (int i = 0; i < kSubsteps; ++i) {
        m_opacityVelocity += (-stiffness * (m_opacity - targetOpacity) - damping * m_opacityVelocity) * dt;
        m_opacity += m_opacityVelocity * dt;
        m_scaleVelocity += (-stiffness * (m_scale - targetScale) - damping * m_scaleVelocity) * dt;
        m_scale += m_scaleVelocity * dt;
    }
    // Both channels must lie within 0.001 of target and move slower than 0.01 per second. Only
    // then do they snap to target and the timer stop.
    const bool settled = std::abs(m_opacity - targetOpacity) < 0.001 && std::abs(m_opacityVelocity) < 0.01
        && std::abs(m_scale - targetScale) < 0.001 && std::abs(m_scaleVelocity) < 0.01;
    if (settled) {
        m_opacity = targetOpacity;
        m_scale = targetScale;
        m_opacityVelocity = m_scaleVelocity = 0;
        m_frameTimer.reset();
    }
    update();
}

void CompanionResponseOverlayView::paintEvent(QPaintEvent *)
{
    if (!m_viewModel || !m_viewModel->isShowingResponse()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With a damping fraction below 1 the spring can overshoot. Opacity is clamped for painting,
    // while scale is used as it is.
    painter.setOpacity(std::clamp(m_opacity, 0.0, 1.0));
    // Scaling about the widget's centre keeps the card centred as it grows from 0.94.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);

    // The 0.4 inset keeps the 0.8-wide border stroke inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    QColor fill = kPemoBlue;
    fill.setAlphaF(0.96F);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(white(0.28), 0.8));
    painter.drawPath(shape);

    int y = kVerticalPadding;
    if (pinned()) {
        const Header head = header();
        const bool confirmed = m_viewModel->showsCopyConfirmation();
        const QColor hintColour = confirmed ? white(1.0) : white(0.78);
        const QRectF iconBox(
            kHorizontalPadding, y + (head.height - kHeaderIconSize) / 2.0, kHeaderIconSize, kHeaderIconSize);
        if (confirmed) {
            drawCheckmark(painter, iconBox, hintColour);
        } else {
            drawCopyIcon(painter, iconBox, hintColour);
        }
        painter.setFont(m_headerFont);
        painter.setPen(hintColour);
        const QString hint = confirmed ? m_viewModel->copiedConfirmationText() : m_viewModel->copyHintText();
        // The hint's box ends one header spacing before the close button, and the single-line flag
        // keeps it from wrapping.
        const QRect hintRect(kHorizontalPadding + kHeaderIconSize + kHeaderIconSpacing, y,
            closeButtonRect().left() - kHeaderSpacing - kHorizontalPadding - kHeaderIconSize - kHeaderIconSpacing,
            head.height);
        painter.drawText(hintRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, hint);

        const QRectF close = closeButtonRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.14));
        painter.drawEllipse(close);
        painter.setPen(QPen(white(0.82), 1.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross = close.adjusted(6, 6, -6, -6);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
        y += head.height + kRowSpacing;
    }

    QTextLayout body;
    // The body is laid out again at the current width, as heightForCardWidth does for the same
    // width.
    layoutBody(body, bodyWidthForCardWidth(width()));
    painter.setPen(Qt::white);
    body.draw(&painter, QPointF(kHorizontalPadding, y));
}

void CompanionResponseOverlayView::mousePressEvent(QMouseEvent *event)
{
    // Ignored events from other buttons pass on to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPosition = event->position().toPoint();
    // This is recorded at press, so a close needs both press and release on the button.
    m_pressedOnClose = closeButtonRect().contains(m_pressPosition);
}

void CompanionResponseOverlayView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        return;
    }
    // Once the Manhattan distance from the press reaches 3 px, the gesture stays a drag until
    // release.
    if (!m_dragging && (event->position().toPoint() - m_pressPosition).manhattanLength() >= kDragThreshold) {
        m_dragging = true;
    }
    if (m_dragging && pinned()) {
        // Each move only signals a change, and the manager reads the global pointer position
        // itself.
        m_viewModel->onDragChanged();
    }
}

void CompanionResponseOverlayView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = false;
    // Unpinned cards neither drag, close nor copy.
    if (!pinned()) {
        m_dragging = false;
        return;
    }
    if (m_dragging) {
        m_dragging = false;
        m_viewModel->onDragEnded();
        return;
    }
    // A press that began on the close button never copies, even when released elsewhere.
    if (m_pressedOnClose) {
        if (closeButtonRect().contains(event->position().toPoint())) {
            m_viewModel->onCloseRequested();
        }
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // Releases in the transparent corners outside the rounded rectangle do not copy.
    if (shape.contains(event->position())) {
        m_viewModel->onCopyRequested();
    }
}
