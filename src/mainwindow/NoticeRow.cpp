/*
 * Implements the notice box. The constructor builds a bordered box around one wrapping label.
 * setMessage changes the text and the colour together and records whether the message is an error.
 */
#include "mainwindow/NoticeRow.h"

#include "design/DSColor.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QLabel>
#include <QVBoxLayout>

NoticeRow::NoticeRow(QWidget *parent)
    : DSBox({ MainWindowPalette::panelSurfaceAccent(), DSViewKit::withOpacity(MainWindowPalette::panelBorder(), 0.75),
                1, 8 },
        parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    m_text = DSViewKit::label(this, QStringLiteral("message"), 11, QFont::Medium, MainWindowPalette::secondaryText());
    m_text->setWordWrap(true);
    // Keeps at least one line's height, so an empty message does not collapse the row.
    m_text->setMinimumHeight(m_text->fontMetrics().height());
    layout->addWidget(m_text);
}

void NoticeRow::setMessage(const QString &message, bool isError)
{
    m_isError = isError;
    DSViewKit::setText(m_text, message);
    // The colour is set on every call, so going from an error back to a notice restores the
    // secondary colour.
    DSViewKit::setLabelColor(m_text, isError ? DSColor::warningAmberText() : MainWindowPalette::secondaryText());
}

QString NoticeRow::message() const
{
    return m_text->text();
}
