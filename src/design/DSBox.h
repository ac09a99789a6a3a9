/*
 * Declares a widget that keeps one DSBoxStyle by value and draws it from paintEvent.
 */
#pragma once

#include "design/DSBoxStyle.h"

#include <QWidget>

// A rounded box behind its children.
class DSBox : public QWidget
{
    Q_OBJECT

public:
    explicit DSBox(const DSBoxStyle &style, QWidget *parent = nullptr);
    void setBoxStyle(const DSBoxStyle &style);
    const DSBoxStyle &boxStyle() const { return m_style; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DSBoxStyle m_style;
};
