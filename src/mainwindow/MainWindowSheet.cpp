#include "mainwindow/MainWindowSheet.h"

#include "mainwindow/MainWindowPalette.h"

#include <QVBoxLayout>

MainWindowSheet::MainWindowSheet(const QString &objectName, QSize size, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Pemo"));
    setFixedSize(size);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, MainWindowPalette::panelSurface());
    setPalette(background);
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(24, 20, 24, 20);
    m_content->setSpacing(12);
}
