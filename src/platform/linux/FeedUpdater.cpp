/*
 * Checks a small JSON update feed over the network and reports the outcome through Updater's
 * signals. start() validates the configuration once, then schedules a first check after a delay
 * plus a repeating one. Every check, scheduled or asked for through checkForUpdates(), goes
 * through runCheck(), which lets one request run at a time, tracked by m_reply, with a timeout and
 * a size limit. finishCheck() announces canCheckForUpdatesChanged and then emits exactly one of
 * didAbortWithError, didFindValidUpdate or didNotFindUpdate. readFeed() is the pure part: it
 * parses a body and compares versions without any network.
 */
#include "platform/linux/FeedUpdater.h"

#include "core/BundleInfo.h"
#include "core/Localized.h"
#include "core/NetworkAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

namespace {

// A version must start with a number ("1.4.0", "2.0-beta1"); anything else is not a version.
std::optional<QVersionNumber> parseVersion(const QString &version)
{
    // fromString reads the leading numeric segments and ignores the rest. So "2.0-beta1" gives
    // 2.0, and "beta" gives a null version, which is refused.
    const QVersionNumber number = QVersionNumber::fromString(version.trimmed());
    if (number.isNull()) {
        return std::nullopt;
    }
    return number;
}

// The feed's release page, opened in the browser: only a well-formed https address of sensible length.
QUrl releasePage(const QString &text)
{
    constexpr qsizetype longestAddress = 2048;
    // An empty or overlong link gives an empty URL, so the update simply has no page.
    if (text.isEmpty() || text.size() > longestAddress) {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return {};
    }
    return url;
}

} // namespace

FeedUpdater::FeedReading FeedUpdater::readFeed(const QByteArray &body, const QString &currentVersion)
{
    // Invalid JSON or a JSON array yields an empty object here, so the lookups give empty strings.
    // Either way the isObject check below makes the reading unreadable.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject feed = document.object();
    const QString version = feed.value(QLatin1String("version")).toString();
    const std::optional<QVersionNumber> offered = parseVersion(version);
    const std::optional<QVersionNumber> running = parseVersion(currentVersion);
    FeedReading reading;
    if (!document.isObject() || !offered || !running) {
        return reading;
    }
    reading.readable = true;
    // Only a strictly newer version is offered. Offered "2.0-beta1" against running "2.0" compares
    // as 2.0 against 2.0: readable, with no update.
    if (QVersionNumber::compare(*offered, *running) > 0) {
        // Shown to the user as written, so kept to a sensible length.
        constexpr qsizetype longestVersion = 64;
        // Trimmed first, as it was compared: a version padded with blanks would otherwise show only blanks.
        reading.update
            = UpdateItem { feed.value(QLatin1String("displayVersion")).toString().trimmed().left(longestVersion),
                  version.trimmed().left(longestVersion), releasePage(feed.value(QLatin1String("link")).toString()) };
    }
    return reading;
}

FeedUpdater::FeedUpdater(
    Configuration configuration, Scheduler &scheduler, QNetworkAccessManager &network, QObject *parent)
    : Updater(parent)
    , m_configuration(std::move(configuration))
    , m_scheduler(scheduler)
    , m_network(network)
{
}

QString FeedUpdater::text(const char *english, const char *spanish) const
{
    // Without a language callback, texts are English.
    const AssistantLanguageOption language
        = m_configuration.language ? m_configuration.language() : AssistantLanguageOption::english;
    return LocalizedText { QString::fromUtf8(english), QString::fromUtf8(spanish) }.in(language);
}

FeedUpdater::~FeedUpdater()
{
    // Disconnected first so the abort's finished signal cannot reach finishCheck on an object
    // being destroyed. The reply is deleted later rather than at once.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool FeedUpdater::canCheckForUpdates() const
{
    // False before a successful start() and while a request is under way. m_reply is a QPointer,
    // so a reply deleted elsewhere also lets checks resume.
    return m_started && !m_reply;
}

std::optional<QString> FeedUpdater::start()
{
    // A second start() does nothing and reports no error.
    if (m_started) {
        return std::nullopt;
    }
    const QUrl &feed = m_configuration.feedUrl;
    if (!feed.isValid() || feed.host().isEmpty()) {
        return text("The update feed address is missing or invalid.",
            "La dirección del canal de actualizaciones falta o no es válida.");
    }
    // Plain http is allowed only to a loopback host.
    const bool secure = feed.scheme() == QLatin1String("https")
        || (feed.scheme() == QLatin1String("http") && NetworkAccess::isLoopbackHost(feed.host()));
    if (!secure) {
        return text(
            "The update feed address must use https.", "La dirección del canal de actualizaciones debe usar https.");
    }
    // The running version must parse too, or readFeed() could never compare.
    if (!parseVersion(m_configuration.currentVersion)) {
        return text("This build has no version number to compare.", "Esta compilación no tiene un número de versión.");
    }
    m_started = true;
    // Both timers call runCheck(), which skips a check when one is already under way.
    m_firstCheck = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(m_configuration.firstCheckDelay, this, [this] { runCheck(); }));
    m_repeatingCheck = ScheduledTimer(
        m_scheduler, m_scheduler.scheduleRepeating(m_configuration.checkInterval, this, [this] { runCheck(); }));
    Q_EMIT canCheckForUpdatesChanged();
    return std::nullopt;
}

void FeedUpdater::checkForUpdates()
{
    if (canCheckForUpdates()) {
        runCheck();
    }
}

void FeedUpdater::runCheck()
{
    if (!canCheckForUpdates()) {
        return; // a check is already under way
    }
    QNetworkRequest request(m_configuration.feedUrl);
    request.setRawHeader("Accept", "application/json");
    // Always fetched from the network, so a cached, stale feed is never read.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The feed request carries nothing of the user's, and feeds are often served from a release host elsewhere:
    // it may follow redirects to another host, but never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;
    // m_reply is set before the signal, so listeners already read canCheckForUpdates() as false.
    Q_EMIT canCheckForUpdatesChanged();

    // The timer's context is the reply. An abort on timeout makes the reply finish with an error,
    // which goes through finishCheck() like any other failure.
    m_timeout = ScheduledTimer(
        m_scheduler, m_scheduler.schedule(m_configuration.requestTimeout, reply, [reply] { reply->abort(); }));
    // A feed is a few hundred bytes; anything far larger is not one and is not read into memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received, qint64) {
        if (received > m_configuration.maximumFeedBytes) {
            // The property records why the reply was aborted, so finishCheck() reports "too large"
            // instead of "could not be reached".
            reply->setProperty("pemoTooLarge", true);
            reply->abort();
        }
    });
    // finished comes for success, errors, timeouts and size aborts alike.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishCheck(reply); });
}

void FeedUpdater::finishCheck(QNetworkReply *reply)
{
    // deleteLater keeps the reply readable for the rest of this method.
    reply->deleteLater();
    m_timeout.reset();
    // Cleared before the signals below, so a listener may start another check at once.
    m_reply = nullptr;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<QString> error;
    std::optional<UpdateItem> found;
    // The order matters. A 404 comes with both a status and a network error, and testing the
    // status first reports "status 404". A status of 0 means no HTTP answer came.
    if (reply->property("pemoTooLarge").toBool()) {
        error = text("The update feed is too large.", "El canal de actualizaciones es demasiado grande.");
    } else if (status != 0 && (status < 200 || status > 299)) {
        error = text(
            "The update server answered with status %1.", "El servidor de actualizaciones respondió con el estado %1.")
                    .arg(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        error = text("The update server could not be reached.", "No se pudo contactar al servidor de actualizaciones.");
    } else {
        // A readable feed without a newer version gives neither an error nor an update, so
        // didNotFindUpdate follows.
        const FeedReading reading = readFeed(reply->readAll(), m_configuration.currentVersion);
        if (!reading.readable) {
            error = text("The update feed could not be read.", "No se pudo leer el canal de actualizaciones.");
        }
        found = reading.update;
    }

    // Sent before the outcome, so a listener handling the outcome already sees checks allowed
    // again.
    Q_EMIT canCheckForUpdatesChanged();
    if (error) {
        Q_EMIT didAbortWithError(*error);
    } else if (found) {
        Q_EMIT didFindValidUpdate(*found);
    } else {
        Q_EMIT didNotFindUpdate();
    }
}
