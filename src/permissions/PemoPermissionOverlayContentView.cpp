/*
 * Builds the guidance card once, in the constructor, at a fixed size and with absolute child
 * geometry; no layout is involved. The panel kind decides the height, the texts and the symbol. It
 * also decides whether the row is a drag source, which receives the drop callback, or an info row,
 * which does not. The back button calls the stored onBack through backPressed. paintEvent draws
 * the rounded card and the circular chip that sits behind the back button.
 */
#include "permissions/PemoPermissionOverlayContentView.h"

#include "permissions/PemoPermissionDragSourceView.h"
#include "permissions/PemoPermissionInfoRowView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QToolButton>

// The symbols live in a resource file of the static library, which the linker would otherwise drop.
static void initPermissionResources()
{
    // The static initialiser runs the resource registration once, however many views are built.
    static const bool initialised = [] {
        Q_INIT_RESOURCE(permissions);
        return true;
    }();
    Q_UNUSED(initialised);
}

namespace {

constexpr int kCardRadius = 18;
const QRect kChip(18, 52, 32, 32);

} // namespace

PemoPermissionOverlayContentView::PemoPermissionOverlayContentView(PemoPermissionAssistantPanel panel,
    const PemoPermissionHostApp &hostApp, std::function<void()> onBack, std::function<void()> onAcceptedDrop,
    QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_onBack(std::move(onBack))
{
    initPermissionResources();
    const int width = PemoPermissionAssistantPanels::panelWidth;
    const int height = PemoPermissionAssistantPanels::panelHeight(panel);
    setFixedSize(width, height);
    // Symbols are rasterised once at the ratio the widget has now.
    const qreal ratio = devicePixelRatioF();

    QColor labelColor = palette().color(QPalette::WindowText);
    labelColor.setAlphaF(0.72F);
    m_backButton = new QToolButton(this);
    m_backButton->setAutoRaise(true);
    m_backButton->setFocusPolicy(Qt::NoFocus);
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    m_backButton->setToolTip(QStringLiteral("Back"));
    m_backButton->setIcon(QIcon(tintedSymbol(QStringLiteral(":/permissions/chevron-left.svg"), 14, labelColor, ratio)));
    m_backButton->setIconSize(QSize(14, 14));
    m_backButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The back button covers kChip, the same circle paintEvent fills, so the chip is its
    // background.
    m_backButton->setGeometry(kChip);
    m_backButton->setCursor(Qt::PointingHandCursor);
    connect(m_backButton, &QToolButton::clicked, this, &PemoPermissionOverlayContentView::backPressed);

    m_icon = new QLabel(this);
    m_icon->setPixmap(tintedSymbol(
        PemoPermissionAssistantPanels::iconResource(panel), 28, QColor::fromRgbF(0.15F, 0.54F, 0.98F), ratio));
    m_icon->setGeometry(35, 10, 28, 28);

    m_instruction = new QLabel(this);
    m_instruction->setTextFormat(Qt::PlainText);
    QFont instructionFont = m_instruction->font();
    instructionFont.setPixelSize(14);
    instructionFont.setWeight(QFont::Medium);
    m_instruction->setFont(instructionFont);
    // The text starts right of the 28-point icon at x 35, plus a 10-point gap: 73. It is 530 - 22
    // - 73 = 435 wide.
    const int instructionLeft = 35 + 28 + 10;
    const int instructionWidth = width - 22 - instructionLeft;
    const QString instruction = PemoPermissionAssistantPanels::instructionText(panel, hostApp.displayName);
    // The text is cut to one line with an ellipsis. The tooltip keeps the full sentence.
    m_instruction->setText(QFontMetrics(instructionFont).elidedText(instruction, Qt::ElideRight, instructionWidth));
    m_instruction->setToolTip(instruction);
    const int instructionHeight = m_instruction->sizeHint().height();
    // Centred on y 24, the icon's vertical centre (10 + 14).
    m_instruction->setGeometry(instructionLeft, 10 + 14 - instructionHeight / 2, instructionWidth, instructionHeight);

    if (PemoPermissionAssistantPanels::hasDraggableRow(panel)) {
        // The drop callback goes only to the draggable row. The info row never reports a drop.
        m_row = new PemoPermissionDragSourceView(hostApp, std::move(onAcceptedDrop), this);
    } else {
        m_row = new PemoPermissionInfoRowView(hostApp, this);
    }
    // The row spans from x 64 to 21 points before the right edge: 530 - 21 - 64 = 445 wide.
    const QRect rowRect(64, 47, width - 21 - 64, PemoPermissionRowView::rowHeight);
    m_row->setGeometry(rowRect);

    if (const auto footnote = PemoPermissionAssistantPanels::footnoteText(panel)) {
        m_footnote = new QLabel(this);
        m_footnote->setTextFormat(Qt::PlainText);
        m_footnote->setWordWrap(true);
        QFont footnoteFont = m_footnote->font();
        footnoteFont.setPixelSize(12);
        m_footnote->setFont(footnoteFont);
        m_footnote->setForegroundRole(QPalette::PlaceholderText);
        m_footnote->setText(*footnote);
        // The footnote starts 10 points below the row and ends 14 points above the bottom of the
        // card. Its right edge is 24 points in: 530 - 24 - 64 = 442 wide.
        const int top = rowRect.bottom() + 1 + 10;
        m_footnote->setGeometry(rowRect.left(), top, width - 24 - rowRect.left(), height - 14 - top);
        m_footnote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

QPixmap PemoPermissionOverlayContentView::tintedSymbol(
    const QString &resource, int size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels but drawn in points. Example: size 14 at ratio 2 gives
    // 28 x 28 pixels showing as 14 x 14.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // SourceIn keeps the rendered symbol's alpha and replaces its colour, so any SVG comes out in
    // one flat tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
    return pixmap;
}

void PemoPermissionOverlayContentView::backPressed()
{
    if (m_onBack) {
        // Copied: the callback may end the panel and with it this view.
        const auto onBack = m_onBack;
        onBack();
    }
}

void PemoPermissionOverlayContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by a quarter point, so the half-point border stroke stays inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(card, kCardRadius, kCardRadius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.97F);
    painter.fillPath(path, fill);
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.18F);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(path);

    // The chip is painted under the child back button, which has a transparent background.
    QColor chip = palette().color(QPalette::Base);
    chip.setAlphaF(0.95F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chip);
    painter.drawEllipse(kChip);
}
