#pragma once

#include "account/FeedbackSubmissionClient.h"
#include "core/Localized.h"
#include "mainwindow/PemoMainWindowView.h"

#include <QString>
#include <QVariant>

#include <optional>

// The feedback sheet's state and rules, without widgets: when Send may be pressed, which e-mail goes with the
// message, what one submission carries and what its result does to the form. Each opening of the sheet starts a
// new form: category "idea", the signed-in e-mail, an empty message.
struct FeedbackForm {
    using Category = PemoMainWindowView::FeedbackCategory;
    using Tab = PemoMainWindowView::MainWindowTab;

    // What one submission sends, captured when Send is pressed.
    using Submission = FeedbackSubmissionClient::Feedback;

    explicit FeedbackForm(const std::optional<QString> &signedInEmail = std::nullopt);

    Category selectedFeedbackCategory = Category::idea;
    QString feedbackMessageInput;
    QString feedbackEmailInput;
    bool isSubmittingFeedback = false;
    std::optional<QString> feedbackSubmissionError;
    bool hasSubmittedFeedback = false;

    // Send is enabled only with a usable form address, a message that is not blank, and nothing in flight.
    bool canSubmitFeedback(bool isFormAddressUsable) const;
    // The typed e-mail, trimmed, else the signed-in one, else none. Its form is not checked.
    std::optional<QString> feedbackContactEmail(const std::optional<QString> &signedInEmail) const;

    // Send: when the form may be sent, marks it sending and returns what to send, captured now.
    std::optional<Submission> beginSubmission(bool isFormAddressUsable, const std::optional<QString> &signedInEmail,
        AssistantLanguageOption language, const QString &appVersion, Tab currentTab);
    // The result of the submission in flight. Success shows the thank-you view with an empty message; a failure keeps
    // everything typed and shows the fixed failure text in `language`, which it keeps when the language changes.
    void finishSubmission(bool sent, AssistantLanguageOption language);
    // "Send another": the form again with the same category and e-mail and an empty message.
    void startAnotherFeedback();

    // "v" and the bundle's short version string as it stands (not trimmed), or "—" when it is missing or not text.
    static QString appVersionLabel(const QVariant &shortVersionString);
    static QString appVersionLabel();
    // Whether "FeedbackFormURL" names an address the submission client will send to.
    static bool isFormAddressUsable();

    static LocalizedText categoryLabel(Category category);
    static QString categorySymbol(Category category);
    static LocalizedText contextNotice(const QString &appVersionLabel);

    static inline const LocalizedText homeCardLabel { QStringLiteral("Got feedback?"),
        QStringLiteral("¿Tienes feedback?") };
    static inline const LocalizedText title { QStringLiteral("Tell us"), QStringLiteral("Cuéntanos") };
    static inline const LocalizedText messagePlaceholder { QStringLiteral(
                                                               "Tell us what happened or what you'd like to see..."),
        QStringLiteral("Cuéntanos qué pasó o qué te gustaría ver...") };
    static inline const LocalizedText emailPlaceholder { QStringLiteral("Your email (optional)"),
        QStringLiteral("Tu email (opcional)") };
    static inline const LocalizedText notConfiguredNotice {
        QStringLiteral("The feedback form isn't configured in this build yet."),
        QStringLiteral("El formulario de feedback todavía no está configurado en este build.")
    };
    static inline const LocalizedText submissionFailure {
        QStringLiteral("I couldn't send your message right now. Please try again in a moment."),
        QStringLiteral("No pude enviar tu mensaje ahora mismo. Inténtalo otra vez en un momento.")
    };
    static inline const LocalizedText cancelButton { QStringLiteral("Cancel"), QStringLiteral("Cancelar") };
    static inline const LocalizedText sendButton { QStringLiteral("Send"), QStringLiteral("Enviar") };
    static inline const LocalizedText thankYouTitle { QStringLiteral("Thanks"), QStringLiteral("Gracias") };
    static inline const LocalizedText thankYouMessage {
        QStringLiteral("Thanks for reaching out. If you left an email and need a reply, we'll be in touch."),
        QStringLiteral("Gracias por escribirnos. Si dejaste tu correo y necesitas respuesta, te contactaremos.")
    };
    static inline const LocalizedText doneButton { QStringLiteral("Done"), QStringLiteral("Listo") };
    static inline const LocalizedText sendAnotherButton { QStringLiteral("Send another"),
        QStringLiteral("Enviar otro") };
    static inline const LocalizedText closeButton { QStringLiteral("Close"), QStringLiteral("Cerrar") };
};
