#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// A view's widgets as the tests address them, by object name: looked up below one of its children (the whole view
// unless `in` names another) and counted as shown when they are visible as far as the view is concerned.
class WidgetsByName
{
public:
    explicit WidgetsByName(QWidget &view, QWidget *within = nullptr)
        : m_view(view)
        , m_within(within ? within : &view)
    {
    }

    // The same lookups below the view's child called `parent`; with no such child they find nothing.
    WidgetsByName in(const QString &parent) const
    {
        WidgetsByName result(m_view);
        result.m_within = find(parent);
        result.m_path = m_path + parent + u'/';
        return result;
    }

    template<typename T = QWidget> T *find(const QString &name) const
    {
        return m_within ? m_within->findChild<T *>(name) : nullptr;
    }
    bool shown(const QString &name) const
    {
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(&m_view);
    }
    // A label's text, or a marker that names the missing label.
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing %1%2>").arg(m_path, name);
    }
    // Clicks a button the user can see.
    void click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << (m_path + name).toStdString();
        ASSERT_TRUE(button->isVisibleTo(&m_view)) << (m_path + name).toStdString();
        button->click();
    }

private:
    QWidget &m_view;
    QWidget *m_within;
    QString m_path;
};
