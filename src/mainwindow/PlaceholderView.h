#pragma once

#include "core/Localized.h"

#include <QPointer>
#include <QWidget>

class CompanionManager;
class QLabel;

// Marks a place of the main window whose content is not part of this build yet: a dashed box with a title and a
// line saying what will be there, in the assistant language.
class PlaceholderView : public QWidget
{
    Q_OBJECT

public:
    PlaceholderView(CompanionManager &companion, const QString &objectName, LocalizedText title, LocalizedText note,
                    QWidget *parent = nullptr);

    void render();
    QLabel *title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<CompanionManager> m_companion;
    LocalizedText m_titleText;
    LocalizedText m_noteText;
    QLabel *m_title = nullptr;
    QLabel *m_note = nullptr;
};
