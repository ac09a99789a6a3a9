/*
 * Reads the build's settings from Info.plist strings and the user defaults, and derives what the
 * rest of the application needs from them: the Supabase project, the assistant language and voice,
 * transcription locale lists, backend URLs, and the device headers sent with backend requests.
 * infoPlistString is the common gate, treating a value that is not a string, or is blank, as
 * absent. Most settings resolve in a fixed order: the stored user choice, then the Info.plist
 * value, then a built-in fallback. The device identifier is created at most once under a mutex and
 * synced to the user defaults immediately.
 */
#include "services/AppBundleConfiguration.h"

#include "core/BundleInfo.h"
#include "core/Log.h"
#include "core/NetworkAccess.h"
#include "core/UserDefaults.h"
#include "services/BuiltInConfiguration.h"

#include <QFile>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

#include <mutex>

namespace {

const QString kLanguageKey = QStringLiteral("selectedAssistantLanguageOption");
const QString kVoiceKey = QStringLiteral("selectedAssistantVoiceOption");
const QString kPersonalityKey = QStringLiteral("selectedPersonalityPreset");
const QString kDeviceIdentifierKey = QStringLiteral("pemoDeviceIdentifier");

// The user-visible computer name that desktops keep in /etc/machine-info (PRETTY_HOSTNAME).
QString prettyHostName()
{
    // With no readable file, the result is empty, and deviceName falls back to the host name.
    QFile file(QStringLiteral("/etc/machine-info"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Only the first PRETTY_HOSTNAME line is used; other keys are skipped.
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
            continue;
        }
        QString value = line.mid(int(qstrlen("PRETTY_HOSTNAME=")));
        // One pair of matching quotes is removed: `"Office PC"` becomes `Office PC`, while a
        // mismatched `"Office PC'` or a lone `"` stays as it is. No other unescaping is done.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value.front())) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

} // namespace

std::optional<QString> AppBundleConfiguration::infoPlistString(const QString &key)
{
    const QVariant value = BundleInfo::main().objectForInfoDictionaryKey(key);
    // A number or boolean value is not converted to text; it counts as absent.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<AppBundleConfiguration::SupabaseProject> AppBundleConfiguration::supabaseProject()
{
    const auto text = infoPlistString(QStringLiteral("SupabaseURL"));
    const auto anonKey = infoPlistString(QStringLiteral("SupabaseAnonKey"));
    if (!text || !anonKey) {
        return std::nullopt;
    }
    // StrictMode parsing, plus the relative-URL and scheme checks below, turn a malformed address
    // into no project rather than a half-usable one.
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A password must never cross the network in the clear.
    if (url.isRelative() || !NetworkAccess::isAllowedServiceUrl(url)
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return std::nullopt;
    }
    return SupabaseProject { url, *anonKey };
}

AssistantLanguageOption AppBundleConfiguration::selectedAssistantLanguageOption()
{
    // A stored value that names no option falls through to the Info.plist default, and then to the
    // transcription language code.
    if (const auto stored = UserDefaults::standard().string(kLanguageKey)) {
        if (const auto language = fromRawValue<AssistantLanguageOption>(*stored)) {
            return *language;
        }
    }
    if (const auto configured = infoPlistString(QStringLiteral("DefaultAssistantLanguageOption"))) {
        if (const auto language = fromRawValue<AssistantLanguageOption>(*configured)) {
            return *language;
        }
    }
    const auto code = infoPlistString(QStringLiteral("VoiceTranscriptionLanguageCode"));
    // Any code beginning with "es", in any case (for example "es-MX" or "ES"), selects Spanish;
    // any other code, or none, selects English.
    if (code && code->toLower().startsWith(QLatin1String("es"))) {
        return AssistantLanguageOption::latinAmericanSpanish;
    }
    return AssistantLanguageOption::english;
}

AssistantVoiceOption AppBundleConfiguration::selectedAssistantVoiceOption()
{
    // Unlike the language, an unrecognised stored voice does not fall through to Info.plist; it
    // becomes automatic.
    if (const auto stored = UserDefaults::standard().string(kVoiceKey)) {
        return fromRawValue<AssistantVoiceOption>(*stored).value_or(AssistantVoiceOption::automatic);
    }
    return AssistantVoiceOption::automatic;
}

void AppBundleConfiguration::saveSelectedPersonalityPreset(PemoPersonalityPreset preset)
{
    UserDefaults::standard().setString(kPersonalityKey, rawValue(preset));
}

QStringList AppBundleConfiguration::transcriptionLocaleIdentifiers()
{
    return transcriptionLocaleIdentifiers(selectedAssistantLanguageOption(), QLocale::system().name());
}

QStringList AppBundleConfiguration::transcriptionLocaleIdentifiers(
    AssistantLanguageOption language, const QString &currentLocale)
{
    // The current locale is passed through unchanged. For English with the system locale "en_US",
    // the result is [en-US, en_US, es-MX]: the second "en-US" is removed by deduplication, but the
    // underscore form is a different string and is kept.
    if (language == AssistantLanguageOption::english) {
        return uniqueTrimmedIdentifiers(
            { QStringLiteral("en-US"), currentLocale, QStringLiteral("en-US"), QStringLiteral("es-MX") });
    }
    return uniqueTrimmedIdentifiers({ QStringLiteral("es-MX"), currentLocale, QStringLiteral("es-MX"),
        QStringLiteral("es-US"), QStringLiteral("es-419"), QStringLiteral("en-US") });
}

QStringList AppBundleConfiguration::uniqueTrimmedIdentifiers(const QStringList &identifiers)
{
    QStringList unique;
    for (const QString &identifier : identifiers) {
        const QString candidate = identifier.trimmed();
        // Matching is case-sensitive and keeps the first occurrence, so the list order decides
        // priority, and "en-us" and "en-US" would both be kept.
        if (!candidate.isEmpty() && !unique.contains(candidate, Qt::CaseSensitive)) {
            unique.append(candidate);
        }
    }
    return unique;
}

std::optional<QString> AppBundleConfiguration::elevenLabsVoiceID(AssistantVoiceOption voice)
{
    // Spanish is chosen either explicitly, or as automatic following a Spanish assistant language.
    // That path has no built-in fallback, so it may return nullopt; the English path falls back to
    // the built-in identifier.
    const bool wantsSpanish = voice == AssistantVoiceOption::latinAmericanSpanish
        || (voice == AssistantVoiceOption::automatic
            && selectedAssistantLanguageOption() == AssistantLanguageOption::latinAmericanSpanish);
    if (wantsSpanish) {
        return infoPlistString(QStringLiteral("ElevenLabsVoiceID"));
    }
    return infoPlistString(QStringLiteral("EnglishElevenLabsVoiceID"))
        .value_or(QString::fromLatin1(BuiltInConfiguration::englishVoiceIdentifier));
}

QUrl AppBundleConfiguration::workerURL(const QString &path)
{
    // A path without a leading slash gets one, so "v1/socket" and "/v1/socket" give the same URL.
    const QString normalizedPath = path.startsWith(u'/') ? path : QStringLiteral("/") + path;
    const QString baseText = infoPlistString(QStringLiteral("WorkerBaseURL"))
                                 .value_or(QString::fromLatin1(BuiltInConfiguration::workerBaseURL));

    // A base that is not https (plain http only on loopback, for local test servers) is as unusable as one that
    // does not parse: requests would carry the user's token in the clear.
    QUrl url(baseText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || !NetworkAccess::isAllowedServiceUrl(url)) {
        Log::fatal(QStringLiteral("Invalid WorkerBaseURL in Info.plist: ") + baseText);
    }
    QString basePath = url.path(QUrl::FullyDecoded);
    if (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    url.setPath(basePath + normalizedPath, QUrl::DecodedMode);
    if (!url.isValid()) {
        Log::fatal(QStringLiteral("Failed to build worker URL for path ") + normalizedPath);
    }
    return url;
}

QString AppBundleConfiguration::deviceIdentifier()
{
    // Two first calls on different threads must not create two identifiers.
    static std::mutex creation;
    std::lock_guard lock(creation);
    UserDefaults &defaults = UserDefaults::standard();
    // A stored identifier that is only whitespace counts as absent and is regenerated.
    if (const auto stored = defaults.string(kDeviceIdentifierKey)) {
        const QString identifier = stored->trimmed();
        if (!identifier.isEmpty()) {
            return identifier;
        }
    }
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setGeneratedValue(kDeviceIdentifierKey, identifier);
    // Synced right away, so the new identifier is written out before it is used in any request.
    defaults.sync();
    return identifier;
}

QString AppBundleConfiguration::deviceName()
{
    return deviceName(prettyHostName(), QSysInfo::machineHostName());
}

QString AppBundleConfiguration::deviceName(const QString &prettyHostName, const QString &hostName)
{
    // The pretty name wins, then the host name; when both are blank, the fixed name "Linux" is
    // used.
    for (const QString &candidate : { prettyHostName, hostName }) {
        const QString name = candidate.trimmed();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return QStringLiteral("Linux");
}

HttpHeaders AppBundleConfiguration::workerRequestHeaders(
    const std::optional<QString> &accessToken, const HttpHeaders &extraHeaders)
{
    HttpHeaders headers;
    headers.insert(QStringLiteral("X-Pemo-Device-ID"), deviceIdentifier());
    headers.insert(QStringLiteral("X-Pemo-Device-Name"), deviceName());
    // The token is checked after trimming but sent as given; a blank or missing token sends no
    // Authorization header.
    if (accessToken && !accessToken->trimmed().isEmpty()) {
        headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *accessToken);
    }
    for (auto it = extraHeaders.cbegin(); it != extraHeaders.cend(); ++it) {
        headers.insert(it.key(), it.value());
    }
    // Sanitising runs last, over every value including the caller's extra headers, so nothing
    // inserted above reaches the request unsanitised.
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        it.value() = HttpHeaderValues::sanitized(it.value());
    }
    return headers;
}
