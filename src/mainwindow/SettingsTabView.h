#pragma once

#include <QPointer>
#include <QWidget>

class CompanionManager;
class PemoMainWindowView;
class SettingsActionRow;

// The settings tab's content: six cards in a fixed order, whatever the state: Preferences, Shortcuts (the
// push-to-talk shortcut recorder), Permissions (the same rows as the permissions screen), Updates, Account and
// Support (which opens the feedback sheet). The frame puts it in its scroll view under the header.
class SettingsTabView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsTabView(PemoMainWindowView &view, QWidget *parent = nullptr);

    // The tab's header: the title over a hairline.
    static QWidget *makeHeader(PemoMainWindowView &view, QWidget *parent);

    void render();

private:
    QPointer<CompanionManager> m_companion;
    SettingsActionRow *m_sendFeedback = nullptr;
};
