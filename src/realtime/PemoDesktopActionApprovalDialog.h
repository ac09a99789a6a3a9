#pragma once

#include "realtime/PemoDesktopActionApprovalPrompt.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The warning-style question of one desktop action: its title, the application it concerns, the request's own
// words, and "Allow" and "Cancel". Every text is shown as plain text. "Allow" starts disabled, so keys typed into
// the dialog as it appears cannot allow anything; once enabled it is the default button. Escape and closing the
// window answer like "Cancel". Opened with open(), never a nested event loop; stays above other windows.
class PemoDesktopActionApprovalDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PemoDesktopActionApprovalDialog(PemoDesktopActionApprovalPrompt prompt, QWidget *parent = nullptr);

    const PemoDesktopActionApprovalPrompt &prompt() const { return m_prompt; }
    bool isAllowEnabled() const;
    void enableAllow();

private:
    void render();

    PemoDesktopActionApprovalPrompt m_prompt;
    QLabel *m_title = nullptr;
    QLabel *m_application = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_allow = nullptr;
    QPushButton *m_cancel = nullptr;
};
