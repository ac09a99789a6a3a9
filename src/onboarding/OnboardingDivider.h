#pragma once

#include <QWidget>

// A hairline rule in the border colour, as wide as its container.
class OnboardingDivider : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
