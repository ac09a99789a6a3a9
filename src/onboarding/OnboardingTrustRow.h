#pragma once

#include <QWidget>

class DSLabel;

// One promise of the how-it-works panel: a symbol on a pale tile beside a bold title and a wrapping detail.
class OnboardingTrustRow : public QWidget
{
    Q_OBJECT

public:
    OnboardingTrustRow(const QString &objectName, const QString &iconName, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &detail);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    DSLabel *m_title;
    DSLabel *m_detail;
};
