#pragma once

#include <QLayout>
#include <QList>

// A grid whose number of columns follows its width: as many columns of at least `minimumColumnWidth` as fit, each
// then as wide as the row allows but never wider than `maximumColumnWidth`, the columns centred in the row.
// Items fill the rows in order; a row is as tall as its tallest item at the column width, so the grid's height
// follows its width (height-for-width).
class OnboardingAdaptiveGridLayout : public QLayout
{
    Q_OBJECT

public:
    struct Columns {
        int count = 1;
        qreal width = 0;
        qreal leadingInset = 0; // where the first column starts, centring the columns in the row

        friend bool operator==(const Columns &, const Columns &) = default;
    };

    // At least one column. Below one minimum the single column is as wide as the row (up to the maximum).
    static Columns columns(qreal width, qreal minimumColumnWidth, qreal maximumColumnWidth, qreal spacing);

    OnboardingAdaptiveGridLayout(qreal minimumColumnWidth, qreal maximumColumnWidth, int columnSpacing, int rowSpacing,
        QWidget *parent = nullptr);
    ~OnboardingAdaptiveGridLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (when `apply`) and returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    qreal m_minimumColumnWidth;
    qreal m_maximumColumnWidth;
    int m_columnSpacing;
    int m_rowSpacing;
    QList<QLayoutItem *> m_items;
};
