#pragma once

#include "design/DSBox.h"

class QLabel;

// One message in a small box: amber for an error, the secondary text colour for a notice. The text wraps over as
// many lines as it needs and is always plain text (it may come from a server).
class NoticeRow : public DSBox
{
    Q_OBJECT

public:
    explicit NoticeRow(QWidget *parent = nullptr);

    void setMessage(const QString &message, bool isError);
    QString message() const;
    bool isError() const { return m_isError; }
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_text = nullptr;
    bool m_isError = false;
};
