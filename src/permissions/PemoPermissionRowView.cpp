/*
 * Builds a fixed-height row: a styled background holding a rounded white icon tile and a
 * plain-text name label, all placed by hand-computed geometry. The constructor creates and lays
 * out the children before applying the palette-dependent stylesheet and label colour. Resizes run
 * the layout again, and palette or theme changes reapply the appearance.
 */
#include "permissions/PemoPermissionRowView.h"

#include <QEvent>
#include <QLabel>

PemoPermissionRowView::PemoPermissionRowView(PemoPermissionHostApp hostApp, QWidget *parent)
    : QWidget(parent)
    , m_hostApp(std::move(hostApp))
{
    configureRow();
    // applyRowAppearance styles m_rowView and m_label, so configureRow must create them first.
    applyRowAppearance();
}

void PemoPermissionRowView::configureRow()
{
    m_rowView = new QWidget(this);
    m_rowView->setObjectName(QStringLiteral("permissionRow"));
    m_rowView->setAttribute(Qt::WA_StyledBackground);
    m_iconChrome = new QWidget(m_rowView);
    m_iconChrome->setObjectName(QStringLiteral("permissionIconChrome"));
    m_iconChrome->setAttribute(Qt::WA_StyledBackground);
    m_iconChrome->setStyleSheet(
        QStringLiteral("#permissionIconChrome { background: rgba(255, 255, 255, 230); border-radius: 6px; }"));
    m_icon = new QLabel(m_iconChrome);
    m_icon->setPixmap(m_hostApp.icon);
    m_icon->setScaledContents(true);
    m_label = new QLabel(m_rowView);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(m_hostApp.displayName);
    QFont font = m_label->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    setFixedHeight(rowHeight);
    layoutRow();
}

void PemoPermissionRowView::layoutRow()
{
    m_rowView->setGeometry(0, 0, width(), rowHeight);
    // The 26-pixel tile is centred vertically: (43 - 26) / 2 = 8.
    m_iconChrome->setGeometry(10, (rowHeight - 26) / 2, 26, 26);
    m_icon->setGeometry(2, 2, 22, 22);
    // The label starts after the tile's left margin, its width and an 11-pixel gap: 10 + 26 + 11 =
    // 47.
    const int labelLeft = 10 + 26 + 11;
    const int labelHeight = m_label->sizeHint().height();
    // A row narrower than 59 pixels would give a negative width, so it is clamped to 0. For
    // example, 40 - 12 - 47 = -19 becomes 0.
    m_label->setGeometry(labelLeft, (rowHeight - labelHeight) / 2, qMax(0, width() - 12 - labelLeft), labelHeight);
}

void PemoPermissionRowView::applyRowAppearance()
{
    // While this flag is set, changeEvent ignores palette and theme changes, so applying the
    // appearance cannot trigger itself again.
    m_applyingAppearance = true;
    // Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark.
    m_dark = palette().color(QPalette::Window).lightness() < 128;
    const QString row = m_dark
        ? QStringLiteral("#permissionRow { background: rgba(255, 255, 255, 15); border: 1px solid rgba(255, 255, 255, "
                         "20); border-radius: 7px; }")
        : QStringLiteral("#permissionRow { background: rgba(255, 255, 255, 166); border: 1px solid rgb(223, 221, 220); "
                         "border-radius: 7px; }");
    m_rowView->setStyleSheet(row);
    QColor text = palette().color(QPalette::WindowText);
    // The label uses the window text colour at 82% opacity.
    text.setAlphaF(0.82F);
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText, text);
    m_label->setPalette(labelPalette);
    m_applyingAppearance = false;
}

void PemoPermissionRowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void PemoPermissionRowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!m_applyingAppearance && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange)) {
        applyRowAppearance();
    }
}
