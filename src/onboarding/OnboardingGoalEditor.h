#pragma once

#include "onboarding/OnboardingFocusBox.h"

class OnboardingLabel;
class QPlainTextEdit;

// The multi-line goal editor: a rounded box with the focus look of the name field, and a placeholder that shows
// while the text, trimmed of blanks and line breaks, is empty (so also while it holds only spaces).
class OnboardingGoalEditor : public OnboardingFocusBox
{
    Q_OBJECT

public:
    OnboardingGoalEditor(const QString &objectName, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);
    bool showsPlaceholder() const;

Q_SIGNALS:
    void textEdited(const QString &text);

private:
    void updatePlaceholder();

    QPlainTextEdit *m_editor;
    OnboardingLabel *m_placeholder;
    bool m_settingText = false;
};
