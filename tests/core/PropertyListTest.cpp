/*
 * Tests PropertyList::parse on XML property lists: one document holds every value kind, and a list
 * of broken documents must each give no value at all. It also tests BundleInfo. BundleInfo finds
 * the bundle folder from an executable path, reads the Info.plist under it through the same
 * parser, and keeps the result after the first read.
 */
#include "core/PropertyList.h"

#include "core/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PropertyListTest, ReadsEveryValueKind)
{
    // Each value kind appears once. Strings keep their surrounding spaces and decode entities. The
    // empty string element must still give a string. The integer is negative, and the base64 in
    // data is split across two lines. The array mixes kinds and ends in an empty dict, and a dict
    // is nested in the top dict.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Name</key><string>  Pemo &amp; co </string>
    <key>Empty</key><string/>
    <key>Count</key><integer>-42</integer>
    <key>Ratio</key><real>1.5</real>
    <key>Yes</key><true/>
    <key>No</key><false/>
    <key>Blob</key><data>aGVs
    bG8=</data>
    <key>List</key><array><string>a</string><integer>2</integer><dict/></array>
    <key>Nested</key><dict><key>Inner</key><string>x</string></dict>
</dict>
</plist>)";
    QString error;
    const auto value = PropertyList::parse(xml, &error);
    ASSERT_TRUE(value.has_value()) << error.toStdString();
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value(QStringLiteral("Name")).toString(), QStringLiteral("  Pemo & co "));
    // An empty string element must keep the QString type rather than turn into an invalid
    // QVariant, so callers can tell a present empty value from an absent key.
    EXPECT_EQ(map.value(QStringLiteral("Empty")).typeId(), QMetaType::QString);
    EXPECT_EQ(map.value(QStringLiteral("Count")).toLongLong(), -42);
    EXPECT_EQ(map.value(QStringLiteral("Ratio")).toDouble(), 1.5);
    EXPECT_EQ(map.value(QStringLiteral("Yes")), QVariant(true));
    EXPECT_EQ(map.value(QStringLiteral("No")), QVariant(false));
    EXPECT_EQ(map.value(QStringLiteral("Blob")).toByteArray(), QByteArray("hello"));
    const QVariantList list = map.value(QStringLiteral("List")).toList();
    // Three entries prove the empty dict at the end of the array is kept as a value and not
    // dropped.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(1).toLongLong(), 2);
    EXPECT_EQ(
        map.value(QStringLiteral("Nested")).toMap().value(QStringLiteral("Inner")).toString(), QStringLiteral("x"));
}

TEST(PropertyListTest, RejectsMalformedDocuments)
{
    // Each entry breaks one rule: empty input, a key with no value, a value with no key, a
    // non-numeric integer, invalid base64, two root values, an unknown element, the wrong root
    // element, an unclosed element, and arrays nested 200 deep.
    const QList<QByteArray> broken {
        "",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><integer>twelve</integer></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><unknown/></plist>",
        "<html><dict/></html>",
        "<plist><dict><key>a</key><string>unterminated</dict></plist>",
        // Well formed but nested beyond any real configuration.
        "<plist>" + QByteArray("<array>").repeated(200) + QByteArray("</array>").repeated(200) + "</plist>",
    };
    for (const QByteArray &xml : broken) {
        // Only the first 80 bytes go into the failure message, so the 200-deep case prints a
        // readable prefix.
        EXPECT_FALSE(PropertyList::parse(xml).has_value()) << xml.left(80).toStdString();
    }
}

TEST(BundleInfoTest, FindsTheBundleFromTheExecutableAndReadsItsInfoOnce)
{
    // The bundle folder is found by dropping the executable's name and the bin folder above it.
    EXPECT_EQ(
        BundleInfo::bundlePathForExecutable(QStringLiteral("/opt/x/Pemo/bin/pemo")), QStringLiteral("/opt/x/Pemo"));

    QTemporaryDir directory;
    const QString bundlePath = directory.filePath(QStringLiteral("Pemo"));
    // Builds the share folder layout under the bundle where BundleInfo looks for its Info.plist.
    QDir().mkpath(bundlePath + QStringLiteral("/share/pemo"));
    QFile file(bundlePath + QStringLiteral("/share/pemo/Info.plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
    file.close();

    BundleInfo bundle(bundlePath);
    EXPECT_FALSE(bundle.isDevelopmentBuild());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
        QStringLiteral("1.2"));
    // With the file deleted after the first lookup, the same answer shows the dictionary was read
    // once and is then served from memory.
    QFile::remove(bundle.infoPlistPath());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
        QStringLiteral("1.2"));

    // A bundle folder that does not exist gives an empty dictionary rather than a failure.
    EXPECT_TRUE(BundleInfo(directory.filePath(QStringLiteral("Missing"))).infoDictionary().isEmpty());
}

TEST(BundleInfoTest, TheBuildTreeBundleIsADevelopmentBuildWithTheShippedKeys)
{
    // The bundle directory and version macros come from the build. The bundle in the build tree
    // must count as a development build and carry each key listed below.
    const BundleInfo built(QStringLiteral(PEMO_BUNDLE_DIR));
    EXPECT_TRUE(built.isDevelopmentBuild());
    EXPECT_TRUE(QFile::exists(built.executablePath()));
    const QVariantMap info = built.infoDictionary();
    for (const char *key : { "WorkerBaseURL", "VoiceTranscriptionProvider", "VoiceTranscriptionLanguageCode",
             "DefaultAssistantLanguageOption", "ElevenLabsVoiceID", "EnglishElevenLabsVoiceID", "OpenAIAPIKey",
             "OpenAITranscriptionModel", "SupabaseURL", "SupabaseAnonKey", "SupabaseAuthRedirectURL", "FeedbackFormURL",
             "SupportURL", "CFBundleShortVersionString", "AnalyticsProjectAPIKey", "AnalyticsHost" }) {
        EXPECT_TRUE(info.contains(QString::fromLatin1(key))) << key;
    }
    // The version string in the built Info.plist must match the version the build was given.
    EXPECT_EQ(info.value(QStringLiteral("CFBundleShortVersionString")).toString(), QStringLiteral(PEMO_VERSION));
}
