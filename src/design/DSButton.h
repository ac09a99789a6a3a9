#pragma once

#include "design/DSButtonStyle.h"

#include <QAbstractButton>

#include <memory>

// A push button drawn by a design-kit style (primary, text or icon); its label is its text, or its icon when set.
class DSButton : public QAbstractButton
{
    Q_OBJECT

public:
    DSButton(const QString &text, std::unique_ptr<DSButtonStyle> style, QWidget *parent = nullptr);
    ~DSButton() override;

    DSButtonStyle &buttonStyle() const { return *m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    void setHovering(bool hovering);

    std::unique_ptr<DSButtonStyle> m_style;
    bool m_hovering = false;
};
