#pragma once

#include "permissions/PemoPermissionAssistantPanel.h"
#include "permissions/PemoPermissionHostApp.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class PemoPermissionRowView;

// The card of the guidance panel: back button, the panel's symbol and one-line instruction, the application
// row and, except for Accessibility, a footnote. Laid out once at a fixed size.
class PemoPermissionOverlayContentView final : public QWidget
{
    Q_OBJECT

public:
    PemoPermissionOverlayContentView(PemoPermissionAssistantPanel panel, const PemoPermissionHostApp &hostApp,
        std::function<void()> onBack, std::function<void()> onAcceptedDrop, QWidget *parent = nullptr);

    PemoPermissionAssistantPanel panel() const { return m_panel; }
    QToolButton *backButton() const { return m_backButton; }
    QLabel *instructionLabel() const { return m_instruction; }
    QLabel *footnoteLabel() const { return m_footnote; }
    PemoPermissionRowView *row() const { return m_row; }

    void backPressed();

    static QPixmap tintedSymbol(const QString &resource, int size, const QColor &color, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PemoPermissionAssistantPanel m_panel;
    std::function<void()> m_onBack;
    QToolButton *m_backButton = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_instruction = nullptr;
    QLabel *m_footnote = nullptr;
    PemoPermissionRowView *m_row = nullptr;
};
