#pragma once

#include "core/AssistantLanguageOption.h"
#include "core/HttpHeaders.h"
#include "services/AssistantVoiceOption.h"
#include "services/PemoPersonalityPreset.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Static lookups of the fixed configuration (the bundle's Info.plist) and of a few user choices (the user
// defaults). Nothing is cached here: each call reads BundleInfo::main() and UserDefaults::standard() anew, so a
// value another component changed is seen by the next call. Safe from any thread.
class AppBundleConfiguration
{
public:
    // The trimmed string value of an Info.plist key; none when missing, not a string, or blank.
    static std::optional<QString> infoPlistString(const QString &key);

    // The hosted authentication project, when the bundle configures one that sign-in can use: "SupabaseURL" an
    // absolute https address (plain http only on loopback, for the tests' fake service) and "SupabaseAnonKey" set.
    // The one test of "accounts are configured": the auth client is built from it and the readiness checks ask it.
    struct SupabaseProject {
        QUrl url;
        QString anonKey;
    };
    static std::optional<SupabaseProject> supabaseProject();
    static bool isSupabaseConfigured() { return supabaseProject().has_value(); }

    static AssistantLanguageOption selectedAssistantLanguageOption();
    static AssistantVoiceOption selectedAssistantVoiceOption();
    static void saveSelectedPersonalityPreset(PemoPersonalityPreset preset);

    // Locale identifiers for on-device recognition, most preferred first.
    static QStringList transcriptionLocaleIdentifiers();
    // The same for a given current-locale identifier (such as "en_US").
    static QStringList transcriptionLocaleIdentifiers(AssistantLanguageOption language, const QString &currentLocale);
    static QStringList uniqueTrimmedIdentifiers(const QStringList &identifiers);

    // The voice identifier to send with a speech request; none means that no identifier is sent.
    static std::optional<QString> elevenLabsVoiceID(AssistantVoiceOption voice);

    // The backend address for `path`. A base URL that cannot be used stops the process: it is a defect of the
    // build's configuration, not of user input.
    static QUrl workerURL(const QString &path);

    // Lower-case UUID kept under "pemoDeviceIdentifier"; its first creation is serialised across threads.
    static QString deviceIdentifier();
    static QString deviceName();
    // The name from the desktop's pretty host name, else the host name, else a generic one.
    static QString deviceName(const QString &prettyHostName, const QString &hostName);

    static HttpHeaders workerRequestHeaders(
        const std::optional<QString> &accessToken, const HttpHeaders &extraHeaders = {});
};
