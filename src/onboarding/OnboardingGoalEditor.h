#pragma once

#include "onboarding/OnboardingFocusBox.h"

class DSLabel;
class QPlainTextEdit;

// The multi-line goal editor: a rounded box with the focus look of the name field, and a placeholder that shows
// while the text, trimmed of blanks and line breaks, is empty (so also while it holds only spaces). Return does not
// type a line break: it asks to go on (`submitted`, once per press, never for its repeats); Tab leaves the editor.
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
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePlaceholder();

    QPlainTextEdit *m_editor;
    DSLabel *m_placeholder;
    bool m_settingText = false;
};
