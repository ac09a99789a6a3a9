#include "account/FeedbackSubmissionClient.h"

#include "core/JsonObjectWriter.h"
#include "services/AppBundleConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>

namespace FeedbackSubmissionClient {

namespace {

// The form service's notification filters and subject lines read these two; they stay as they are.
const QString kSource = QStringLiteral("pemo-macos-app");
const QString kMailSubject = QStringLiteral("Pemo macOS feedback");

// The first bytes of a reply body as text; none when they are not UTF-8. A character cut in two by the limit is
// left out rather than counted as invalid.
std::optional<QString> quotedReplyText(const QByteArray &body)
{
    const bool cut = body.size() > maximumQuotedReplyBytes;
    QStringDecoder decoder(
        QStringDecoder::Utf8, cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body.left(maximumQuotedReplyBytes));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

QString SubmissionError::description() const
{
    switch (kind) {
    case Kind::rejectedSubmission: {
        const QString trimmed = message.value_or(QString()).trimmed();
        if (!trimmed.isEmpty()) {
            return QStringLiteral("Feedback submission failed (%1): %2").arg(statusCode).arg(trimmed);
        }
        return QStringLiteral("Feedback submission failed with status %1.").arg(statusCode);
    }
    case Kind::missingConfiguration:
        return QStringLiteral("FeedbackFormURL is not configured.");
    case Kind::invalidResponse:
        return QStringLiteral("The feedback service returned an invalid response.");
    case Kind::transport:
        return message.value_or(QStringLiteral("The feedback service could not be reached."));
    }
    return {};
}

std::optional<QUrl> configuredFormURL()
{
    const std::optional<QString> configured
        = AppBundleConfiguration::infoPlistString(QStringLiteral("FeedbackFormURL"));
    if (!configured) {
        return std::nullopt;
    }
    const QUrl url(*configured, QUrl::StrictMode);
    if (!NetworkAccess::isAllowedServiceUrl(url) || url.scheme().startsWith(QLatin1String("ws"))) {
        return std::nullopt;
    }
    return url;
}

QByteArray payload(const Feedback &feedback, const QDateTime &submittedAt)
{
    JsonObjectWriter mail;
    mail.add(QStringLiteral("subject"), kMailSubject);
    JsonObjectWriter body;
    body.add(QStringLiteral("category"), feedback.category)
        .add(QStringLiteral("message"), feedback.message)
        .addIfPresent(QStringLiteral("email"), feedback.email)
        .addIfPresent(QStringLiteral("signedInEmail"), feedback.signedInEmail)
        .add(QStringLiteral("assistantLanguageCode"), feedback.assistantLanguageCode)
        .add(QStringLiteral("appVersion"), feedback.appVersion)
        .add(QStringLiteral("currentTab"), feedback.currentTab)
        .add(QStringLiteral("source"), kSource)
        .add(QStringLiteral("submittedAt"), submittedAt.toUTC().toString(Qt::ISODate))
        .addObject(QStringLiteral("_email"), mail);
    return body.toJson();
}

QCoro::Task<std::optional<SubmissionError>> submit(
    Feedback feedback, QNetworkAccessManager &network, Scheduler &scheduler)
{
    const std::optional<QUrl> url = configuredFormURL();
    if (!url) {
        co_return SubmissionError { SubmissionError::Kind::missingConfiguration, 0, std::nullopt };
    }

    QNetworkRequest request(*url);
    // The body carries the user's message and e-mail: it goes to the configured address and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    const QByteArray body = payload(feedback, scheduler.currentDateTime());

    QNetworkReply *reply = network.post(request, body);
    QPointer<QNetworkReply> guard(reply);
    bool timedOut = false;
    ScheduledTimer timeout(scheduler, scheduler.schedule(requestTimeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    }));
    // Only a rejection's first bytes are ever read; a larger body is not worth downloading.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumReplyBytes) {
            reply->abort();
        }
    });
    co_await reply;
    timeout.reset();
    if (!guard) {
        co_return SubmissionError { SubmissionError::Kind::transport, 0, QStringLiteral("Operation canceled") };
    }
    // Not disconnected: an abort resumes this coroutine before it tells the network thread, through the reply's own
    // connections, to drop the request and free its connection.
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        co_return SubmissionError { SubmissionError::Kind::transport, 0, QStringLiteral("The request timed out.") };
    }
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            co_return SubmissionError { SubmissionError::Kind::transport, 0, reply->errorString() };
        }
        co_return SubmissionError { SubmissionError::Kind::invalidResponse, 0, std::nullopt };
    }
    const int statusCode = status.toInt();
    if (statusCode >= 200 && statusCode <= 299) {
        co_return std::nullopt;
    }
    const QByteArray replyBody = reply->read(maximumQuotedReplyBytes + 1);
    co_return SubmissionError { SubmissionError::Kind::rejectedSubmission, statusCode, quotedReplyText(replyBody) };
}

} // namespace FeedbackSubmissionClient
