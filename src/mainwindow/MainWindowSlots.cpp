#include "mainwindow/MainWindowSlots.h"

#include "companion/CompanionManager.h"
#include "core/Localized.h"
#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/MainWindowSheet.h"
#include "mainwindow/OnboardingIntakeHost.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PermissionsScreenView.h"
#include "mainwindow/PlaceholderView.h"
#include "mainwindow/SettingsTabView.h"
#include "mainwindow/UpdateFooterView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

MainWindowSlots::ViewFactory placeholder(const QString &objectName, LocalizedText title, LocalizedText note)
{
    return [=](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new PlaceholderView(view.companionManager(), objectName, title, note, parent);
    };
}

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

MainWindowSlots::SheetFactory placeholderSheet(const QString &objectName, LocalizedText title, LocalizedText note)
{
    return [=](PemoMainWindowView &view, QWidget *parent) -> QDialog * {
        auto *sheet = new MainWindowSheet(objectName, QSize(520, 360), parent);
        sheet->contentLayout()->addWidget(
            new PlaceholderView(view.companionManager(), objectName + QStringLiteral(".placeholder"), title, note,
                                sheet),
            1);
        auto *close = accentButton(view, sheet, QStringLiteral("sheet.close"),
                                   {QStringLiteral("Close"), QStringLiteral("Cerrar")});
        QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
        sheet->contentLayout()->addWidget(close, 0, Qt::AlignHCenter);
        return sheet;
    };
}

} // namespace

MainWindowSlots MainWindowSlots::standard()
{
    MainWindowSlots result;
    result.onboardingIntakeHost = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        return new OnboardingIntakeHost(view, Scheduler::system(), parent);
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
    result.homeFeedbackCard = placeholder(QStringLiteral("feedback.cardPlaceholder"),
                                         {QStringLiteral("Feedback"), QStringLiteral("Comentarios")},
                                         {QStringLiteral("Sending feedback will be here."),
                                          QStringLiteral("Aquí podrás enviar comentarios.")});
    result.termsSheet = placeholderSheet(QStringLiteral("terms.sheet"),
                                        {QStringLiteral("Legal & info"), QStringLiteral("Legal e info")},
                                        {QStringLiteral("The terms and the privacy notice will be here."),
                                         QStringLiteral("Aquí estarán los términos y el aviso de privacidad.")});
    result.feedbackSheet = placeholderSheet(QStringLiteral("feedback.sheet"),
                                           {QStringLiteral("Feedback"), QStringLiteral("Comentarios")},
                                           {QStringLiteral("The feedback form will be here."),
                                            QStringLiteral("Aquí estará el formulario de comentarios.")});
    return result;
}
