#pragma once

#include "onboarding/OnboardingFocusBox.h"

class QLineEdit;

// The single-line name field: a person symbol and a borderless text field in a rounded box whose border turns
// accent blue and 2 wide while the field has the keyboard focus.
class OnboardingNameField : public OnboardingFocusBox
{
    Q_OBJECT

public:
    OnboardingNameField(const QString &objectName, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    // Leaves the text (and the caret) alone when it already holds it.
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);

Q_SIGNALS:
    // The user changed the text (never for setText()).
    void textEdited(const QString &text);

private:
    QLineEdit *m_edit;
};
