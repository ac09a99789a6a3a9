#pragma once

#include <QWidget>

class OnboardingLabel;
class QPlainTextEdit;

// The multi-line goal editor: a rounded box with the focus look of the name field, and a placeholder that shows
// while the text, trimmed of blanks and line breaks, is empty (so also while it holds only spaces).
class OnboardingGoalEditor : public QWidget
{
    Q_OBJECT

public:
    OnboardingGoalEditor(const QString &objectName, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);
    bool showsPlaceholder() const;
    void setFocusedLook(bool focused);
    bool hasFocusedLook() const { return m_focusedLook; }

Q_SIGNALS:
    void textEdited(const QString &text);
    void focusTaken();
    void focusLost();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePlaceholder();

    QPlainTextEdit *m_editor;
    OnboardingLabel *m_placeholder;
    bool m_focusedLook = false;
    bool m_settingText = false;
};
