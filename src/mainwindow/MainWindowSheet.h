#pragma once

#include <QDialog>

class QVBoxLayout;

// A sheet of the main window: a window-modal dialog on the window's surface colour, opened with open() (never a
// nested event loop). Its content goes into contentLayout().
class MainWindowSheet : public QDialog
{
    Q_OBJECT

public:
    MainWindowSheet(const QString &objectName, QSize size, QWidget *parent);

    QVBoxLayout *contentLayout() const { return m_content; }

private:
    QVBoxLayout *m_content = nullptr;
};
