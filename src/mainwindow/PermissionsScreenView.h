#pragma once

#include <QPointer>
#include <QWidget>

class CompanionManager;
class PemoMainWindowView;
class SectionHeader;

// The home tab's permissions screen: a header (introducing the permissions before the first-run onboarding,
// reporting what went missing after it) over the permission rows. It has no "done" control: the home tab moves on
// once everything is granted and push-to-talk runs.
class PermissionsScreenView : public QWidget
{
    Q_OBJECT

public:
    explicit PermissionsScreenView(PemoMainWindowView &view, QWidget *parent = nullptr);

    void render();

private:
    QPointer<CompanionManager> m_companion;
    SectionHeader *m_header = nullptr;
};
