#pragma once

#include "mainwindow/MainWindowSheet.h"
#include "mainwindow/MainWindowSlots.h"

#include <QList>
#include <QPointer>

class CompanionManager;
class DSPlainButton;
class QScrollArea;
class SectionHeader;

// The terms and privacy sheet: a fixed header with the close button over eight read-only sections that scroll.
// It holds no state; its texts follow the assistant language while it is open.
class TermsAndPrivacySheet : public MainWindowSheet
{
    Q_OBJECT

public:
    static constexpr QSize idealSize { 620, 580 };
    static constexpr QSize minimumSize { 560, 520 };
    static constexpr int maximumWidth = 680;

    explicit TermsAndPrivacySheet(CompanionManager &companion, QWidget *parent = nullptr);

    // The sheet's slot of the main window.
    static MainWindowSlots::SheetFactory factory();

    void render();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<CompanionManager> m_companion;
    SectionHeader *m_header = nullptr;
    DSPlainButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<SectionHeader *> m_sections;
};
