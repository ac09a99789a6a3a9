/*
 * Shows a banner about trouble with the settings file. When there is no such trouble and an auth
 * manager is attached, it shows the keyring wait or a signed-in-meanwhile notice instead.
 * message() maps UserDefaults' trouble and write problem to a localized text and an error flag,
 * without touching any widget. render() picks the first message in priority order, then shows or
 * hides the row. A floating notice also centres itself along its parent's top edge and follows the
 * parent's resizes through eventFilter.
 */
#include "mainwindow/SettingsWriteNotice.h"

#include "account/AuthManager.h"
#include "core/UserDefaults.h"
#include "design/DSViewKit.h"

#include <QEvent>

SettingsWriteNotice::SettingsWriteNotice(
    UserDefaults &settings, std::function<AssistantLanguageOption()> language, bool floating, QWidget *parent)
    : NoticeRow(parent)
    , m_settings(&settings)
    , m_language(std::move(language))
    , m_floating(floating)
{
    setObjectName(QStringLiteral("settingsWriteNotice"));
    if (m_floating) {
        // A floating notice lies over other widgets, so clicks pass through it; watching the
        // parent is what lets it follow resizes.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (parent) {
            parent->installEventFilter(this);
        }
    }
    // Written from any thread; shown on this one.
    connect(&settings, &UserDefaults::troubleChanged, this, &SettingsWriteNotice::render, Qt::QueuedConnection);
    // Rendered at once so trouble found before construction shows immediately.
    render();
}

std::optional<SettingsWriteNotice::Message> SettingsWriteNotice::message(
    const UserDefaults &settings, AssistantLanguageOption language)
{
    switch (settings.trouble()) {
    case UserDefaults::Trouble::none:
        return std::nullopt;
    case UserDefaults::Trouble::writeFailing:
        // Disk-full and missing-permission failures get their own texts; "other" leaves the inner
        // switch and gets the general text. For example, noPermission with folder /data puts /data
        // in place of %1.
        switch (settings.writeProblem()) {
        case UserDefaults::WriteProblem::diskFull:
            return Message { diskFullText.in(language), true };
        case UserDefaults::WriteProblem::noPermission:
            return Message { noPermissionText.in(language).arg(settings.folderPath()), true };
        case UserDefaults::WriteProblem::other:
            break;
        }
        return Message { text.in(language), true };
    case UserDefaults::Trouble::damagedFileKeptAside:
        // The kept-aside cases are notices rather than errors, since the settings in use were
        // written; the others are errors.
        return Message { keptAsideText.in(language).arg(settings.keptAsidePath()), false };
    case UserDefaults::Trouble::notAFileKeptAside:
        return Message { notAFileKeptAsideText.in(language).arg(settings.keptAsidePath()), false };
    case UserDefaults::Trouble::editedFileKeptAside:
        return Message { editedFileKeptAsideText.in(language).arg(settings.keptAsidePath()), false };
    case UserDefaults::Trouble::damagedFileNotReplaced:
        return Message { damagedFileNotReplacedText.in(language).arg(settings.filePath(), settings.folderPath()),
            true };
    case UserDefaults::Trouble::linkTargetMissing:
        return Message { linkTargetMissingText.in(language).arg(settings.linkTargetPath()), true };
    }
    // Reached only for a trouble value that no case above lists.
    return std::nullopt;
}

void SettingsWriteNotice::showKeyringWaitOf(AuthManager &auth)
{
    m_auth = &auth;
    connect(&auth, &AuthManager::isWaitingForKeyringChanged, this, &SettingsWriteNotice::render);
    connect(&auth, &AuthManager::signedInMeanwhileNoticeChanged, this, &SettingsWriteNotice::render);
    render();
}

void SettingsWriteNotice::render()
{
    // Without a language function the notice speaks Latin American Spanish.
    const AssistantLanguageOption language = m_language ? m_language() : AssistantLanguageOption::latinAmericanSpanish;
    std::optional<Message> shown = m_settings ? message(*m_settings, language) : std::nullopt;
    // Settings trouble comes before the account notices, and the keyring wait comes before the
    // signed-in-meanwhile notice.
    if (!shown && m_auth && m_auth->isWaitingForKeyring()) {
        shown = Message { AuthManager::waitingForKeyringText.in(language), false };
    }
    if (!shown && m_auth) {
        if (const std::optional<QString> notice = m_auth->signedInMeanwhileNotice()) {
            shown = Message { *notice, false };
        }
    }
    // With nothing to show, the old text stays but the row is hidden.
    if (shown) {
        setMessage(shown->text, shown->isError);
    }
    DSViewKit::setShown(this, shown.has_value());
    if (shown && m_floating) {
        place();
        raise();
    }
}

bool SettingsWriteNotice::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes count, and only while the notice is shown; render() places it
    // again whenever it becomes shown, covering resizes missed while hidden.
    if (watched == parent() && event->type() == QEvent::Resize && isVisibleTo(parentWidget())) {
        place();
    }
    return NoticeRow::eventFilter(watched, event);
}

void SettingsWriteNotice::place()
{
    QWidget *host = parentWidget();
    if (!host) {
        return;
    }
    // At most 520 px wide and otherwise 12 px clear of each side: a 400 px host gives width 376 at
    // x 12, y 12.
    const int width = std::min(host->width() - 24, 520);
    // heightForWidth gives -1 when nothing in the notice depends on width; the size hint's height
    // is used then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, 12, width, height);
}
