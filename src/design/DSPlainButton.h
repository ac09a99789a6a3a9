#pragma once

#include "design/DSBoxStyle.h"

#include <QAbstractButton>
#include <QFont>

class QLabel;

// A plain button (no system chrome) whose label is its children, laid out by its own layout, on a rounded box;
// it carries the pointing-hand cursor, also while disabled. Clicks on the children reach the button. Tab reaches it,
// Space or Return clicks it, and it shows the kit's focus ring while it has the focus. A screen reader hears its
// labels' texts as its name.
class DSPlainButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DSPlainButton(const DSBoxStyle &style, QWidget *parent = nullptr);
    void setBoxStyle(const DSBoxStyle &style);
    const DSBoxStyle &boxStyle() const { return m_style; }

    // The one text of withText(): its font and colour, and the padding between it and the box.
    struct TextStyle {
        int pixelSize = 0;
        QFont::Weight weight = QFont::Normal;
        QColor color;
        int horizontalPadding = 0;
        int verticalPadding = 0;
    };
    // A button whose label is one text; its label is `textLabel()`.
    static DSPlainButton *withText(
        QWidget *parent, const QString &objectName, const DSBoxStyle &style, const TextStyle &text);
    QLabel *textLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void childEvent(QChildEvent *event) override;
    // A checkable one (a chip) is checked by its owner, not by a click.
    void nextCheckState() override { }

private:
    DSBoxStyle m_style;
};
