/*
 * Hosts a FeedbackForm in a dialog of fixed width that holds two bodies, the form and the
 * thank-you view. Every input, category click, language change and submission result updates the
 * form and then calls render. render pushes the state back into the widgets and then resizes the
 * sheet to fit what is shown. Edits are copied into the form first, and render writes a value back
 * only when it differs, so typing does not loop through textChanged. submitFeedback captures a
 * Submission and sends it in a task not tied to the sheet; the result returns through
 * finishSubmission only while the sheet still exists.
 */
#include "mainwindow/FeedbackSheet.h"

#include "account/AuthManager.h"
#include "account/FeedbackSubmissionClient.h"
#include "companion/CompanionManager.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"
#include "design/DSAccessible.h"
#include "design/DSColor.h"
#include "design/DSFocusRing.h"
#include "design/DSPlainButton.h"
#include "design/DSSpinner.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/AuthTextField.h"
#include "mainwindow/FeedbackMessageEditor.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PemoFaceImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QVBoxLayout>

using namespace DSViewKit;
using namespace std::chrono_literals;

namespace {

using Category = FeedbackForm::Category;

DSBoxStyle chipStyle(bool selected)
{
    // A selected chip is filled with the accent-text colour and has no border. An unselected one
    // has the panel surface and a 1-pixel panel border.
    return selected ? DSBoxStyle { DSColor::lightAccentText(), Qt::transparent, 0, -1 }
                    : DSBoxStyle { MainWindowPalette::panelSurfaceAccent(), MainWindowPalette::panelBorder(), 1, -1 };
}

DSPlainButton *categoryChip(QWidget *parent, Category category)
{
    // The chip's label is empty here; render fills it in the current language, together with the
    // colours and the checked state.
    auto *chip = new DSPlainButton(chipStyle(false), parent);
    chip->setObjectName(QStringLiteral("feedback.category.") + rawValue(category));
    DSAccessible::setRole(chip, QAccessible::RadioButton);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 5, 12, 5);
    layout->setSpacing(5);
    QLabel *symbol = DSSymbol::label(
        chip, FeedbackForm::categorySymbol(category), MainWindowPalette::primaryText(), 12, QSize(14, 14));
    // render finds the icon again by this name to recolour it on selection.
    symbol->setObjectName(QStringLiteral("symbol"));
    layout->addWidget(symbol);
    layout->addWidget(label(chip, QStringLiteral("label"), 12, QFont::Medium, MainWindowPalette::primaryText()));
    return chip;
}

DSPlainButton *filledButton(QWidget *parent, const QString &objectName)
{
    return DSPlainButton::withText(parent, objectName, { DSColor::accent(), Qt::transparent, 0, -1 },
        { .pixelSize = 13,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 18,
            .verticalPadding = 8 });
}

DSPlainButton *plainButton(QWidget *parent, const QString &objectName)
{
    return DSPlainButton::withText(parent, objectName, {},
        { .pixelSize = 13,
            .weight = QFont::Medium,
            .color = MainWindowPalette::secondaryText(),
            .horizontalPadding = 4,
            .verticalPadding = 8 });
}

void setButtonText(DSPlainButton *button, const QString &text)
{
    setText(button->textLabel(), text);
    // The accessible name tracks the shown text, but it is reassigned only when it differs, since
    // render runs on every keystroke.
    if (button->accessibleName() != text) {
        button->setAccessibleName(text);
    }
}

} // namespace

FeedbackSheet::FeedbackSheet(
    PemoMainWindowView &view, Scheduler &scheduler, QNetworkAccessManager &network, QWidget *parent)
    : MainWindowSheet(QStringLiteral("feedback.sheet"), QSize(sheetWidth, 400), parent)
    , m_view(view)
    , m_scheduler(scheduler)
    , m_network(&network)
    , m_form(view.authManager().currentUserEmail())
{
    contentLayout()->setContentsMargins(24, 24, 24, 24);
    contentLayout()->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_title = label(this, QStringLiteral("feedback.title"), 18, QFont::DemiBold, MainWindowPalette::primaryText());
    header->addWidget(m_title);
    header->addStretch(1);
    m_close = closeButton(this, QStringLiteral("feedback.close"), 26, 10);
    // The close button and Cancel both reject the dialog, while Done accepts it.
    connect(m_close, &QAbstractButton::clicked, this, &FeedbackSheet::closeFeedbackSheet);
    header->addWidget(m_close, 0, Qt::AlignTop);
    contentLayout()->addLayout(header);

    m_formBody = new QWidget(this);
    m_formBody->setObjectName(QStringLiteral("feedback.form"));
    buildForm(m_formBody);
    contentLayout()->addWidget(m_formBody);
    m_thanksBody = new QWidget(this);
    m_thanksBody->setObjectName(QStringLiteral("feedback.thanks"));
    buildThanks(m_thanksBody);
    contentLayout()->addWidget(m_thanksBody);

    // A language change re-renders every text. A stored failure message keeps the language it was
    // set in.
    connect(&view.companionManager(), &CompanionManager::selectedAssistantLanguageOptionChanged, this,
        &FeedbackSheet::render);
    // The first render sets all texts, the chips' look, which notices and bodies show, and the
    // initial height.
    render();
}

void FeedbackSheet::buildForm(QWidget *body)
{
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *chips = new QHBoxLayout;
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    QList<QAbstractButton *> group;
    // There is one chip per category, in allCases order, and m_chips keeps each one so render can
    // restyle it.
    for (const Category category : allCases<Category>()) {
        DSPlainButton *chip = categoryChip(body, category);
        connect(chip, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
        chips->addWidget(chip);
        m_chips[category] = chip;
        group.append(chip);
    }
    DSFocusRing::groupSingleChoice(group);
    chips->addStretch(1);
    layout->addLayout(chips);

    m_message = new FeedbackMessageEditor(body);
    m_message->setObjectName(QStringLiteral("feedback.message"));
    // Each edit copies the whole plain text into the form and re-renders, so Send's enabled state
    // follows the message.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        m_form.feedbackMessageInput = m_message->toPlainText();
        render();
    });
    layout->addWidget(m_message);

    // Return here neither sends nor closes the sheet: the field keeps it.
    m_email = new AuthTextField(false, body);
    m_email->setObjectName(QStringLiteral("feedback.email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_email->setText(m_form.feedbackEmailInput);
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.feedbackEmailInput = text;
        render();
    });
    layout->addWidget(m_email);

    m_contextNotice = new NoticeRow(body);
    m_contextNotice->setObjectName(QStringLiteral("feedback.contextNotice"));
    layout->addWidget(m_contextNotice);
    m_notConfiguredNotice = new NoticeRow(body);
    m_notConfiguredNotice->setObjectName(QStringLiteral("feedback.notConfigured"));
    layout->addWidget(m_notConfiguredNotice);
    m_errorNotice = new NoticeRow(body);
    m_errorNotice->setObjectName(QStringLiteral("feedback.error"));
    layout->addWidget(m_errorNotice);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    m_cancel = plainButton(body, QStringLiteral("feedback.cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &FeedbackSheet::closeFeedbackSheet);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_send = filledButton(body, QStringLiteral("feedback.send"));
    // The spinner sits inside Send; render shows either it or the button's text, never both.
    m_sendSpinner = new DSSpinner(Qt::white, 14, m_scheduler, m_send);
    m_send->layout()->addWidget(m_sendSpinner);
    m_send->layout()->setAlignment(m_sendSpinner, Qt::AlignCenter);
    // The height is taken now, with the text present, so the button keeps it when render swaps the
    // text for the spinner.
    m_send->setMinimumHeight(m_send->sizeHint().height());
    connect(m_send, &QAbstractButton::clicked, this, &FeedbackSheet::submitFeedback);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);
}

void FeedbackSheet::buildThanks(QWidget *body)
{
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);
    auto *face = new QLabel(body);
    face->setObjectName(QStringLiteral("feedback.face"));
    face->setFixedSize(56, 56);
    face->setPixmap(PemoFaceImage::pixmap(56, devicePixelRatioF()));
    layout->addWidget(face, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_thanksTitle
        = label(body, QStringLiteral("feedback.thanksTitle"), 20, QFont::Bold, MainWindowPalette::primaryText());
    m_thanksTitle->setAlignment(Qt::AlignCenter);
    texts->addWidget(m_thanksTitle);
    m_thanksMessage
        = label(body, QStringLiteral("feedback.thanksMessage"), 13, QFont::Normal, MainWindowPalette::secondaryText());
    m_thanksMessage->setAlignment(Qt::AlignCenter);
    m_thanksMessage->setWordWrap(true);
    texts->addWidget(m_thanksMessage);
    layout->addLayout(texts);
    m_done = filledButton(body, QStringLiteral("feedback.done"));
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    layout->addWidget(m_done, 0, Qt::AlignHCenter);
    m_sendAnother = plainButton(body, QStringLiteral("feedback.sendAnother"));
    connect(m_sendAnother, &QAbstractButton::clicked, this, &FeedbackSheet::startAnotherFeedback);
    layout->addWidget(m_sendAnother, 0, Qt::AlignHCenter);
}

MainWindowSlots::SheetFactory FeedbackSheet::factory(Scheduler *scheduler, QNetworkAccessManager *network)
{
    // Null arguments fall back to the system scheduler and the shared network access manager.
    return [scheduler, network](PemoMainWindowView &view, QWidget *parent) -> QDialog * {
        return new FeedbackSheet(
            view, scheduler ? *scheduler : Scheduler::system(), network ? *network : NetworkAccess::shared(), parent);
    };
}

void FeedbackSheet::selectCategory(Category category)
{
    m_form.selectedFeedbackCategory = category;
    render();
}

void FeedbackSheet::submitFeedback()
{
    // Everything is captured at press time: the current account e-mail, language, version label
    // and selected tab.
    const std::optional<FeedbackForm::Submission> submission
        = m_form.beginSubmission(FeedbackForm::isFormAddressUsable(), m_view.authManager().currentUserEmail(),
            m_view.companionManager().selectedAssistantLanguageOption(), FeedbackForm::appVersionLabel(),
            m_view.selectedTab());
    // A press that beginSubmission refuses returns without any other change.
    if (!submission || !m_network) {
        return;
    }
    // This render shows the spinner and disables Send before the request goes out.
    render();
    // Not tied to the sheet: what the user sent goes out even if the sheet closes before the task starts.
    spawn(nullptr,
        [self = QPointer<FeedbackSheet>(this), network = m_network, scheduler = &m_scheduler,
            submission = *submission]() -> QCoro::Task<> {
            // The network manager may be gone by the time the task runs; then nothing is sent or
            // reported.
            if (!network) {
                co_return;
            }
            auto sending = FeedbackSubmissionClient::submit(submission, *network, *scheduler);
            // An empty optional means the feedback was sent; otherwise the error is only logged.
            const std::optional<FeedbackSubmissionClient::SubmissionError> error = co_await std::move(sending);
            if (error) {
                Log::warning(QStringLiteral("⚠️ Pemo: feedback not sent: %1").arg(error->description()));
            }
            // self becomes null once the sheet is destroyed, and the result then goes nowhere.
            if (self) {
                self->finishSubmission(!error);
            }
        });
}

void FeedbackSheet::finishSubmission(bool sent)
{
    m_form.finishSubmission(sent, m_view.companionManager().selectedAssistantLanguageOption());
    if (sent) {
        // On success the form body hides, so focus is cleared to keep it off a widget that is no
        // longer shown.
        if (QWidget *focused = focusWidget()) {
            focused->clearFocus();
        }
    }
    render();
}

void FeedbackSheet::closeFeedbackSheet()
{
    reject();
}

void FeedbackSheet::startAnotherFeedback()
{
    m_form.startAnotherFeedback();
    render();
    // Focus moves after render so the message editor is visible again when it takes focus.
    focusMessage();
}

void FeedbackSheet::focusMessage()
{
    // Nothing happens while the thank-you view is shown, because the editor is then hidden with
    // the form body.
    if (m_message->isVisibleTo(this)) {
        m_message->setFocus(Qt::OtherFocusReason);
    }
}

void FeedbackSheet::showEvent(QShowEvent *event)
{
    MainWindowSheet::showEvent(event);
    // Once the sheet is on screen, the message takes the keyboard.
    m_scheduler.schedule(100ms, this, [this] { focusMessage(); });
}

void FeedbackSheet::render()
{
    const AssistantLanguageOption language = m_view.companionManager().selectedAssistantLanguageOption();
    const bool usable = FeedbackForm::isFormAddressUsable();

    setText(m_title, FeedbackForm::title.in(language));
    m_close->setAccessibleName(FeedbackForm::closeButton.in(language));
    setShown(m_formBody, !m_form.hasSubmittedFeedback);
    setShown(m_thanksBody, m_form.hasSubmittedFeedback);

    for (const auto &[category, chip] : m_chips) {
        const bool selected = category == m_form.selectedFeedbackCategory;
        // The icon and label are white on a selected chip and in primary text colour on the
        // others.
        const QColor &content = selected ? QColor(Qt::white) : MainWindowPalette::primaryText();
        chip->setBoxStyle(chipStyle(selected));
        DSSymbol::setColor(chip->findChild<QLabel *>(QStringLiteral("symbol")), content);
        setLabelColor(chip->textLabel(), content);
        setButtonText(chip, FeedbackForm::categoryLabel(category).in(language));
        DSAccessible::setChecked(chip, selected);
    }

    // Comparing first avoids setPlainText on the user's own edit, which would move the cursor and
    // fire textChanged again. The write happens only when the form emptied the message, after a
    // success or "Send another".
    if (m_message->toPlainText() != m_form.feedbackMessageInput) {
        m_message->setPlainText(m_form.feedbackMessageInput);
    }
    if (m_email->text() != m_form.feedbackEmailInput) {
        m_email->setText(m_form.feedbackEmailInput);
    }
    const QString messagePlaceholder = FeedbackForm::messagePlaceholder.in(language);
    if (m_message->placeholderText() != messagePlaceholder) {
        m_message->setPlaceholderText(messagePlaceholder);
        m_message->setAccessibleName(messagePlaceholder);
    }
    const QString emailPlaceholder = FeedbackForm::emailPlaceholder.in(language);
    if (m_email->placeholderText() != emailPlaceholder) {
        m_email->setPlaceholderText(emailPlaceholder);
        m_email->setAccessibleName(emailPlaceholder);
    }

    // The context notice is never hidden, and it re-reads the version label from the bundle on
    // each render.
    m_contextNotice->setMessage(FeedbackForm::contextNotice(FeedbackForm::appVersionLabel()).in(language), false);
    // With no usable form address this notice shows, and canSubmitFeedback keeps Send disabled as
    // well.
    setShown(m_notConfiguredNotice, !usable);
    m_notConfiguredNotice->setMessage(FeedbackForm::notConfiguredNotice.in(language), true);
    setShown(m_errorNotice, m_form.feedbackSubmissionError.has_value());
    if (m_form.feedbackSubmissionError) {
        m_errorNotice->setMessage(*m_form.feedbackSubmissionError, true);
    }

    setButtonText(m_cancel, FeedbackForm::cancelButton.in(language));
    const bool canSubmit = m_form.canSubmitFeedback(usable);
    setButtonText(m_send, FeedbackForm::sendButton.in(language));
    // While sending, the spinner replaces the text, and Send is disabled because canSubmitFeedback
    // is false.
    setShown(m_send->textLabel(), !m_form.isSubmittingFeedback);
    setShown(m_sendSpinner, m_form.isSubmittingFeedback);
    m_send->setEnabled(canSubmit);
    // A disabled Send is drawn in the accent colour at 40% opacity.
    m_send->setBoxStyle(
        { canSubmit ? DSColor::accent() : withOpacity(DSColor::accent(), 0.4), Qt::transparent, 0, -1 });

    setText(m_thanksTitle, FeedbackForm::thankYouTitle.in(language));
    setText(m_thanksMessage, FeedbackForm::thankYouMessage.in(language));
    setButtonText(m_done, FeedbackForm::doneButton.in(language));
    setButtonText(m_sendAnother, FeedbackForm::sendAnotherButton.in(language));
    // The height is refitted after every render, because showing or hiding a notice or a body
    // changes it.
    fitHeight();
}

void FeedbackSheet::fitHeight()
{
    // Exactly `sheetWidth` wide; as tall as what it shows (the form, or the shorter thank-you view).
    QLayout *layout = contentLayout();
    // activate brings the layout up to date with the visibility changes just made before it is
    // measured.
    layout->activate();
    const int height
        = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheetWidth) : layout->totalSizeHint().height();
    // The size is set only when it changes, so keystrokes that leave the height unchanged do not
    // resize the dialog.
    if (size() != QSize(sheetWidth, height)) {
        setFixedSize(sheetWidth, height);
    }
}
