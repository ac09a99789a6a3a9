#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

// A cursor over the whole of a control, for as long as this object lives. Qt takes the cursor from the widget
// under the pointer, so the area is the control's own cursor: it covers the control wherever it moves or however
// it is resized, and every click, hover and scroll still goes to the control. Owned by the control.
class CursorAreaView : public QObject
{
    Q_OBJECT

public:
    CursorAreaView(QWidget *control, Qt::CursorShape shape);
    ~CursorAreaView() override;

    QWidget *control() const { return m_control; }

private:
    QPointer<QWidget> m_control;
    std::optional<QCursor> m_previousCursor;
};
