/*
 * Checks the free functions that turn an update Status into what the UI shows. They give the
 * status sentence, the link title and the row button title in both languages, decide whether the
 * banner shows and whether the status counts as failing or checking, and choose what the update
 * button does. The tests are table-driven: each case is built through a Status factory and checked
 * against every function. A last test feeds different bundle info through TestEnvironment to check
 * how the version label is built.
 */
#include "mainwindow/UpdatePresentation.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace UpdatePresentation;

namespace {

// Short aliases keep the table rows readable.
constexpr auto english = AssistantLanguageOption::english;
constexpr auto spanish = AssistantLanguageOption::latinAmericanSpanish;

} // namespace

TEST(UpdatePresentationTest, EachStatusHasItsSentenceLinkAndButton)
{
    // Each case holds the expected status sentence, link title and row button title, each in
    // English and Spanish.
    struct Case {
        Status status;
        QString messageEnglish;
        QString messageSpanish;
        QString linkEnglish;
        QString linkSpanish;
        QString buttonEnglish;
        QString buttonSpanish;
    };
    const QString check = QStringLiteral("Check for updates");
    const QString buscar = QStringLiteral("Buscar actualización");
    const Case cases[] = {
        { Status::idle(),
            QStringLiteral("Pemo checks for new versions in the background. You can also trigger a manual check here."),
            QStringLiteral(
                "Pemo revisa nuevas versiones en segundo plano. También puedes buscar una manualmente aquí."),
            check, buscar, check, buscar },
        { Status::checking(), QStringLiteral("I’m checking whether a newer version of Pemo is available."),
            QStringLiteral("Estoy comprobando si hay una versión nueva de Pemo."), QStringLiteral("Checking..."),
            QStringLiteral("Buscando..."), QStringLiteral("Checking..."), QStringLiteral("Buscando...") },
        // Nothing installs itself: the new version is got from its page.
        { Status::updateAvailable(QStringLiteral("2.3.1"), QUrl(QStringLiteral("https://example.com/pemo/2.3.1"))),
            QStringLiteral("Version 2.3.1 is available. Open the download page to get it."),
            QStringLiteral("La versión 2.3.1 está disponible. Abre la página de descarga para obtenerla."), check,
            buscar, QStringLiteral("Download"), QStringLiteral("Descargar") },
        // Without a page there is nothing to press (the button is hidden).
        { Status::updateAvailable(QStringLiteral("2.3.1")), QStringLiteral("Version 2.3.1 is available."),
            QStringLiteral("La versión 2.3.1 está disponible."), check, buscar, QStringLiteral("Download"),
            QStringLiteral("Descargar") },
        { Status::noUpdateAvailable(), QStringLiteral("You already have the latest version of Pemo."),
            QStringLiteral("Ya tienes la versión más reciente de Pemo."), QStringLiteral("You're up to date"),
            QStringLiteral("Ya estás al día"), check, buscar },
        { Status::failed(QStringLiteral("The feed could not be read.")), QStringLiteral("The feed could not be read."),
            QStringLiteral("The feed could not be read."), QStringLiteral("Update check failed · Retry"),
            QStringLiteral("No se pudo buscar actualizaciones · Reintentar"), check, buscar },
    };
    // The three flags must agree with the status kind, so adding a kind without updating these
    // functions shows up here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messageEnglish.toStdString());
        EXPECT_EQ(updateStatusMessage(c.status, english), c.messageEnglish);
        EXPECT_EQ(updateStatusMessage(c.status, spanish), c.messageSpanish);
        EXPECT_EQ(updateCheckLinkTitle(c.status, english), c.linkEnglish);
        EXPECT_EQ(updateCheckLinkTitle(c.status, spanish), c.linkSpanish);
        EXPECT_EQ(updateRowButtonTitle(c.status, english), c.buttonEnglish);
        EXPECT_EQ(updateRowButtonTitle(c.status, spanish), c.buttonSpanish);
        // Both updateAvailable cases, with or without a page, must show the banner; whether there
        // is a page only changes the button's action.
        EXPECT_EQ(showsUpdateAvailableBanner(c.status), c.status.kind() == Status::Kind::updateAvailable);
        EXPECT_EQ(isFailure(c.status), c.status.kind() == Status::Kind::failed);
        EXPECT_EQ(isChecking(c.status), c.status.kind() == Status::Kind::checking);
    }
    // The banner text is built from the version alone, so no page is needed for it.
    const Status available = Status::updateAvailable(QStringLiteral("2.3.1"));
    EXPECT_EQ(updateAvailableBannerText(available, english), QStringLiteral("Version 2.3.1 available"));
    EXPECT_EQ(updateAvailableBannerText(available, spanish), QStringLiteral("Versión 2.3.1 disponible"));
    EXPECT_EQ(downloadButtonTitle.in(english), QStringLiteral("Download"));
    EXPECT_EQ(downloadButtonTitle.in(spanish), QStringLiteral("Descargar"));
}

TEST(UpdatePresentationTest, TheUpdateButtonsOpenTheNewVersionsPageOrCheck)
{
    const QUrl page(QStringLiteral("https://example.com/pemo/2.3.1"));
    struct Case {
        const char *name;
        Status status;
        UpdateAction action;
    };
    // Only an available update with a page opens it; without a page the action is none, while the
    // idle, up-to-date and failed states all start a check.
    const Case cases[] = {
        { "idle", Status::idle(), UpdateAction::checkForUpdates },
        { "up to date", Status::noUpdateAvailable(), UpdateAction::checkForUpdates },
        { "failed", Status::failed(QStringLiteral("x")), UpdateAction::checkForUpdates },
        { "available with a page", Status::updateAvailable(QStringLiteral("2.3.1"), page),
            UpdateAction::openDownloadPage },
        { "available without a page", Status::updateAvailable(QStringLiteral("2.3.1")), UpdateAction::none },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateAction(c.status), c.action);
    }
}

TEST(UpdatePresentationTest, TheVersionLabelTakesTheBundleVersionAsItStands)
{
    // The environment supplies the bundle info that the version functions read, and each
    // setInfoPlist call replaces it.
    TestEnvironment environment;
    environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0 ") } });
    // The version string is used as it stands, trailing space included: "1.4.0 " gives "Pemo
    // v1.4.0 ".
    EXPECT_EQ(versionLineText(), QStringLiteral("Pemo v1.4.0 "));
    environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), 14 } });
    // A version stored as a number, not a string, is shown as a dash.
    EXPECT_EQ(appVersionLabel(), QStringLiteral("—"));
    environment.setInfoPlist({});
    // An empty bundle info also gives the dash.
    EXPECT_EQ(appVersionLabel(), QStringLiteral("—"));
}
