/*
 * Builds the account form once, then redraws every part of it from a fresh AuthenticationFormModel
 * whenever a field's text, an auth manager state or the assistant language changes; render is the
 * only place that shows, hides, enables or relabels widgets. User actions never call the auth
 * manager directly: they go through the injected Actions, handed to start, and their effects come
 * back only as the manager's signals, which trigger render. Two pieces of state live in the view
 * itself: the sign-in or sign-up mode, which no signal reports and so is redrawn by hand, and
 * whether the user was signed in, used to clear passwords on sign-in.
 */
#include "mainwindow/AuthenticationFormView.h"

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/Async.h"
#include "core/Scheduler.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSSpinner.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/AuthTextField.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace DSViewKit;

namespace {

// An already finished task, returned by actions whose manager is gone so every action still yields
// something to await.
QCoro::Task<void> nothing()
{
    co_return;
}

// A text button without a box, `pixelSize` medium in `color`; padded so that its focus ring clears the text.
DSPlainButton *link(QWidget *parent, const QString &objectName, int pixelSize, const QColor &color)
{
    return DSPlainButton::withText(parent, objectName, {},
        { .pixelSize = pixelSize,
            .weight = QFont::Medium,
            .color = color,
            .horizontalPadding = 6,
            .verticalPadding = 3 });
}

// The content is reparented into a row with equal stretch on both sides, so it sits centred at its
// own width; callers show or hide the returned holder as one unit, as render does for the
// cancel-recovery link.
QWidget *centred(QWidget *parent, QWidget *content)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    content->setParent(holder);
    layout->addWidget(content);
    layout->addStretch(1);
    return holder;
}

} // namespace

// Each action keeps a QPointer to the manager rather than the reference, so an action that
// outlives the manager returns nothing() (or, for cancel, does nothing) instead of using a
// destroyed object.
AuthenticationFormView::Actions AuthenticationFormView::Actions::of(AuthManager &auth)
{
    const QPointer<AuthManager> target(&auth);
    Actions actions;
    actions.signIn = [target](QString email, QString password) {
        return target ? target->signIn(std::move(email), std::move(password)) : nothing();
    };
    actions.signUp = [target](QString email, QString password) {
        return target ? target->signUp(std::move(email), std::move(password)) : nothing();
    };
    actions.sendPasswordReset = [target](QString email) {
        return target ? target->sendPasswordReset(std::move(email)) : nothing();
    };
    actions.updatePassword = [target](QString newPassword, QString confirmation) {
        return target ? target->updatePassword(std::move(newPassword), std::move(confirmation)) : nothing();
    };
    actions.signOut = [target] {
        return target ? target->signOut() : nothing();
    };
    actions.signInWithGoogle = [target] {
        return target ? target->signInWithGoogle() : nothing();
    };
    actions.cancelGoogleAuthentication = [target] {
        if (target) {
            target->cancelGoogleAuthentication();
        }
    };
    return actions;
}

AuthenticationFormView::AuthenticationFormView(
    AuthManager &auth, CompanionManager &companion, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_auth(&auth)
    , m_companion(&companion)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("auth.form"));
    // The link colour shared by the spinner and every text link below.
    const QColor &blue = DSColor::lightAccentText();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Spacings that let every state of the form, with a notice or the Google wait, fit the window.
    layout->setSpacing(8);

    // The subtitle wraps because the Spanish texts run longer than the English ones.
    m_subtitle = label(this, QStringLiteral("auth.subtitle"), 13, QFont::Normal, MainWindowPalette::secondaryText());
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_subtitle);

    // The inputs' column: the entry section (Google, separator, e-mail, password, reset link) or the password-update
    // section (recovery notice, new password, confirmation). The password input serves both.
    auto *fields = new QWidget(this);
    auto *fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->setSpacing(5);

    // The Google button lays out its own icon and text; the stretch on both sides keeps them
    // centred together at any button width.
    m_google = new DSPlainButton({ Qt::white, MainWindowPalette::panelBorder(), 0.9, -1 }, fields);
    m_google->setObjectName(QStringLiteral("auth.google"));
    auto *googleLayout = new QHBoxLayout(m_google);
    googleLayout->setContentsMargins(14, 9, 14, 9);
    googleLayout->setSpacing(10);
    googleLayout->addStretch(1);
    googleLayout->addWidget(
        DSSymbol::label(m_google, QStringLiteral("google"), MainWindowPalette::primaryText(), 16, QSize(16, 16)));
    m_googleText = label(m_google, QStringLiteral("label"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    googleLayout->addWidget(m_googleText);
    googleLayout->addStretch(1);
    connect(m_google, &QAbstractButton::clicked, this, &AuthenticationFormView::startGoogleSignIn);
    // While disabled the whole button fades, as the primary button does.
    m_googleFade = new QGraphicsOpacityEffect(m_google);
    // The effect starts off; render turns it on exactly when entry actions are disabled, fading
    // the whole button to 40 %.
    m_googleFade->setOpacity(0.4);
    m_googleFade->setEnabled(false);
    m_google->setGraphicsEffect(m_googleFade);
    fieldsLayout->addWidget(m_google);

    // Spinner, wrapping text that takes the spare width, and a Cancel link; render shows the row
    // only for the googleWaiting message.
    m_googleWaiting = new QWidget(fields);
    m_googleWaiting->setObjectName(QStringLiteral("auth.googleWaiting"));
    auto *waitingLayout = new QHBoxLayout(m_googleWaiting);
    waitingLayout->setContentsMargins(0, 0, 0, 0);
    waitingLayout->setSpacing(8);
    waitingLayout->addWidget(new DSSpinner(blue, 14, Scheduler::system(), m_googleWaiting));
    m_googleWaitingText = label(m_googleWaiting, QStringLiteral("auth.googleWaitingText"), 12, QFont::Medium,
        MainWindowPalette::secondaryText());
    m_googleWaitingText->setWordWrap(true);
    waitingLayout->addWidget(m_googleWaitingText, 1);
    m_googleCancel = link(m_googleWaiting, QStringLiteral("auth.googleCancel"), 12, blue);
    connect(m_googleCancel, &QAbstractButton::clicked, this, &AuthenticationFormView::cancelGoogleSignIn);
    waitingLayout->addWidget(m_googleCancel);
    fieldsLayout->addWidget(m_googleWaiting);

    m_separator = label(fields, QStringLiteral("auth.separator"), 11, QFont::Medium, MainWindowPalette::mutedText());
    m_separator->setAlignment(Qt::AlignCenter);
    fieldsLayout->addWidget(m_separator);

    // Shown only while a password is being updated and the current user's address is known.
    m_recoveryNotice = new NoticeRow(fields);
    m_recoveryNotice->setObjectName(QStringLiteral("auth.recoveryNotice"));
    fieldsLayout->addWidget(m_recoveryNotice);

    // One password field serves both sections: render relabels it as the new password during an
    // update and shows the confirmation field beside it.
    m_email = new AuthTextField(false, fields);
    m_email->setObjectName(QStringLiteral("auth.email"));
    m_password = new AuthTextField(true, fields);
    m_password->setObjectName(QStringLiteral("auth.password"));
    m_confirmation = new AuthTextField(true, fields);
    m_confirmation->setObjectName(QStringLiteral("auth.passwordConfirmation"));
    fieldsLayout->addWidget(m_email);
    fieldsLayout->addWidget(m_password);
    fieldsLayout->addWidget(m_confirmation);
    // Return in the e-mail field moves on to the password rather than submitting; Return in either
    // password field submits the form.
    connect(m_email, &AuthTextField::returnPressedOnce, this, [this] { focusField(Field::password); });
    connect(m_password, &AuthTextField::returnPressedOnce, this, &AuthenticationFormView::submitAuthenticationForm);
    connect(m_confirmation, &AuthTextField::returnPressedOnce, this, &AuthenticationFormView::submitAuthenticationForm);
    // Every edit redraws, so the primary button's disabled state follows the inputs keystroke by
    // keystroke.
    for (AuthTextField *field : { m_email, m_password, m_confirmation }) {
        connect(field, &QLineEdit::textChanged, this, &AuthenticationFormView::render);
    }

    // The leading stretch pushes the reset link to the right edge of the column.
    m_forgotRow = new QWidget(fields);
    auto *forgotLayout = new QHBoxLayout(m_forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch(1);
    m_forgotPassword = link(m_forgotRow, QStringLiteral("auth.forgotPassword"), 11, blue);
    connect(m_forgotPassword, &QAbstractButton::clicked, this, &AuthenticationFormView::sendPasswordResetEmail);
    forgotLayout->addWidget(m_forgotPassword);
    fieldsLayout->addWidget(m_forgotRow);
    layout->addWidget(fields);

    m_notice = new NoticeRow(this);
    m_notice->setObjectName(QStringLiteral("auth.notice"));
    layout->addWidget(m_notice);

    m_primary
        = DSPlainButton::withText(this, QStringLiteral("auth.primary"), { DSColor::accent(), Qt::transparent, 0, -1 },
            { .pixelSize = 14,
                .weight = QFont::DemiBold,
                .color = Qt::white,
                .horizontalPadding = 14,
                .verticalPadding = 11 });
    // The spinner shares the primary button's layout; render shows either it or the title, never
    // both.
    m_primarySpinner = new DSSpinner(Qt::white, 16, Scheduler::system(), m_primary);
    m_primary->layout()->addWidget(m_primarySpinner);
    m_primary->layout()->setAlignment(m_primarySpinner, Qt::AlignCenter);
    // The height with the current content becomes the minimum, so swapping the title for the
    // spinner while busy cannot shrink the button.
    m_primary->setMinimumHeight(m_primary->sizeHint().height());
    connect(m_primary, &QAbstractButton::clicked, this, &AuthenticationFormView::submitAuthenticationForm);
    layout->addWidget(m_primary);
    // The default action: Return where no input takes it.
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        // Without auto-repeat a held Return submits once; the fields' own Return handling keeps
        // these shortcuts from firing while an input has focus.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Unlike the fields' Return, the window-wide Return submits only when the primary
            // button is enabled.
            if (m_primary->isEnabled()) {
                submitAuthenticationForm();
            }
        });
    }

    auto *links = new QVBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(2);
    // The link is wrapped by centred, and render toggles that holder rather than the link itself.
    m_cancelRecovery = link(this, QStringLiteral("auth.cancelRecovery"), 12, blue);
    connect(m_cancelRecovery, &QAbstractButton::clicked, this, &AuthenticationFormView::cancelPasswordRecovery);
    links->addWidget(centred(this, m_cancelRecovery));
    // Prompt and toggle link sit side by side, centred by the stretches around them.
    m_modeRow = new QWidget(this);
    auto *modeLayout = new QHBoxLayout(m_modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    // The link's own padding makes the gap.
    modeLayout->setSpacing(0);
    modeLayout->addStretch(1);
    m_modePrompt
        = label(m_modeRow, QStringLiteral("auth.modePrompt"), 12, QFont::Medium, MainWindowPalette::secondaryText());
    modeLayout->addWidget(m_modePrompt);
    m_modeToggle = link(m_modeRow, QStringLiteral("auth.modeToggle"), 12, blue);
    connect(m_modeToggle, &QAbstractButton::clicked, this, &AuthenticationFormView::toggleAuthenticationMode);
    modeLayout->addWidget(m_modeToggle);
    modeLayout->addStretch(1);
    links->addWidget(m_modeRow);

    // An empty box style: the language switch is drawn as text with a globe, not as a boxed
    // button.
    m_language = new DSPlainButton({}, this);
    m_language->setObjectName(QStringLiteral("auth.language"));
    auto *languageLayout = new QHBoxLayout(m_language);
    languageLayout->setContentsMargins(6, 3, 6, 3);
    languageLayout->setSpacing(5);
    languageLayout->addWidget(
        DSSymbol::label(m_language, QStringLiteral("globe"), MainWindowPalette::mutedText(), 10, QSize(12, 12)));
    m_languageText = label(m_language, QStringLiteral("label"), 11, QFont::Medium, MainWindowPalette::mutedText());
    languageLayout->addWidget(m_languageText);
    connect(m_language, &QAbstractButton::clicked, this, &AuthenticationFormView::toggleAssistantLanguage);
    links->addWidget(centred(this, m_language));
    layout->addLayout(links);

    // These auth signals only need a redraw; the session and recovery signals below also reset
    // fields first.
    connect(&auth, &AuthManager::isPerformingAuthenticationRequestChanged, this, &AuthenticationFormView::render);
    connect(&auth, &AuthManager::lastErrorMessageChanged, this, &AuthenticationFormView::render);
    connect(&auth, &AuthManager::informationalMessageChanged, this, &AuthenticationFormView::render);
    connect(&auth, &AuthManager::currentUserChanged, this, &AuthenticationFormView::render);
    connect(&auth, &AuthManager::isAwaitingGoogleSignInChanged, this, &AuthenticationFormView::render);
    // Recorded before the session signal is connected, so the first change compares against the
    // state at construction.
    m_wasSignedIn = auth.isSignedIn();
    connect(&auth, &AuthManager::currentSessionChanged, this, &AuthenticationFormView::handleSessionChange);
    // Entering or leaving recovery resets mode, passwords and focus, not just the drawing.
    connect(&auth, &AuthManager::isAwaitingPasswordResetCompletionChanged, this, [this] {
        if (m_auth) {
            handlePasswordRecoveryChange(m_auth->isAwaitingPasswordResetCompletion());
        }
    });
    connect(
        &companion, &CompanionManager::selectedAssistantLanguageOptionChanged, this, &AuthenticationFormView::render);
    // The first render sets every text and visibility before the form is ever shown.
    render();
}

// A snapshot of the inputs and auth state at this moment; with the manager gone every auth flag
// reads false and no message is set, so the model describes an idle form.
AuthenticationFormModel AuthenticationFormView::model() const
{
    AuthenticationFormModel model;
    model.isAwaitingPasswordResetCompletion = m_auth && m_auth->isAwaitingPasswordResetCompletion();
    model.isPerformingAuthenticationRequest = m_auth && m_auth->isPerformingAuthenticationRequest();
    model.isAwaitingGoogleSignIn = m_auth && m_auth->isAwaitingGoogleSignIn();
    if (m_auth) {
        model.errorMessage = m_auth->lastErrorMessage();
        model.informationalMessage = m_auth->informationalMessage();
    }
    model.mode = m_mode;
    model.email = m_email->text();
    model.password = m_password->text();
    model.passwordConfirmation = m_confirmation->text();
    return model;
}

void AuthenticationFormView::render()
{
    // Either manager may be destroyed before the form; the form then stays as last drawn.
    if (!m_auth || !m_companion) {
        return;
    }
    const AssistantLanguageOption language = m_companion->selectedAssistantLanguageOption();
    const AuthenticationFormModel form = model();
    // One flag drives the swap between sections: true hides the Google button, separator, e-mail,
    // reset link and mode row, and shows the confirmation and cancel-recovery link.
    const bool updating = form.formState() == AuthenticationFormModel::FormState::passwordUpdate;
    const bool busy = form.isPerformingAuthenticationRequest;
    const AuthenticationFormModel::Message message = form.message();

    setText(m_subtitle, form.subtitle().in(language));

    setShown(m_google, !updating);
    setText(m_googleText, AuthenticationFormModel::googleButton.in(language));
    m_google->setEnabled(form.areEntryActionsEnabled());
    // Enabled state and fade are set together from the same rule, so a disabled button always
    // looks faded.
    m_googleFade->setEnabled(!form.areEntryActionsEnabled());
    setShown(m_googleWaiting, message == AuthenticationFormModel::Message::googleWaiting);
    setText(m_googleWaitingText, AuthenticationFormModel::googleWaiting.in(language));
    setText(m_googleCancel->textLabel(), AuthenticationFormModel::googleCancel.in(language));
    setShown(m_separator, !updating);
    setText(m_separator, AuthenticationFormModel::separator.in(language));

    // The recovery notice needs the address; without one the row stays hidden rather than naming
    // nobody.
    const std::optional<QString> currentEmail = m_auth->currentUserEmail();
    setShown(m_recoveryNotice, updating && currentEmail.has_value());
    if (updating && currentEmail) {
        m_recoveryNotice->setMessage(AuthenticationFormModel::recoveryNotice(*currentEmail).in(language), false);
    }
    setShown(m_email, !updating);
    setShown(m_confirmation, updating);
    const QString emailPlaceholder = AuthenticationFormModel::emailPlaceholder.in(language);
    const QString passwordPlaceholder
        = (updating ? AuthenticationFormModel::newPasswordPlaceholder : AuthenticationFormModel::passwordPlaceholder)
              .in(language);
    const QString confirmationPlaceholder = AuthenticationFormModel::confirmationPlaceholder.in(language);
    // Placeholders change only when the text differs, and each field's accessible name is set to
    // the same text so assistive tools read what the field shows.
    for (auto [field, text] : { std::pair { m_email, emailPlaceholder }, std::pair { m_password, passwordPlaceholder },
             std::pair { m_confirmation, confirmationPlaceholder } }) {
        if (field->placeholderText() != text) {
            field->setPlaceholderText(text);
            field->setAccessibleName(text);
        }
    }
    // The reset link belongs to sign-in only, not to account creation or password update.
    setShown(m_forgotRow, form.formState() == AuthenticationFormModel::FormState::signIn);
    setText(m_forgotPassword->textLabel(), AuthenticationFormModel::forgotPassword.in(language));
    m_forgotPassword->setEnabled(form.areEntryActionsEnabled());

    // One message at a time. (The keyring's wait is told by the window itself, over every screen.)
    setShown(m_notice,
        message == AuthenticationFormModel::Message::error || message == AuthenticationFormModel::Message::information);
    // Dereferencing is sound here: message() returns error only when errorMessage is set, and
    // information only when informationalMessage is.
    if (message == AuthenticationFormModel::Message::error) {
        m_notice->setMessage(*form.errorMessage, true);
    } else if (message == AuthenticationFormModel::Message::information) {
        m_notice->setMessage(*form.informationalMessage, false);
    }

    // A running request always disables submit, so busy implies disabled: then the spinner
    // replaces the title and the fill fades to 40 % accent.
    const bool disabled = form.isSubmitDisabled();
    const QString primaryTitle = form.primaryButtonTitle().in(language);
    setText(m_primary->textLabel(), primaryTitle);
    m_primary->setAccessibleName(primaryTitle);
    setShown(m_primary->textLabel(), !busy);
    setShown(m_primarySpinner, busy);
    m_primary->setEnabled(!disabled);
    m_primary->setBoxStyle(
        { disabled ? withOpacity(DSColor::accent(), 0.4) : DSColor::accent(), Qt::transparent, 0, -1 });

    // The holder made by centred is shown, so the link and its centring stretches appear and
    // vanish together.
    setShown(m_cancelRecovery->parentWidget(), updating);
    setText(m_cancelRecovery->textLabel(), AuthenticationFormModel::cancelRecovery.in(language));
    setShown(m_modeRow, !updating);
    setText(m_modePrompt, AuthenticationFormModel::modePrompt(m_mode).in(language));
    setText(m_modeToggle->textLabel(), AuthenticationFormModel::modeLink(m_mode).in(language));
    setText(m_languageText, AuthenticationFormModel::languageLink(language));
}

// A missing manager or an empty operation starts nothing; otherwise the operation is handed to
// spawn with the manager, and its outcome reaches the form only through the manager's signals.
void AuthenticationFormView::start(std::function<QCoro::Task<void>()> operation)
{
    if (!m_auth || !operation) {
        return;
    }
    spawn(m_auth, [operation = std::move(operation)]() -> QCoro::Task<> { co_await operation(); });
}

// The texts are read once at the click and copied into the operation, so later edits cannot change
// what is sent. The choice mirrors formState: a pending reset first, then the mode.
void AuthenticationFormView::submitAuthenticationForm()
{
    if (!m_auth) {
        return;
    }
    const QString email = m_email->text();
    const QString password = m_password->text();
    const QString confirmation = m_confirmation->text();
    if (m_auth->isAwaitingPasswordResetCompletion()) {
        start([update = m_actions.updatePassword, password, confirmation] { return update(password, confirmation); });
    } else if (m_mode == Mode::signUp) {
        start([signUp = m_actions.signUp, email, password] { return signUp(email, password); });
    } else {
        start([signIn = m_actions.signIn, email, password] { return signIn(email, password); });
    }
}

void AuthenticationFormView::startGoogleSignIn()
{
    // An empty signInWithGoogle action is ignored by start.
    start(m_actions.signInWithGoogle);
}

void AuthenticationFormView::cancelGoogleSignIn()
{
    // Cancelling is synchronous, so it does not go through start.
    if (m_actions.cancelGoogleAuthentication) {
        m_actions.cancelGoogleAuthentication();
    }
}

void AuthenticationFormView::sendPasswordResetEmail()
{
    // The address as it is at the moment of the click.
    start([send = m_actions.sendPasswordReset, email = m_email->text()] { return send(email); });
}

void AuthenticationFormView::cancelPasswordRecovery()
{
    const QPointer<AuthManager> auth = m_auth;
    // The recovery flag is read when the operation runs; if recovery has already ended by then,
    // nothing() completes and no sign-out happens.
    start([auth, signOut = m_actions.signOut] {
        return auth && auth->isAwaitingPasswordResetCompletion() ? signOut() : nothing();
    });
}

void AuthenticationFormView::toggleAuthenticationMode()
{
    // The mode is the view's own state with no signal, so this method redraws by hand at the end.
    m_mode = m_mode == Mode::signIn ? Mode::signUp : Mode::signIn;
    m_confirmation->clear();
    if (m_auth) {
        // Clearing messages keeps an error from the other mode from lingering under the new one.
        m_auth->clearMessages();
    }
    focusField(Field::email);
    render();
}

// No redraw here: the companion's language signal, connected in the constructor, triggers render.
void AuthenticationFormView::toggleAssistantLanguage()
{
    if (!m_companion) {
        return;
    }
    m_companion->setAssistantLanguage(m_companion->selectedAssistantLanguageOption() == AssistantLanguageOption::english
            ? AssistantLanguageOption::latinAmericanSpanish
            : AssistantLanguageOption::english);
}

void AuthenticationFormView::focusInitialAuthenticationField()
{
    // A recovering user has only the password fields to fill, so focus starts there.
    focusField(m_auth && m_auth->isAwaitingPasswordResetCompletion() ? Field::password : Field::email);
}

void AuthenticationFormView::handlePasswordRecoveryChange(bool isAwaiting)
{
    // Both entering and leaving recovery land on sign-in, so ending recovery never returns to
    // account creation.
    m_mode = Mode::signIn;
    focusField(isAwaiting ? Field::password : Field::email);
    m_password->clear();
    m_confirmation->clear();
    // On entering recovery the current address fills the hidden e-mail field, so it is already in
    // place when the form returns to sign-in.
    if (isAwaiting && m_auth) {
        if (const std::optional<QString> email = m_auth->currentUserEmail()) {
            m_email->setText(*email);
        }
    }
    render();
}

void AuthenticationFormView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only when the form comes on screen: a window restored from minimised keeps the field the user was in.
    if (!event->spontaneous()) {
        focusInitialAuthenticationField();
    }
}

void AuthenticationFormView::focusField(Field field)
{
    // OtherFocusReason marks the focus as set by the program, not by the keyboard or mouse.
    switch (field) {
    case Field::email:
        m_email->setFocus(Qt::OtherFocusReason);
        break;
    case Field::password:
        m_password->setFocus(Qt::OtherFocusReason);
        break;
    case Field::passwordConfirmation:
        m_confirmation->setFocus(Qt::OtherFocusReason);
        break;
    }
}

void AuthenticationFormView::handleSessionChange()
{
    // A password has no business staying in a form once it has signed the user in (the form shows again after a
    // sign-out). Only the sign-in itself clears: a refreshed session must not empty what a recovering user types.
    const bool signedIn = m_auth && m_auth->isSignedIn();
    // For example signed out to signed in clears both password fields; signed in to signed in, a
    // refreshed session, keeps them; signed in to signed out only records the new state.
    if (signedIn && !m_wasSignedIn) {
        m_password->clear();
        m_confirmation->clear();
    }
    m_wasSignedIn = signedIn;
    render();
}
