/*
 * Sets up and restores the process-wide defaults and bundle for a test. The constructor installs
 * defaults backed by a file in the temporary directory, and a bundle path there, keeping the
 * previous ones. The destructor puts those back in reverse order. setInfoPlist turns a map into
 * plist XML through writeValue, and setInfoPlistText writes that XML into a fresh bundle and
 * installs it.
 */
#include "support/TestEnvironment.h"

#include "support/FakeHostedAuthServer.h"

#include <QDir>
#include <QFile>

namespace {

// Writes one value as plist XML, recursing into lists and maps. QVariantMap iterates in key order,
// so dict keys come out sorted. Any type not matched below is written as an escaped string.
void writeValue(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "<true/>" : "<false/>";
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
        break;
    case QMetaType::Double:
        out += "<real>" + QByteArray::number(value.toDouble()) + "</real>";
        break;
    case QMetaType::QVariantList:
        out += "<array>";
        for (const QVariant &item : value.toList()) {
            writeValue(out, item);
        }
        out += "</array>";
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += "<dict>";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += "<key>" + it.key().toHtmlEscaped().toUtf8() + "</key>";
            writeValue(out, it.value());
        }
        out += "</dict>";
        break;
    }
    default:
        out += "<string>" + value.toString().toHtmlEscaped().toUtf8() + "</string>";
    }
}

} // namespace

TestEnvironment::TestEnvironment()
{
    m_defaults = std::make_shared<UserDefaults>(m_directory.filePath(QStringLiteral("Pemo.conf")));
    m_previousDefaults = UserDefaults::setStandard(m_defaults);
    m_previousBundle
        = BundleInfo::setMain(std::make_shared<BundleInfo>(m_directory.filePath(QStringLiteral("NoBundle"))));
}

TestEnvironment::~TestEnvironment()
{
    BundleInfo::setMain(m_previousBundle);
    UserDefaults::setStandard(m_previousDefaults);
}

// info is taken by value, and any existing keys with these names are replaced in the returned
// copy.
QVariantMap TestEnvironment::pointedAtFakes(QVariantMap info, const QUrl &authUrl, const QUrl &backendUrl)
{
    info.insert(QStringLiteral("SupabaseURL"), authUrl.toString());
    info.insert(QStringLiteral("SupabaseAnonKey"), FakeHostedAuthServer::anonKey);
    info.insert(QStringLiteral("SupabaseAuthRedirectURL"), QStringLiteral("pemo://auth-callback"));
    info.insert(QStringLiteral("WorkerBaseURL"), backendUrl.toString());
    // The feed URL is the backend URL's text with /feed.json appended.
    info.insert(QStringLiteral("UpdateFeedURL"), backendUrl.toString() + QStringLiteral("/feed.json"));
    return info;
}

QByteArray TestEnvironment::plistXml(const QVariantMap &info)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    writeValue(xml, info);
    xml += "</plist>\n";
    return xml;
}

void TestEnvironment::setInfoPlist(const QVariantMap &info)
{
    setInfoPlistText(plistXml(info));
}

void TestEnvironment::setInfoPlistText(const QByteArray &xml)
{
    // Each call numbers a new directory (Bundle1/Pemo, Bundle2/Pemo...), so a bundle installed
    // earlier is never overwritten on disk.
    const QString bundle = m_directory.filePath(QStringLiteral("Bundle%1/Pemo").arg(++m_bundleCount));
    QDir().mkpath(bundle + QStringLiteral("/share/pemo"));
    QFile file(bundle + QStringLiteral("/share/pemo/Info.plist"));
    file.open(QIODevice::WriteOnly);
    file.write(xml);
    file.close();
    BundleInfo::setMain(std::make_shared<BundleInfo>(bundle));
}
