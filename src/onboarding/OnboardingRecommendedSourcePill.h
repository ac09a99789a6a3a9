#pragma once

#include <QAbstractButton>

// A recommended source as a capsule: blue with white text when selected, white with blue text otherwise. No hover
// state; the pointing hand shows over it. Reachable by Tab and chosen by Space or Return; read as a checkable button
// whose checked state is the selection (a click never checks it by itself).
class OnboardingRecommendedSourcePill : public QAbstractButton
{
    Q_OBJECT

public:
    OnboardingRecommendedSourcePill(const QString &objectName, const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { }

private:
    QFont titleFont() const;

    bool m_isSelected = false;
};
