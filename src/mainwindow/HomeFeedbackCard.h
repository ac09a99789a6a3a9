#pragma once

#include "design/DSBox.h"

#include <QPointer>

class CompanionManager;
class QLabel;

// The label of the home tab's feedback button: a speech bubble, "Got feedback?" and a chevron on a small card.
// The button around it opens the feedback sheet.
class HomeFeedbackCard : public DSBox
{
    Q_OBJECT

public:
    explicit HomeFeedbackCard(CompanionManager &companion, QWidget *parent = nullptr);

    void render();

private:
    QPointer<CompanionManager> m_companion;
    QLabel *m_label = nullptr;
};
