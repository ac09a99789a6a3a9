#pragma once

#include <QLineEdit>

class DSAnimatedValue;

// An input of the account form: 14-point text on a white rounded field whose border shows focus (the accent at
// 70 % and 1.2 wide while focused, the panel border otherwise, fading over 0.15 s). Return is its own: each press
// (not the key's auto-repeat) emits `returnPressedOnce` and goes no further, so a Return never reaches a
// window-wide shortcut as well.
class AuthTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit AuthTextField(bool isSecure, QWidget *parent = nullptr);

Q_SIGNALS:
    void returnPressedOnce();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DSAnimatedValue *m_focus = nullptr;
};
