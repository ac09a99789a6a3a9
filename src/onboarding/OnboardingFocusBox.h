#pragma once

#include <QWidget>

// The rounded box of the onboarding text controls: white, with a 1-wide border that turns accent blue and 2 wide
// while the control has the keyboard focus. The name field and the goal editor are such boxes around their editor.
class OnboardingFocusBox : public QWidget
{
    Q_OBJECT

public:
    // Shows the focus look; the view sets it from the questionnaire's focus value.
    void setFocusedLook(bool focused);
    bool hasFocusedLook() const { return m_focusedLook; }

Q_SIGNALS:
    // The editor took the keyboard focus, or lost it to something else. The window merely losing activation is
    // neither: the field keeps its focus then.
    void focusTaken();
    void focusLost();

protected:
    explicit OnboardingFocusBox(QWidget *parent);

    // Reports the focus of `editor`, the control's own text editor.
    void watchFocus(QWidget *editor);

    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_editor = nullptr;
    bool m_focusedLook = false;
};
