#pragma once

#include <QWidget>

class DSButton;

// The questionnaire's footer: a Back text button (when offered) and the primary button pushed to the trailing
// edge, at most 220 wide. The primary button is the default action: Return activates it while it is enabled;
// disabled, it is drawn at 45 % and neither clicks nor Return do anything.
class OnboardingFooter : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingFooter(QWidget *parent = nullptr);

    void setShowsBack(bool shows);
    void setPrimaryTitle(const QString &title);
    void setPrimaryEnabled(bool enabled);
    // Return pressed where nothing else took it: the primary action when enabled. True when it acted.
    bool activateDefault();

    DSButton *backButton() const { return m_back; }
    DSButton *primaryButton() const { return m_primary; }

Q_SIGNALS:
    void backClicked();
    void primaryClicked();

private:
    DSButton *m_back;
    DSButton *m_primary;
};
