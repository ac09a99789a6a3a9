#pragma once

#include "onboarding/OnboardingSelectionLook.h"

#include <QAbstractButton>

class DSAnimatedValue;
class Scheduler;

// The clickable box behind the selectable card, the compact tile and the goal chip: a plain button whose label is
// its child widgets, drawn on a rounded box with the selection look. The pointer's coming and going fades the
// hover look in and out over 0.15 s (the fade runs only while it moves and stops when the button is hidden); the
// pointing hand shows over the whole box. Tab reaches it (with the focus ring) and Space chooses it (Return goes on to
// the step's default action); its grid makes the arrow keys move between its choices. Assistive technology reads it as
// a checkable button whose checked state is the selection; a click never checks it by itself.
class OnboardingSelectableButton : public QAbstractButton
{
    Q_OBJECT

public:
    OnboardingSelectableButton(qreal cornerRadius, Scheduler &scheduler, QWidget *parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_isHovered; }
    bool isHoverFading() const;
    // The look as drawn at this moment.
    OnboardingSelectionLook presentedLook() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void nextCheckState() override { }

private:
    void setHovered(bool hovered);

    qreal m_cornerRadius;
    bool m_isSelected = false;
    bool m_isHovered = false;
    // 0 resting, 1 hovered.
    DSAnimatedValue *m_hoverFade;
};
