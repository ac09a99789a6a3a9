/*
 * Builds the name field: a frameless QLineEdit beside a person symbol, in a row inside the focus
 * box. The box watches the edit's focus to draw its border. Focus given to the box goes on to the
 * edit, and only the user's own edits are forwarded through textEdited.
 */
#include "onboarding/OnboardingNameField.h"

#include "design/DSColor.h"
#include "design/DSPalette.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>
#include <QLineEdit>

OnboardingNameField::OnboardingNameField(const QString &objectName, QWidget *parent)
    : OnboardingFocusBox(parent)
    , m_edit(new QLineEdit(this))
{
    setObjectName(objectName);
    m_edit->setObjectName(objectName + QStringLiteral(".edit"));
    m_edit->setFrame(false);
    // Turns off the macOS focus rectangle; the box's border shows the focus instead.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont font = m_edit->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Medium);
    m_edit->setFont(font);
    // The design's whole palette, not the field's own: that one is the platform theme's for fields (dark on a
    // dark desktop) until the field is placed in a window.
    m_edit->setPalette(DSPalette::lightWith({ { QPalette::Base, Qt::transparent },
        { QPalette::Text, DSColor::lightTextPrimary() }, { QPalette::PlaceholderText, DSColor::lightTextMuted() } }));
    watchFocus(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, &OnboardingNameField::textEdited);

    auto *row = new QHBoxLayout(this);
    // The 12 px margins and 8 px gap set the row's inner padding around the 16 px symbol and the
    // edit.
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(
        new OnboardingSymbolLabel(QStringLiteral("person.fill"), DSColor::lightTextMuted(), 14, QSize(16, 16), this));
    // Stretch 1 gives all spare width to the edit and leaves the symbol at its own size.
    row->addWidget(m_edit, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab or setFocus() on the box lands in the edit, which is where typing happens.
    setFocusProxy(m_edit);
}

void OnboardingNameField::setText(const QString &text)
{
    if (m_edit->text() != text) {
        m_edit->setText(text);
    }
}

void OnboardingNameField::setPlaceholder(const QString &placeholder)
{
    if (m_edit->placeholderText() != placeholder) {
        m_edit->setPlaceholderText(placeholder);
    }
}
