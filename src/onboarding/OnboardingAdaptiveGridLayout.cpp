/*
 * Lays out items in a grid whose column count is recomputed from the width on every pass.
 * columns() is pure arithmetic giving the count, the column width and the inset that centres the
 * columns. arrange() applies that arithmetic to the non-empty items row by row; heightForWidth()
 * calls it only to measure, and setGeometry() calls it to place the items as well. The layout
 * holds the QLayoutItems it is given and deletes them when it is destroyed.
 */
#include "onboarding/OnboardingAdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

OnboardingAdaptiveGridLayout::Columns OnboardingAdaptiveGridLayout::columns(
    qreal width, qreal minimumColumnWidth, qreal maximumColumnWidth, qreal spacing)
{
    // A negative width is treated as zero, so the count and the fitted width cannot go negative
    // because of it.
    width = std::max<qreal>(width, 0);
    // Example: width 300, minimum 90, spacing 6 gives floor(306 / 96) = 3 columns, and fitted =
    // (300 − 12) / 3 = 96. With a maximum of 80 the columns are 80 wide, 252 is used, and the
    // inset is 24. A width of 50 gives floor(56 / 96) = 0, which is raised to one column 50 wide.
    const int count = std::max(1, int(std::floor((width + spacing) / (minimumColumnWidth + spacing))));
    const qreal fitted = (width - (count - 1) * spacing) / count;
    const qreal columnWidth = std::max<qreal>(0, std::min(fitted, maximumColumnWidth));
    const qreal used = count * columnWidth + (count - 1) * spacing;
    return { count, columnWidth, std::max<qreal>(0, (width - used) / 2) };
}

OnboardingAdaptiveGridLayout::OnboardingAdaptiveGridLayout(
    qreal minimumColumnWidth, qreal maximumColumnWidth, int columnSpacing, int rowSpacing, QWidget *parent)
    : QLayout(parent)
    , m_minimumColumnWidth(minimumColumnWidth)
    , m_maximumColumnWidth(maximumColumnWidth)
    , m_columnSpacing(columnSpacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

OnboardingAdaptiveGridLayout::~OnboardingAdaptiveGridLayout()
{
    // takeAt removes the item from m_items, so the loop ends once index 0 returns nullptr on the
    // empty list.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void OnboardingAdaptiveGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    // Invalidating makes the layout recompute its cached geometry to include the new item.
    invalidate();
}

int OnboardingAdaptiveGridLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *OnboardingAdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *OnboardingAdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations OnboardingAdaptiveGridLayout::expandingDirections() const
{
    // The layout grows only horizontally; its height is taken from heightForWidth.
    return Qt::Horizontal;
}

bool OnboardingAdaptiveGridLayout::hasHeightForWidth() const
{
    return true;
}

int OnboardingAdaptiveGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize OnboardingAdaptiveGridLayout::sizeHint() const
{
    // One column's worth: the grid asks for its minimum and takes whatever width it is given.
    const int width = int(std::ceil(m_minimumColumnWidth));
    return { width, heightForWidth(width) };
}

QSize OnboardingAdaptiveGridLayout::minimumSize() const
{
    // A zero minimum lets the parent shrink the grid below one column; columns() then yields a
    // single column as wide as the row.
    return { 0, 0 };
}

void OnboardingAdaptiveGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int OnboardingAdaptiveGridLayout::arrange(const QRect &rect, bool apply) const
{
    const Columns grid = columns(rect.width(), m_minimumColumnWidth, m_maximumColumnWidth, m_columnSpacing);
    // Items get the width floored to whole pixels, while their x positions use the unfloored
    // width, so rounding errors do not accumulate along a row.
    const int columnWidth = int(std::floor(grid.width));
    int y = rect.y();
    int height = 0;
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        // Items that report isEmpty, such as hidden widgets, take no cell, so the items after them
        // move up.
        if (!item->isEmpty()) {
            visible.append(item);
        }
    }
    for (qsizetype rowStart = 0; rowStart < visible.size(); rowStart += grid.count) {
        const qsizetype rowEnd = std::min<qsizetype>(rowStart + grid.count, visible.size());
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            QLayoutItem *item = visible.at(i);
            const int itemHeight
                = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            // The row is as tall as the largest of each item's height at the column width (or its
            // sizeHint height) and its minimum height.
            rowHeight = std::max({ rowHeight, itemHeight, item->minimumSize().height() });
        }
        if (apply) {
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                const qreal x = rect.x() + grid.leadingInset + (i - rowStart) * (grid.width + m_columnSpacing);
                visible.at(i)->setGeometry(QRect(int(std::round(x)), y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + m_rowSpacing;
        // Spacing is counted only between rows: y also steps past a trailing spacing, but the
        // returned height does not include it. Rows of 40 and 30 with spacing 6 return 76.
        height += rowHeight + (rowStart > 0 ? m_rowSpacing : 0);
    }
    return height;
}
