#pragma once

#include "core/NetworkAccess.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Sends one feedback message from the main window's feedback sheet to the outside form service named by the bundle
// setting "FeedbackFormURL", as a JSON form post. It keeps no state between calls; two submissions may be in flight
// at once.
namespace FeedbackSubmissionClient {

// What one message sends.
struct Feedback {
    QString category;
    QString message;
    std::optional<QString> email;
    std::optional<QString> signedInEmail;
    QString assistantLanguageCode;
    QString appVersion;
    QString currentTab;

    bool operator==(const Feedback &other) const = default;
};

struct SubmissionError {
    enum class Kind {
        rejectedSubmission, // the service answered with a status outside 200-299
        missingConfiguration, // no usable "FeedbackFormURL": nothing was sent
        invalidResponse, // the answer carried no HTTP status
        transport, // no network, a time-out, a refused redirect: the network's own description
    };
    Kind kind = Kind::invalidResponse;
    int statusCode = 0;
    // rejectedSubmission: the reply body as UTF-8 (none when it is not UTF-8), at most maximumQuotedReplyBytes of it.
    // transport: the network's description of the failure.
    std::optional<QString> message;

    // For the log only; the user is shown a fixed text.
    QString description() const;
};

inline constexpr std::chrono::seconds requestTimeout { 60 };
// A rejected reply's body is cut to this before it is kept or logged.
inline constexpr qsizetype maximumQuotedReplyBytes = 2000;
// A reply body larger than this is not downloaded further.
inline constexpr qint64 maximumReplyBytes = 64 * 1024;

// "FeedbackFormURL" when it is set, parses, and is https (plain http only on loopback); otherwise none.
std::optional<QUrl> configuredFormURL();

// The request body: one JSON object whose members keep the order the form service's configuration reads them in;
// "email" and "signedInEmail" are left out when none, never written as null.
QByteArray payload(const Feedback &feedback, const QDateTime &submittedAt);

// Sends the feedback. None when the service accepted it (any 2xx status; its body is not read); otherwise why not.
QCoro::Task<std::optional<SubmissionError>> submit(Feedback feedback,
    QNetworkAccessManager &network = NetworkAccess::shared(), Scheduler &scheduler = Scheduler::system());

} // namespace FeedbackSubmissionClient
