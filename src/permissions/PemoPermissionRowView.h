#pragma once

#include "permissions/PemoPermissionHostApp.h"

#include <QWidget>

class QLabel;

// The row that shows the application's icon and name in the guidance panel. Both row kinds share this look;
// its colours follow the light or dark palette and change as soon as the palette does.
class PemoPermissionRowView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 43;

    QWidget *rowView() const { return m_rowView; }
    QWidget *iconChrome() const { return m_iconChrome; }
    QLabel *label() const { return m_label; }
    const PemoPermissionHostApp &hostApp() const { return m_hostApp; }
    bool isDarkAppearance() const { return m_dark; }

protected:
    explicit PemoPermissionRowView(PemoPermissionHostApp hostApp, QWidget *parent = nullptr);

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void configureRow();
    void applyRowAppearance();
    void layoutRow();

    PemoPermissionHostApp m_hostApp;
    QWidget *m_rowView = nullptr;
    QWidget *m_iconChrome = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    bool m_dark = false;
    bool m_applyingAppearance = false;
};
