#pragma once

#include <QWidget>

class QLabel;

// The title-and-subtitle block at the top of a card: the title semibold in the primary text colour, the subtitle
// regular in the secondary one, wrapping. The caller gives the sizes and the spacing.
class SectionHeader : public QWidget
{
    Q_OBJECT

public:
    SectionHeader(int titleSize, int subtitleSize, int spacing, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
