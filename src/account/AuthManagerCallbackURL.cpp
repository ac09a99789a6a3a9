// The callback addresses of the hosted auth service: which opened URLs are ours and what they are for. Kept apart
// from the rest of the manager so the fuzz targets can take them without the manager's machinery.

#include "account/AuthManager.h"
#include "services/AppBundleConfiguration.h"

#include <QUrlQuery>
#include <QUuid>

std::optional<QUrl> AuthManager::configuredRedirectURL()
{
    const auto text = AppBundleConfiguration::infoPlistString(QStringLiteral("SupabaseAuthRedirectURL"));
    if (!text) {
        return std::nullopt;
    }
    const QUrl url(*text, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

namespace {

using CodeVerifierPurpose = HostedAuthClient::CodeVerifierPurpose;

const QString kFlowMarker = QStringLiteral("flow");

QString markOf(CodeVerifierPurpose purpose)
{
    switch (purpose) {
    case CodeVerifierPurpose::browserSignIn:
        return QStringLiteral("google");
    case CodeVerifierPurpose::signUp:
        return QStringLiteral("signup");
    case CodeVerifierPurpose::passwordRecovery:
        return QStringLiteral("reset");
    }
    return QString();
}

} // namespace

std::optional<QUrl> AuthManager::redirectURLFor(CodeVerifierPurpose purpose)
{
    auto url = configuredRedirectURL();
    if (url) {
        QUrlQuery query(*url);
        query.removeAllQueryItems(kFlowMarker);
        query.addQueryItem(kFlowMarker, markOf(purpose));
        url->setQuery(query);
    }
    return url;
}

std::optional<CodeVerifierPurpose> AuthManager::flowNamedBy(const QUrl &url)
{
    const QUrlQuery query(url);
    const QStringList marks = query.allQueryItemValues(kFlowMarker, QUrl::FullyDecoded);
    // One mark of ours, or the link names no flow (several marks name none either).
    if (marks.size() != 1) {
        return std::nullopt;
    }
    for (const CodeVerifierPurpose purpose :
        { CodeVerifierPurpose::browserSignIn, CodeVerifierPurpose::signUp, CodeVerifierPurpose::passwordRecovery }) {
        if (marks.first() == markOf(purpose)) {
            return purpose;
        }
    }
    return std::nullopt;
}

bool AuthManager::isServiceAuthCode(const QString &code)
{
    // The service issues its codes as UUIDs in their 36-character text form.
    return code.size() == 36 && !QUuid::fromString(code).isNull();
}

bool AuthManager::isAuthRedirectURL(const QUrl &url)
{
    const auto redirect = configuredRedirectURL();
    if (!redirect) {
        return false;
    }
    const auto same = [](const QString &a, const QString &b) {
        return a.isEmpty() == b.isEmpty() && a.compare(b, Qt::CaseSensitive) == 0;
    };
    return same(url.scheme(), redirect->scheme()) && same(url.host(), redirect->host())
        && same(url.path(), redirect->path());
}

std::optional<QString> AuthManager::authCallbackType(const QUrl &url)
{
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("type"))) {
        const QString value = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
        if (!value.isEmpty()) {
            return value;
        }
    }
    if (url.hasFragment()) {
        const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded));
        if (fragment.hasQueryItem(QStringLiteral("type"))) {
            const QString value = fragment.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        }
    }
    return std::nullopt;
}
