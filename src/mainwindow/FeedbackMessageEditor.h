#pragma once

#include <QPlainTextEdit>

class DSAnimatedValue;

// The feedback sheet's multi-line message input: plain text on a white field with rounded corners whose outline
// shows focus like the one-line inputs. Return starts a new line; Tab moves on to the next input. The placeholder
// shows while the text has no characters at all.
class FeedbackMessageEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit FeedbackMessageEditor(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    DSAnimatedValue *m_focus = nullptr;
};
