/*
 * Widget tests of the settings tab, built on the SettingsTabViewTest fixture. The first test
 * checks the six card titles and their top-to-bottom order, the Spanish texts after a language
 * switch, and that the support row opens the feedback sheet. The second test drives the fake
 * updater through each state in turn: gated, checking, up to date, failed, and an update found
 * first without and then with a download page. At each step it reads the settings card's texts and
 * the home tab footer, and counts the checks started and the URLs opened.
 */
#include "mainwindow/SettingsTabViewTest.h"

namespace {

using Tab = PemoMainWindowView::MainWindowTab;
using Status = AppUpdaterManager::UpdateCheckStatus;

} // namespace

TEST_F(SettingsTabViewTest, SixCardsInTheirOrderInBothLanguagesAndTheSupportRowOpensFeedback)
{
    // The view is shown and pending events are processed so that the layouts run and each card has
    // a real y position for the order check below.
    view().show();
    openSettings();
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("settings.title")), QStringLiteral("Settings"));
    EXPECT_EQ(cardTitles(),
        QStringList({ QStringLiteral("Preferences"), QStringLiteral("Shortcuts"), QStringLiteral("Permissions"),
            QStringLiteral("Updates"), QStringLiteral("Account"), QStringLiteral("Support") }));
    // Laid out in that order, top to bottom.
    int previous = -1;
    // Each card's y must be strictly greater than the one before it. The previous value starts at
    // -1, so a first card at y 0 still passes.
    for (const SettingsTabModel::CardTexts &card : SettingsTabModel::cards()) {
        QWidget *widget = find(card.objectName);
        EXPECT_TRUE(widget->isVisibleTo(&view()));
        EXPECT_GT(widget->y(), previous) << card.objectName.toStdString();
        previous = widget->y();
    }
    // The language changes in place, with the settings tab still open. The texts read below must
    // therefore follow the change without reopening the tab.
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("settings.title")), QStringLiteral("Ajustes"));
    EXPECT_EQ(cardTitles(),
        QStringList({ QStringLiteral("Preferencias"), QStringLiteral("Atajos"), QStringLiteral("Permisos"),
            QStringLiteral("Actualizaciones"), QStringLiteral("Cuenta"), QStringLiteral("Soporte") }));
    // Reads the title child of the support row, not the row itself.
    EXPECT_EQ(
        text(QStringLiteral("title"), find(QStringLiteral("support.sendFeedback"))), QStringLiteral("Enviar feedback"));

    click(QStringLiteral("support.sendFeedback"));
    // Clicking the support row must set the view's feedback-sheet flag.
    EXPECT_TRUE(view().showFeedbackSheet());
}

TEST_F(SettingsTabViewTest, UpdateTextsFollowTheUpdaterAndItsChecksAreGated)
{
    openSettings();
    // footerShows asks whether a named widget is shown within the home tab, where the footer
    // lives. linkText reads the label inside the footer's check link.
    const auto footerShows = [this](const QString &name) {
        return shown(name, view().homeTab());
    };
    const auto linkText = [this] {
        return text(QStringLiteral("label"), find(QStringLiteral("updates.checkLink")));
    };

    // Before the updater allows a check: the idle texts, every control disabled, a press changes nothing.
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("Pemo checks for new versions in the background. You can also trigger a manual check here."));
    EXPECT_EQ(
        text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Check for updates"));
    // Both check controls stay disabled until the updater allows a check.
    EXPECT_FALSE(enabled(QStringLiteral("updates.check")));
    EXPECT_FALSE(enabled(QStringLiteral("updates.checkLink")));
    EXPECT_EQ(linkText(), QStringLiteral("Check for updates"));
    // Calls click() directly on the disabled button. A disabled QAbstractButton ignores click(),
    // so the updater sees no check and its status stays idle.
    static_cast<QAbstractButton *>(find(QStringLiteral("updates.check")))->click();
    EXPECT_EQ(fakeUpdater().checkCount, 0);
    EXPECT_EQ(updater.updateCheckStatus(), Status::idle());

    // Allowed: the settings button starts a check; its texts and the footer's show it.
    fakeUpdater().setCanCheckForUpdates(true);
    // Allowing checks enables the footer's link as well as the settings button.
    EXPECT_TRUE(enabled(QStringLiteral("updates.checkLink")));
    click(QStringLiteral("updates.check"));
    // One press of the settings button means exactly one check started. After it, the button, the
    // link and the status notice all read as checking.
    EXPECT_EQ(fakeUpdater().checkCount, 1);
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Checking..."));
    EXPECT_EQ(linkText(), QStringLiteral("Checking..."));
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("I’m checking whether a newer version of Pemo is available."));

    // A finished check with no update changes the link to the up-to-date text and the status to
    // the latest-version text.
    Q_EMIT fakeUpdater().didNotFindUpdate();
    EXPECT_EQ(linkText(), QStringLiteral("You're up to date"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("You already have the latest version of Pemo."));

    // A failure: the description in the warning tone, the link saying what failed in red, which starts a new check.
    Q_EMIT fakeUpdater().failedToDownloadUpdate({}, QStringLiteral("The feed could not be read."));
    // The failure's own description becomes the status notice, and the row is flagged as an error.
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("The feed could not be read."));
    EXPECT_TRUE(find<NoticeRow>(QStringLiteral("updates.status"))->isError());
    EXPECT_EQ(linkText(), QStringLiteral("Update check failed · Retry"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("label"), find(QStringLiteral("updates.checkLink")))
                  ->palette()
                  .color(QPalette::WindowText),
        Color::fromHex(u"#C0392B"));
    // Switches to the home tab before pressing the link, so the retry comes from the footer. It
    // must start a second check.
    view().setSelectedTab(Tab::home);
    click(QStringLiteral("updates.checkLink"));
    EXPECT_EQ(fakeUpdater().checkCount, 2);

    // A found update without a page to get it from: the footer's banner instead of the version line, and nothing
    // to press, since nothing installs itself.
    Q_EMIT fakeUpdater().didFindValidUpdate({ QStringLiteral(" 2.3.1 "), QStringLiteral("231") });
    EXPECT_TRUE(footerShows(QStringLiteral("updates.banner")));
    EXPECT_FALSE(footerShows(QStringLiteral("updates.versionLine")));
    // The version arrives as " 2.3.1 " with spaces around it and is expected as "2.3.1" in the
    // banner and the notice.
    EXPECT_EQ(text(QStringLiteral("updates.bannerText")), QStringLiteral("Version 2.3.1 available"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")), QStringLiteral("Version 2.3.1 is available."));
    EXPECT_FALSE(footerShows(QStringLiteral("updates.update")));
    // With no download page, the settings check button is hidden along with the footer's update
    // button.
    EXPECT_FALSE(shown(QStringLiteral("updates.check")));

    // With the release's page: both buttons open it in the browser, in Spanish too; no check starts.
    const QUrl page(QStringLiteral("https://example.com/pemo/2.3.1"));
    // The same version again, now with a page. The status notice gains the download sentence, and
    // both buttons become download buttons.
    Q_EMIT fakeUpdater().didFindValidUpdate({ QStringLiteral("2.3.1"), QStringLiteral("231"), page });
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("Version 2.3.1 is available. Open the download page to get it."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Download"));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.update"))), QStringLiteral("Download"));
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(text(QStringLiteral("updates.bannerText")), QStringLiteral("Versión 2.3.1 disponible"));
    EXPECT_EQ(notice(QStringLiteral("updates.status")),
        QStringLiteral("La versión 2.3.1 está disponible. Abre la página de descarga para obtenerla."));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.check"))), QStringLiteral("Descargar"));
    EXPECT_EQ(text(QStringLiteral("label"), find(QStringLiteral("updates.update"))), QStringLiteral("Descargar"));
    // Checks are disallowed before both presses. The two download buttons must still open the page
    // twice, while the check count stays at 2.
    fakeUpdater().setCanCheckForUpdates(false);
    click(QStringLiteral("updates.update"));
    // Goes back to the settings tab so that the second press comes from the settings card's
    // button.
    view().setSelectedTab(Tab::settings);
    click(QStringLiteral("updates.check"));
    EXPECT_EQ(openedURLs, QList<QUrl>({ page, page }));
    EXPECT_EQ(fakeUpdater().checkCount, 2);
}
