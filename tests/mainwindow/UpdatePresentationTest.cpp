#include "mainwindow/UpdatePresentation.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace UpdatePresentation;

namespace {

constexpr auto english = AssistantLanguageOption::english;
constexpr auto spanish = AssistantLanguageOption::latinAmericanSpanish;

} // namespace

TEST(UpdatePresentationTest, EachStatusHasItsSentenceLinkAndButton)
{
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
        { Status::updateAvailable(QStringLiteral("2.3.1")),
            QStringLiteral("Version 2.3.1 is available. Press update to install it."),
            QStringLiteral("La versión 2.3.1 está disponible. Toca actualizar para instalarla."), check, buscar,
            QStringLiteral("Update Pemo"), QStringLiteral("Actualizar Pemo") },
        { Status::noUpdateAvailable(), QStringLiteral("You already have the latest version of Pemo."),
            QStringLiteral("Ya tienes la versión más reciente de Pemo."), QStringLiteral("You're up to date"),
            QStringLiteral("Ya estás al día"), check, buscar },
        { Status::failed(QStringLiteral("The feed could not be read.")), QStringLiteral("The feed could not be read."),
            QStringLiteral("The feed could not be read."), QStringLiteral("Retry"), QStringLiteral("Reintentar"), check,
            buscar },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messageEnglish.toStdString());
        EXPECT_EQ(updateStatusMessage(c.status, english), c.messageEnglish);
        EXPECT_EQ(updateStatusMessage(c.status, spanish), c.messageSpanish);
        EXPECT_EQ(updateCheckLinkTitle(c.status, english), c.linkEnglish);
        EXPECT_EQ(updateCheckLinkTitle(c.status, spanish), c.linkSpanish);
        EXPECT_EQ(updateRowButtonTitle(c.status, english), c.buttonEnglish);
        EXPECT_EQ(updateRowButtonTitle(c.status, spanish), c.buttonSpanish);
        EXPECT_EQ(showsUpdateAvailableBanner(c.status), c.status.kind() == Status::Kind::updateAvailable);
        EXPECT_EQ(isFailure(c.status), c.status.kind() == Status::Kind::failed);
        EXPECT_EQ(isChecking(c.status), c.status.kind() == Status::Kind::checking);
    }
    const Status available = Status::updateAvailable(QStringLiteral("2.3.1"));
    EXPECT_EQ(updateAvailableBannerText(available, english), QStringLiteral("Version 2.3.1 available"));
    EXPECT_EQ(updateAvailableBannerText(available, spanish), QStringLiteral("Versión 2.3.1 disponible"));
}

TEST(UpdatePresentationTest, TheVersionLabelTakesTheBundleVersionAsItStands)
{
    TestEnvironment environment;
    environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0 ") } });
    EXPECT_EQ(versionLineText(), QStringLiteral("Pemo v1.4.0 "));
    environment.setInfoPlist({ { QStringLiteral("CFBundleShortVersionString"), 14 } });
    EXPECT_EQ(appVersionLabel(), QStringLiteral("—"));
    environment.setInfoPlist({});
    EXPECT_EQ(appVersionLabel(), QStringLiteral("—"));
}
