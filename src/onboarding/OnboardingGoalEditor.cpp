/*
 * Builds a multi-line goal editor inside the focus box, with a wrapping placeholder shown while
 * the text is blank. A QStackedLayout in StackAll mode lays a transparent QPlainTextEdit over a
 * placeholder panel, so the placeholder shows through. User edits emit textEdited; setText
 * suppresses that signal through m_settingText, so text set in code is not echoed back. Return or
 * Enter without modifiers emits submitted instead of inserting a line; presses with other
 * modifiers reach the editor.
 */
#include "onboarding/OnboardingGoalEditor.h"

#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "design/DSPalette.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStackedLayout>

OnboardingGoalEditor::OnboardingGoalEditor(const QString &objectName, QWidget *parent)
    : OnboardingFocusBox(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_placeholder(
          new DSLabel(objectName + QStringLiteral(".placeholder"), 12, QFont::Normal, DSColor::lightTextMuted(), this))
{
    setObjectName(objectName);
    m_editor->setObjectName(objectName + QStringLiteral(".edit"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the editor instead of typing a tab.
    m_editor->setTabChangesFocus(true);
    QFont font = m_editor->font();
    font.setPixelSize(13);
    m_editor->setFont(font);
    m_editor->setPalette(
        DSPalette::lightWith({ { QPalette::Base, Qt::transparent }, { QPalette::Text, DSColor::lightTextPrimary() } }));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setMinimumHeight(72);
    // The box filters the editor's events, so focus changes and Return presses pass through
    // eventFilter.
    watchFocus(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updatePlaceholder();
        if (!m_settingText) {
            Q_EMIT textEdited(m_editor->toPlainText());
        }
    });

    m_placeholder->setWrapping(true);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The placeholder lies under the editor, which is transparent, so the caret area covers it.
    auto *placeholderBox = new QWidget(this);
    // The placeholder panel never takes clicks, so they reach the editor.
    placeholderBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *placeholderLayout = new QVBoxLayout(placeholderBox);
    placeholderLayout->setContentsMargins(12, 10, 12, 10);
    placeholderLayout->addWidget(m_placeholder);
    placeholderLayout->addStretch(1);
    // The label moves from the box into its panel, so the panel's layout places it.
    m_placeholder->setParent(placeholderBox);

    auto *editorBox = new QWidget(this);
    auto *editorLayout = new QVBoxLayout(editorBox);
    editorLayout->setContentsMargins(8, 6, 8, 6);
    editorLayout->addWidget(m_editor);

    auto *stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(editorBox);
    stack->addWidget(placeholderBox);
    // Lowered so the editor panel stays on top and receives input.
    placeholderBox->lower();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The editor's 72 minimum plus the editor panel's top and bottom margins of 6 each.
    setFixedHeight(72 + 12);
    // Focusing the box focuses the editor, whose focus watchFocus reports.
    setFocusProxy(m_editor);
    updatePlaceholder();
}

void OnboardingGoalEditor::setText(const QString &text)
{
    if (m_editor->toPlainText() == text) {
        return;
    }
    m_settingText = true;
    m_editor->setPlainText(text);
    // The cursor goes to the end, so further typing appends to the set text.
    m_editor->moveCursor(QTextCursor::End);
    m_settingText = false;
}

void OnboardingGoalEditor::setPlaceholder(const QString &placeholder)
{
    m_placeholder->setFullText(placeholder);
}

bool OnboardingGoalEditor::showsPlaceholder() const
{
    return !m_placeholder->isHidden();
}

void OnboardingGoalEditor::updatePlaceholder()
{
    // Text of only whitespace still counts as blank and keeps the placeholder shown.
    m_placeholder->setVisible(m_editor->toPlainText().trimmed().isEmpty());
}

bool OnboardingGoalEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Auto-repeats are swallowed without another submit, so holding Return submits once.
            if (!key->isAutoRepeat()) {
                Q_EMIT submitted();
            }
            // The press is consumed, so the editor never inserts the line break.
            return true;
        }
    }
    return OnboardingFocusBox::eventFilter(watched, event);
}
