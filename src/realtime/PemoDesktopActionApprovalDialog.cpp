#include "realtime/PemoDesktopActionApprovalDialog.h"

#include "design/DSAccessible.h"
#include "design/DSPalette.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Inner margin of the box that holds the request's words.
constexpr int requestBoxMargin = 8;

QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

QPushButton *button(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    // No button answers Return unless it has the focus (see eventFilter).
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

bool isAnsweringKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// The lines of `text` laid out `width` wide in `wrap` mode, `maximumLines` at most; `more` tells whether text was
// left over, `overflows` whether a line is wider than `width`.
struct Lines {
    QStringList lines;
    bool more = false;
    bool overflows = false;
};

Lines layOut(const QString &text, const QFont &font, int width, int maximumLines, QTextOption::WrapMode wrap)
{
    Lines result;
    QString prepared = text;
    prepared.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        if (result.lines.size() == maximumLines) {
            result.more = true;
            break;
        }
        line.setLineWidth(width);
        result.overflows = result.overflows || line.naturalTextWidth() > width;
        QString piece = prepared.mid(line.textStart(), line.textLength());
        piece.remove(QChar::LineSeparator);
        while (!piece.isEmpty() && piece.back().isSpace()) {
            piece.chop(1);
        }
        result.lines.append(piece);
    }
    layout.endLayout();
    return result;
}

} // namespace

PemoDesktopActionApprovalDialog::PemoDesktopActionApprovalDialog(
    PemoDesktopActionApprovalPrompt prompt, const Scheduler &clock, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_prompt(std::move(prompt))
    , m_clock(clock)
    , m_lastKeyActivity(clock.monotonicNow())
{
    setObjectName(QStringLiteral("desktopActionApproval"));
    // In front, but the keyboard stays where the user is typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    DSPalette::applyTo(this);
    setWindowTitle(QStringLiteral("Pemo"));
    // A screen reader speaks a notification as it shows; a dialog it would read only once it had the focus.
    DSAccessible::setRegionRole(this, QAccessible::Notification);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    m_title = plainLabel(QStringLiteral("desktopActionApproval.title"), this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_application = plainLabel(QStringLiteral("desktopActionApproval.application"), this);
    m_application->setFont(titleFont);
    m_caption = plainLabel(QStringLiteral("desktopActionApproval.caption"), this);
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("desktopActionApproval.requestBox"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setFrameShadow(QFrame::Sunken);
    m_description = plainLabel(QStringLiteral("desktopActionApproval.description"), box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(requestBoxMargin, requestBoxMargin, requestBoxMargin, requestBoxMargin);
    boxLayout->addWidget(m_description);

    m_denyAll = button(QStringLiteral("desktopActionApproval.denyAll"), this);
    m_cancel = button(QStringLiteral("desktopActionApproval.cancel"), this);
    m_allow = button(QStringLiteral("desktopActionApproval.allow"), this);
    m_allow->setEnabled(false);
    connect(m_allow, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_denyAll, &QPushButton::clicked, this, [this] { done(deniedForSessionResult); });
    for (QPushButton *answer : { m_denyAll, m_cancel, m_allow }) {
        answer->installEventFilter(this);
    }
    // Keys and clicks that reach the dialog itself (the texts pass their clicks on to it).
    installEventFilter(this);

    auto *texts = new QVBoxLayout;
    texts->addWidget(m_title);
    texts->addWidget(m_application);
    texts->addWidget(m_caption);
    texts->addWidget(box);
    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_denyAll);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_allow);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The room the texts get: a share of the screen at most, whatever they say.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600);
    const int maximumWidth = int(available.width() * maximumScreenShare);
    const int maximumHeight = int(available.height() * maximumScreenShare);
    const QMargins margins = layout->contentsMargins();
    const int spacing = std::max(body->spacing(), 0);
    m_textWidth = std::max(std::min(preferredWidth, maximumWidth) - margins.left() - margins.right() - iconSize
            - spacing - 2 * (requestBoxMargin + box->frameWidth()),
        80);
    // Everything but the request's words takes at most this many lines and the button row.
    const int lineHeight = QFontMetrics(titleFont).lineSpacing();
    const int reserved = (2 * maximumNameLines + 1) * lineHeight + m_cancel->sizeHint().height() + margins.top()
        + margins.bottom() + 6 * spacing + 2 * (requestBoxMargin + box->frameWidth());
    m_requestLines
        = std::clamp((maximumHeight - reserved) / QFontMetrics(font()).lineSpacing(), 1, maximumRequestLines);
    for (QLabel *label : { m_title, m_application, m_caption }) {
        label->setFixedWidth(m_textWidth + 2 * (requestBoxMargin + box->frameWidth()));
    }
    m_description->setFixedWidth(m_textWidth);

    render();
    m_cancel->setFocus();
}

QString PemoDesktopActionApprovalDialog::fittedText(const QString &text, const QFont &font, int width, int maximumLines)
{
    if (text.isEmpty() || maximumLines < 1) {
        return QString();
    }
    // As written when it wraps at word boundaries within its lines; else broken wherever it must and cut.
    const Lines words = layOut(text, font, width, maximumLines, QTextOption::WordWrap);
    if (!words.more && !words.overflows) {
        return text;
    }
    Lines anywhere = layOut(text, font, width, maximumLines, QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (anywhere.more && !anywhere.lines.isEmpty()) {
        QString &last = anywhere.lines.last();
        last = QFontMetrics(font).elidedText(last + QStringLiteral("…"), Qt::ElideRight, width);
    }
    return anywhere.lines.join(u'\n');
}

void PemoDesktopActionApprovalDialog::setFitted(QLabel *label, const QString &text, int maximumLines)
{
    const QString fitted = fittedText(text, label->font(), label->maximumWidth(), maximumLines);
    // Text that fits as written wraps by itself; text that was broken up already has its lines.
    label->setWordWrap(fitted == text);
    if (label->text() != fitted) {
        label->setText(fitted);
    }
}

bool PemoDesktopActionApprovalDialog::isAllowEnabled() const
{
    return m_allow->isEnabled();
}

void PemoDesktopActionApprovalDialog::enableAllow()
{
    m_allow->setEnabled(true);
}

bool PemoDesktopActionApprovalDialog::holdBackUntilTurnedTo(const QKeyEvent &key)
{
    if (m_keyboardEngaged) {
        return false;
    }
    const Scheduler::Duration now = m_clock.monotonicNow();
    const bool afterPause = now - m_lastKeyActivity >= typingPause;
    m_lastKeyActivity = now;
    // Cancelling is the one answer keys may give before the user turned to the dialog.
    if (key.type() == QEvent::KeyPress && !key.isAutoRepeat() && afterPause && key.key() == Qt::Key_Escape) {
        reject();
    }
    return true;
}

void PemoDesktopActionApprovalDialog::turnedTo()
{
    m_keyboardEngaged = true;
}

bool PemoDesktopActionApprovalDialog::hasBeenReadable() const
{
    return m_appearedAt && m_clock.monotonicNow() - *m_appearedAt >= readingTime;
}

bool PemoDesktopActionApprovalDialog::isMnemonicCandidate(const QKeyEvent &key)
{
    // Letter keys are their letters' upper-case code points, in every script.
    const int code = key.key();
    return (key.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && code > 0 && code <= 0x10ffff
        && QChar::isLetter(char32_t(code));
}

QString PemoDesktopActionApprovalDialog::withMnemonic(const QString &text, QStringView avoided, QString &taken)
{
    QString marked = text;
    marked.replace(u'&', QStringLiteral("&&"));
    for (qsizetype i = 0; i < marked.size(); ++i) {
        if (marked.at(i) == u'&') {
            ++i; // the other half of a doubled "&"
            continue;
        }
        const QChar letter = marked.at(i).toLower();
        if (!letter.isLetter() || avoided.contains(letter) || taken.contains(letter)) {
            continue;
        }
        taken.append(letter);
        marked.insert(i, u'&');
        return marked;
    }
    return marked;
}

void PemoDesktopActionApprovalDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown is not yet on the screen: the window manager maps it, and a window it stacks under another is not exposed.
    if (QWindow *window = windowHandle()) {
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
}

void PemoDesktopActionApprovalDialog::turnedAway()
{
    m_keyboardEngaged = false;
    m_keysDown.clear();
    // Coming back, the user moves to "Allow" again: a window manager that hands the focus back on its own (the
    // window typed in has closed) must not find it there.
    m_allowFocusedByUser = false;
    m_cancel->setFocus(Qt::OtherFocusReason);
}

bool PemoDesktopActionApprovalDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose && !m_appearedAt && windowHandle()->isExposed()) {
            m_appearedAt = m_clock.monotonicNow();
            m_lastKeyActivity = *m_appearedAt;
            Q_EMIT appeared();
        }
        return QDialog::eventFilter(watched, event);
    }
    auto *answer = qobject_cast<QPushButton *>(watched);
    if (!answer && watched != this) {
        return QDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click that was on its way as the dialog appeared was meant for the window it covered.
        if (hasBeenReadable()) {
            turnedTo();
        }
        break;
    case QEvent::WindowDeactivate:
        if (watched == this) {
            turnedAway();
        }
        break;
    case QEvent::FocusIn:
        if (answer == m_allow) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            m_allowFocusedByUser = m_allowFocusedByUser || reason == Qt::TabFocusReason
                || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
                || reason == Qt::ShortcutFocusReason;
        }
        break;
    case QEvent::ShortcutOverride: {
        // Alt+letter goes on to the buttons' own keys, once per press; no other shortcut of the application fires
        // from keys the user did not aim at the dialog.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (isMnemonicCandidate(*key) && !key->isAutoRepeat()) {
            break;
        }
        if (!m_keyboardEngaged || isMnemonicCandidate(*key)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Shortcut:
        // A button's Alt+letter, with the dialog the active window: the user aimed it at the dialog.
        if (answer && hasBeenReadable() && answer->isEnabled()
            && !static_cast<QShortcutEvent *>(event)->isAmbiguous()) {
            answer->click();
        }
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (holdBackUntilTurnedTo(*key)) {
            return true;
        }
        if (!answer || !isAnsweringKey(key->key())) {
            break;
        }
        if (key->isAutoRepeat()) {
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            m_keysDown.insert(key->key());
            return true;
        }
        // A release whose press this dialog never saw began before the user turned to it.
        if (!m_keysDown.remove(key->key())) {
            return true;
        }
        if (answer == m_allow && !m_allowFocusedByUser) {
            return true;
        }
        if (answer->isEnabled()) {
            answer->click();
        }
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void PemoDesktopActionApprovalDialog::render()
{
    setFitted(m_title, m_prompt.title, maximumNameLines);
    setFitted(m_application, m_prompt.applicationLine.value_or(QString()), maximumNameLines);
    m_application->setVisible(m_prompt.applicationLine.has_value());
    setFitted(m_caption, m_prompt.requestCaption, 1);
    setFitted(m_description, m_prompt.informativeText, m_requestLines);
    m_caption->setVisible(!m_prompt.informativeText.isEmpty());
    m_description->parentWidget()->setVisible(!m_prompt.informativeText.isEmpty());
    QString taken;
    const QString allow = withMnemonic(m_prompt.allowButtonText, shellAltLetters, taken);
    const QString denyAll = withMnemonic(m_prompt.denyAllButtonText, shellAltLetters, taken);
    // Cancelling is harmless: any free letter will do.
    const QString cancel = withMnemonic(m_prompt.cancelButtonText, {}, taken);
    m_denyAll->setText(denyAll);
    m_cancel->setText(cancel);
    m_allow->setText(allow);
}
