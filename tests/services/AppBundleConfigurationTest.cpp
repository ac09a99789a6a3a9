/*
 * Pins down how the app reads its configuration: trimmed string values from the bundle's
 * Info.plist, user choices from the defaults store, built-in fallbacks, and the URLs, identifiers
 * and HTTP headers derived from them. Several tests are tables of cases, each run in a fresh
 * TestEnvironment so plist values and stored defaults from one case cannot reach the next. Lookups
 * fall through in order, from stored choice to configured value to derived value to built-in
 * constant, and the tables record each step and where exact matching rather than trimming applies.
 * One death test covers the path that stops the process: an unusable worker base URL.
 */
#include "services/AppBundleConfiguration.h"

#include "services/Analytics.h"
#include "services/BuiltInConfiguration.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>

#include <functional>
#include <gtest/gtest.h>

namespace {
// Defaults keys under which the saved language and voice choices are read; tests write them
// directly.
const QString kLanguageKey = QStringLiteral("selectedAssistantLanguageOption");
const QString kVoiceKey = QStringLiteral("selectedAssistantVoiceOption");
} // namespace

// Only string values count, after trimming: whitespace-only text, a number, a bool and an absent
// key all give no value.
TEST(AppBundleConfigurationTest, InfoPlistStringsAreTrimmedAndOnlyStringsCount)
{
    TestEnvironment environment;
    environment.setInfoPlist({ { QStringLiteral("Provider"), QStringLiteral("  assemblyai \n") },
        { QStringLiteral("Blank"), QStringLiteral(" \n\t ") }, { QStringLiteral("Number"), 12 },
        { QStringLiteral("Flag"), true } });
    EXPECT_EQ(AppBundleConfiguration::infoPlistString(QStringLiteral("Provider")), QStringLiteral("assemblyai"));
    for (const char *key : { "Blank", "Number", "Flag", "Missing" }) {
        EXPECT_FALSE(AppBundleConfiguration::infoPlistString(QString::fromLatin1(key)).has_value()) << key;
    }
}

// Resolution order: the stored raw value, matched exactly; then the plist
// DefaultAssistantLanguageOption; then the transcription code, where "es" and "ES-MX" give Spanish
// and "en" English; then English when nothing is set. For example, stored "English" matches no raw
// value, so the configured "latin_american_spanish" wins.
TEST(AppBundleConfigurationTest, LanguageChainFallsThroughInOrder)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> configuredDefault;
        std::optional<QString> transcriptionCode;
        AssistantLanguageOption expected;
    };
    using L = AssistantLanguageOption;
    const std::vector<Case> cases {
        { "stored value wins", QStringLiteral("latin_american_spanish"), QStringLiteral("english"),
            QStringLiteral("en"), L::latinAmericanSpanish },
        { "stored value compared exactly", QStringLiteral("English"), QStringLiteral("latin_american_spanish"),
            std::nullopt, L::latinAmericanSpanish },
        { "stored value not trimmed", QStringLiteral(" english"), std::nullopt, QStringLiteral("es"),
            L::latinAmericanSpanish },
        { "configured default", std::nullopt, QStringLiteral("english"), QStringLiteral("es-MX"), L::english },
        { "unknown default falls to the code", std::nullopt, QStringLiteral("french"), QStringLiteral("ES-MX"),
            L::latinAmericanSpanish },
        { "code in capitals", std::nullopt, std::nullopt, QStringLiteral("ES-MX"), L::latinAmericanSpanish },
        { "english code", std::nullopt, std::nullopt, QStringLiteral("en"), L::english },
        { "no code at all", std::nullopt, std::nullopt, std::nullopt, L::english },
    };
    for (const Case &c : cases) {
        // A fresh environment per case keeps one case's plist and defaults out of the next.
        TestEnvironment environment;
        QVariantMap info;
        if (c.configuredDefault) {
            info.insert(QStringLiteral("DefaultAssistantLanguageOption"), *c.configuredDefault);
        }
        if (c.transcriptionCode) {
            info.insert(QStringLiteral("VoiceTranscriptionLanguageCode"), *c.transcriptionCode);
        }
        environment.setInfoPlist(info);
        // Absent fields leave the key unset rather than stored as empty.
        if (c.stored) {
            environment.defaults().setString(kLanguageKey, *c.stored);
        }
        EXPECT_EQ(AppBundleConfiguration::selectedAssistantLanguageOption(), c.expected) << c.name;
    }
}

// Voice has no configured or derived step: only an exact raw value such as "english_voice" is
// accepted, and anything else, including "spanish", resolves to automatic.
TEST(AppBundleConfigurationTest, StoredVoiceMatchesExactlyOrIsAutomatic)
{
    TestEnvironment environment;
    EXPECT_EQ(AppBundleConfiguration::selectedAssistantVoiceOption(), AssistantVoiceOption::automatic);
    environment.defaults().setString(kVoiceKey, QStringLiteral("spanish"));
    EXPECT_EQ(AppBundleConfiguration::selectedAssistantVoiceOption(), AssistantVoiceOption::automatic);
    environment.defaults().setString(kVoiceKey, QStringLiteral("english_voice"));
    EXPECT_EQ(AppBundleConfiguration::selectedAssistantVoiceOption(), AssistantVoiceOption::english);

    // Saving writes the preset's raw value under its defaults key.
    AppBundleConfiguration::saveSelectedPersonalityPreset(PemoPersonalityPreset::playful);
    EXPECT_EQ(environment.defaults().string(QStringLiteral("selectedPersonalityPreset")), QStringLiteral("playful"));
}

// Candidate order in the table: the language's main locale, then the current locale if not blank,
// then the language's other locales, then the other language's main one; a repeat keeps its first
// place.
TEST(AppBundleConfigurationTest, LocaleCandidatesAreDeduplicatedInFirstSeenOrder)
{
    using L = AssistantLanguageOption;
    struct Case {
        L language;
        QString current;
        QStringList expected;
    };
    // Worked case: English with current "en_US" yields three entries, because "en_US" and "en-US"
    // are compared as written; with "en-US" the repeat is dropped, leaving two.
    const std::vector<Case> cases {
        { L::english, QStringLiteral("en_US"),
            { QStringLiteral("en-US"), QStringLiteral("en_US"), QStringLiteral("es-MX") } },
        { L::english, QStringLiteral("en-US"), { QStringLiteral("en-US"), QStringLiteral("es-MX") } },
        { L::latinAmericanSpanish, QStringLiteral("es-MX"),
            { QStringLiteral("es-MX"), QStringLiteral("es-US"), QStringLiteral("es-419"), QStringLiteral("en-US") } },
        { L::latinAmericanSpanish, QStringLiteral("de_DE"),
            { QStringLiteral("es-MX"), QStringLiteral("de_DE"), QStringLiteral("es-US"), QStringLiteral("es-419"),
                QStringLiteral("en-US") } },
        { L::english, QStringLiteral("  "), { QStringLiteral("en-US"), QStringLiteral("es-MX") } },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AppBundleConfiguration::transcriptionLocaleIdentifiers(c.language, c.current), c.expected)
            << c.current.toStdString();
    }
    // Trimming makes " a " and "a" one entry and the empty string is dropped, but comparison is
    // case-sensitive, so "A" stays.
    EXPECT_EQ(AppBundleConfiguration::uniqueTrimmedIdentifiers({ QStringLiteral(" a "), QStringLiteral("a"), QString(),
                  QStringLiteral("A"), QStringLiteral("\nb") }),
        (QStringList { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b") }));
}

// An explicit voice uses its own plist key whatever the language; automatic follows the stored
// language, with a built-in fallback only for English.
TEST(AppBundleConfigurationTest, VoiceIdentifierFollowsVoiceThenLanguage)
{
    using V = AssistantVoiceOption;
    const QString builtIn = QString::fromLatin1(BuiltInConfiguration::englishVoiceIdentifier);
    // Only the shape of the built-in identifier is checked: twenty letters or digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{20}$")).match(builtIn).hasMatch());

    struct Case {
        const char *name;
        V voice;
        QString language;
        QVariantMap info;
        std::optional<QString> expected;
    };
    // ElevenLabsVoiceID serves the Spanish voice and EnglishElevenLabsVoiceID the English one.
    const QVariantMap both { { QStringLiteral("ElevenLabsVoiceID"), QStringLiteral("spanishVoice") },
        { QStringLiteral("EnglishElevenLabsVoiceID"), QStringLiteral("englishVoice") } };
    // With nothing configured, automatic Spanish yields no identifier while automatic English
    // yields the built-in one.
    const std::vector<Case> cases {
        { "automatic, spanish, none configured", V::automatic, QStringLiteral("latin_american_spanish"), {},
            std::nullopt },
        { "automatic, english, none configured", V::automatic, QStringLiteral("english"), {}, builtIn },
        { "automatic follows spanish", V::automatic, QStringLiteral("latin_american_spanish"), both,
            QStringLiteral("spanishVoice") },
        { "automatic follows english", V::automatic, QStringLiteral("english"), both, QStringLiteral("englishVoice") },
        { "spanish voice ignores english language", V::latinAmericanSpanish, QStringLiteral("english"), both,
            QStringLiteral("spanishVoice") },
        { "english voice ignores spanish language", V::english, QStringLiteral("latin_american_spanish"), both,
            QStringLiteral("englishVoice") },
    };
    for (const Case &c : cases) {
        TestEnvironment environment;
        environment.setInfoPlist(c.info);
        // The stored language is what automatic voice resolution reads.
        environment.defaults().setString(kLanguageKey, c.language);
        EXPECT_EQ(AppBundleConfiguration::elevenLabsVoiceID(c.voice), c.expected) << c.name;
    }
}

TEST(AppBundleConfigurationTest, SupabaseNeedsAnAddressAndAKey)
{
    struct Case {
        QVariantMap info;
        bool expected;
    };
    const std::vector<Case> cases {
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("https://project.example.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            true },
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("https://project.example.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("   ") } },
            false },
        { { { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } }, false },
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("http://exa mple.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            false },
        // What the auth client could never use: no scheme, or a password sent in the clear to a remote host.
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("project.example.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            false },
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("http://project.example.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            false },
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("ftp://project.example.co") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            false },
        { { { QStringLiteral("SupabaseURL"), QStringLiteral("http://127.0.0.1:5") },
              { QStringLiteral("SupabaseAnonKey"), QStringLiteral("anon") } },
            true },
    };
    for (const Case &c : cases) {
        TestEnvironment environment;
        environment.setInfoPlist(c.info);
        // The URL labels a failing case.
        EXPECT_EQ(AppBundleConfiguration::isSupabaseConfigured(), c.expected)
            << c.info.value(QStringLiteral("SupabaseURL")).toString().toStdString();
    }
}

// The base is trimmed and joined to the path with exactly one slash, keeping its own path and
// query; a missing or blank base falls back to the built-in one.
TEST(AppBundleConfigurationTest, WorkerUrlJoinsPathsOntoTheBase)
{
    struct Case {
        std::optional<QString> base;
        QString path;
        QString expected;
    };
    const std::vector<Case> cases {
        { QStringLiteral("https://api.example.com"), QStringLiteral("chat"),
            QStringLiteral("https://api.example.com/chat") },
        { QStringLiteral("https://api.example.com"), QStringLiteral("/chat"),
            QStringLiteral("https://api.example.com/chat") },
        { QStringLiteral("https://api.example.com/v2/"), QStringLiteral("/tts"),
            QStringLiteral("https://api.example.com/v2/tts") },
        { QStringLiteral("https://api.example.com/v2"), QStringLiteral("tts"),
            QStringLiteral("https://api.example.com/v2/tts") },
        { QStringLiteral("https://api.example.com/base?key=1"), QStringLiteral("/chat"),
            QStringLiteral("https://api.example.com/base/chat?key=1") },
        { QStringLiteral("  https://api.example.com:8443  "), QStringLiteral("/a b"),
            QStringLiteral("https://api.example.com:8443/a%20b") },
        { QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("/v1/socket"),
            QStringLiteral("http://127.0.0.1:9000/v1/socket") },
        { std::nullopt, QStringLiteral("/chat"),
            QString::fromLatin1(BuiltInConfiguration::workerBaseURL) + QStringLiteral("/chat") },
        { QStringLiteral("   "), QStringLiteral("/chat"),
            QString::fromLatin1(BuiltInConfiguration::workerBaseURL) + QStringLiteral("/chat") },
    };
    for (const Case &c : cases) {
        TestEnvironment environment;
        QVariantMap info;
        if (c.base) {
            info.insert(QStringLiteral("WorkerBaseURL"), *c.base);
        }
        environment.setInfoPlist(info);
        EXPECT_EQ(AppBundleConfiguration::workerURL(c.path).toString(QUrl::FullyEncoded), c.expected)
            << c.path.toStdString();
    }
    // The built-in fallback must itself pass the https rule the death test enforces.
    EXPECT_TRUE(QString::fromLatin1(BuiltInConfiguration::workerBaseURL).startsWith(QLatin1String("https://")));
}

// A base that cannot be parsed, is plain http to a remote host, uses another scheme, or is not a
// URL ends the process with a message naming it; the DeathTest suffix lets googletest run this
// suite ahead of the others.
TEST(AppBundleConfigurationDeathTest, UnusableWorkerBaseUrlStopsTheProcess)
{
    for (const char *base : { "http://[broken", "http://api.example.com", "ftp://api.example.com", "not a url" }) {
        // The environment is built inside the death statement so its plist applies to the call
        // expected to stop; the base is escaped because the message is matched as a regular
        // expression, where "[" would break the pattern.
        EXPECT_DEATH(
            {
                TestEnvironment environment;
                environment.setInfoPlist({ { QStringLiteral("WorkerBaseURL"), QString::fromLatin1(base) } });
                AppBundleConfiguration::workerURL(QStringLiteral("/chat"));
            },
            std::string("Invalid WorkerBaseURL in Info.plist: ")
                + QRegularExpression::escape(QString::fromLatin1(base)).toStdString())
            << base;
    }
}

// Eight calls race on the thread pool; all must get one lowercase hyphenated UUID, and that value
// is persisted and returned again afterwards.
TEST(AppBundleConfigurationTest, DeviceIdentifierIsCreatedOnceAndKept)
{
    TestEnvironment environment;
    QList<QString> identifiers = QtConcurrent::blockingMapped(
        QList<int>(8, 0), [](int) { return AppBundleConfiguration::deviceIdentifier(); });
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(identifiers.first()).hasMatch()) << identifiers.first().toStdString();
    for (const QString &identifier : identifiers) {
        EXPECT_EQ(identifier, identifiers.first());
    }
    EXPECT_EQ(environment.defaults().string(QStringLiteral("pemoDeviceIdentifier")), identifiers.first());
    EXPECT_EQ(AppBundleConfiguration::deviceIdentifier(), identifiers.first());

    // A stored identifier is trimmed before use, and a blank one is replaced rather than returned.
    environment.defaults().setString(QStringLiteral("pemoDeviceIdentifier"), QStringLiteral("  stored-id \n"));
    EXPECT_EQ(AppBundleConfiguration::deviceIdentifier(), QStringLiteral("stored-id"));
    environment.defaults().setString(QStringLiteral("pemoDeviceIdentifier"), QStringLiteral("   "));
    EXPECT_NE(AppBundleConfiguration::deviceIdentifier(), QStringLiteral("   "));
}

// An identifier made while the settings file could not be read yet (a link into a folder mounted later) yields to the
// one the file holds once it is read: the installation keeps its identity.
TEST(AppBundleConfigurationTest, AnIdentifierMadeBeforeTheSettingsFileIsReadYieldsToTheStoredOne)
{
    // Both identifiers kept in the defaults store get the same check.
    const struct {
        const char *key;
        std::function<QString()> identifier;
    } identifiers[] = {
        { "pemoDeviceIdentifier",
            [] {
                return AppBundleConfiguration::deviceIdentifier();
            } },
        { "analyticsAnonymousID",
            [] {
                return Analytics::configurationFromBundle().distinctId;
            } },
    };
    for (const auto &identifier : identifiers) {
        SCOPED_TRACE(identifier.key);
        TestEnvironment environment;
        // The link points into a folder that does not exist yet, so the first read finds no file.
        const QString target = environment.directory() + QStringLiteral("/dotfiles/Pemo.conf");
        const QString link = environment.directory() + QStringLiteral("/config/Pemo.conf");
        ASSERT_TRUE(QDir().mkpath(environment.directory() + QStringLiteral("/config")));
        ASSERT_TRUE(QFile::link(target, link));
        // The identifier code reads through the standard defaults, so this link-backed store is
        // installed and the previous one put back at the end.
        auto defaults = std::make_shared<UserDefaults>(link);
        const auto previous = UserDefaults::setStandard(defaults);

        // Made while the file is unreadable, so it cannot be the stored value.
        const QString made = identifier.identifier();
        EXPECT_FALSE(made.isEmpty());
        ASSERT_TRUE(QDir().mkpath(environment.directory() + QStringLiteral("/dotfiles")));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[General]\nhasCompletedOnboarding=true\n") + identifier.key + "=stored-one\n");
        file.close();
        // After sync the value written to the file must win over the one made earlier.
        EXPECT_TRUE(defaults->sync());
        EXPECT_EQ(identifier.identifier(), QStringLiteral("stored-one"));
        // Reading the target directly shows the earlier identifier did not overwrite the stored
        // one in the file.
        EXPECT_EQ(UserDefaults(target).string(QString::fromLatin1(identifier.key)), QStringLiteral("stored-one"));
        UserDefaults::setStandard(previous);
    }
}

// The trimmed device name comes first, then the trimmed host name, then the generic "Linux"; the
// no-argument form must never be empty.
TEST(AppBundleConfigurationTest, DeviceNameFallsBackToHostNameThenGeneric)
{
    EXPECT_EQ(AppBundleConfiguration::deviceName(QStringLiteral(" Ana's laptop "), QStringLiteral("host")),
        QStringLiteral("Ana's laptop"));
    EXPECT_EQ(
        AppBundleConfiguration::deviceName(QStringLiteral("  "), QStringLiteral(" host\n")), QStringLiteral("host"));
    EXPECT_EQ(AppBundleConfiguration::deviceName(QString(), QStringLiteral(" ")), QStringLiteral("Linux"));
    EXPECT_FALSE(AppBundleConfiguration::deviceName().isEmpty());
}

// Device id and name headers are always set. A non-blank token becomes "Bearer " plus the token
// exactly as given, so " tok " keeps both spaces. Caller headers replace entries with the same
// exact-case name, and "authorization" is a separate header from "Authorization".
TEST(AppBundleConfigurationTest, RequestHeadersLetTheCallerWinCaseSensitively)
{
    TestEnvironment environment;
    // Read once so every case compares against the same stored identifier.
    const QString device = AppBundleConfiguration::deviceIdentifier();
    struct Case {
        const char *name;
        std::optional<QString> token;
        HttpHeaders extra;
        std::optional<QString> authorization;
        std::optional<QString> lowerAuthorization;
    };
    // In the last case CR, LF and NUL are removed from the token, so all of its text stays on the
    // Authorization line.
    const std::vector<Case> cases {
        { "no token", std::nullopt, {}, std::nullopt, std::nullopt },
        { "blank token", QStringLiteral("   "), {}, std::nullopt, std::nullopt },
        { "token sent unchanged", QStringLiteral(" tok "), {}, QStringLiteral("Bearer  tok "), std::nullopt },
        { "caller replaces bearer", QStringLiteral("tok"),
            { { QStringLiteral("Authorization"), QStringLiteral("Basic x") } }, QStringLiteral("Basic x"),
            std::nullopt },
        { "other case is another header", QStringLiteral("tok"),
            { { QStringLiteral("authorization"), QStringLiteral("lower") } }, QStringLiteral("Bearer tok"),
            QStringLiteral("lower") },
        { "line breaks stripped", QStringLiteral("a\r\nX-Evil: 1\0"), {}, QStringLiteral("Bearer aX-Evil: 1"),
            std::nullopt },
    };
    for (const Case &c : cases) {
        const HttpHeaders headers = AppBundleConfiguration::workerRequestHeaders(c.token, c.extra);
        EXPECT_EQ(headers.value(QStringLiteral("X-Pemo-Device-ID")), device) << c.name;
        EXPECT_FALSE(headers.value(QStringLiteral("X-Pemo-Device-Name")).isEmpty()) << c.name;
        EXPECT_EQ(headers.contains(QStringLiteral("Authorization"))
                ? std::optional(headers.value(QStringLiteral("Authorization")))
                : std::nullopt,
            c.authorization)
            << c.name;
        EXPECT_EQ(headers.contains(QStringLiteral("authorization"))
                ? std::optional(headers.value(QStringLiteral("authorization")))
                : std::nullopt,
            c.lowerAuthorization)
            << c.name;
    }
    // Caller headers override even the device id.
    const HttpHeaders overridden = AppBundleConfiguration::workerRequestHeaders(
        std::nullopt, { { QStringLiteral("X-Pemo-Device-ID"), QStringLiteral("mine") } });
    EXPECT_EQ(overridden.value(QStringLiteral("X-Pemo-Device-ID")), QStringLiteral("mine"));
}

// Raw values match character for character: a change of case or a leading space makes fromRawValue
// return no value, and allCases lists the three presets, grounded first, at compile time.
TEST(RawValueEnumTest, RawValuesMatchExactly)
{
    EXPECT_EQ(rawValue(AssistantLanguageOption::latinAmericanSpanish), QStringLiteral("latin_american_spanish"));
    EXPECT_EQ(fromRawValue<AssistantVoiceOption>(QStringLiteral("latin_american_spanish_voice")),
        AssistantVoiceOption::latinAmericanSpanish);
    EXPECT_FALSE(fromRawValue<AssistantVoiceOption>(QStringLiteral("Automatic")).has_value());
    EXPECT_FALSE(fromRawValue<PemoPersonalityPreset>(QStringLiteral(" warm")).has_value());
    constexpr auto presets = allCases<PemoPersonalityPreset>();
    EXPECT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0], PemoPersonalityPreset::grounded);
}
