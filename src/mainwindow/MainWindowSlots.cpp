#include "mainwindow/MainWindowSlots.h"

#include "companion/CompanionManager.h"
#include "core/Localized.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/FeedbackSheet.h"
#include "mainwindow/HomeFeedbackCard.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionsScreenView.h"
#include "mainwindow/PlaceholderView.h"
#include "mainwindow/SettingsTabView.h"
#include "mainwindow/TermsAndPrivacySheet.h"
#include "mainwindow/UpdateFooterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A button in the accent colour whose text follows the assistant language.
DSPlainButton *accentButton(PemoMainWindowView &view, QWidget *parent, const QString &objectName, LocalizedText text)
{
    auto *button = DSPlainButton::withText(parent, objectName, {DSColor::accent(), Qt::transparent, 0, -1}, 14,
                                           QFont::DemiBold, Qt::white, 24, 10);
    CompanionManager &companion = view.companionManager();
    const auto render = [button, &companion, text] {
        DSViewKit::setText(button->textLabel(), text.in(companion.selectedAssistantLanguageOption()));
    };
    QObject::connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, button, render);
    render();
    return button;
}

} // namespace

MainWindowSlots MainWindowSlots::standard()
{
    MainWindowSlots result;
    result.onboardingIntakeHost = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        // Stands in for the questionnaire; Continue does what its final Save does to the window.
        auto *host = new QWidget(parent);
        host->setObjectName(QStringLiteral("onboarding.intakeHost"));
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(120, 80, 120, 80);
        layout->setSpacing(16);
        layout->addWidget(new PlaceholderView(view.companionManager(), QStringLiteral("onboarding.intakePlaceholder"),
                                              {QStringLiteral("Let's set Pemo up for you"),
                                               QStringLiteral("Preparemos a Pemo para ti")},
                                              {QStringLiteral("The setup questions will be here."),
                                               QStringLiteral("Aquí estarán las preguntas de configuración.")},
                                              host),
                          1);
        auto *next = accentButton(view, host, QStringLiteral("onboarding.placeholderContinue"),
                                  {QStringLiteral("Continue"), QStringLiteral("Continuar")});
        QObject::connect(next, &QAbstractButton::clicked, host,
                         [&view] { view.setHasCompletedRedesignOnboarding(true); });
        layout->addWidget(next, 0, Qt::AlignHCenter);
        return host;
    };
    result.settingsHeader = &SettingsTabView::makeHeader;
    result.settingsContent = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new SettingsTabView(view, parent);
    };
    result.permissionsScreen = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new PermissionsScreenView(view, parent);
    };
    result.updateFooter = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new UpdateFooterView(view.appUpdaterManager(), view.companionManager(), parent);
    };
    result.homeFeedbackCard = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new HomeFeedbackCard(view.companionManager(), parent);
    };
    result.termsSheet = TermsAndPrivacySheet::factory();
    result.feedbackSheet = FeedbackSheet::factory();
    return result;
}
