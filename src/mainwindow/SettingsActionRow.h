#pragma once

#include "design/DSPlainButton.h"

class QLabel;

// A button of the settings tab drawn as a row: the leading symbol on a small accent tile, the title over the
// subtitle, and a trailing glyph at the far end, on the accent surface with a thin outline.
class SettingsActionRow : public DSPlainButton
{
    Q_OBJECT

public:
    SettingsActionRow(const QString &icon, const QString &trailingIcon, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
