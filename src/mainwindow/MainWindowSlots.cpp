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
#include "mainwindow/PlaceholderView.h"
#include "mainwindow/SectionHeader.h"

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
    result.settingsHeader = [](PemoMainWindowView &view, QWidget *parent) -> QWidget * {
        auto *header = new SectionHeader(20, 12, 4, parent);
        header->setObjectName(QStringLiteral("settings.header"));
        CompanionManager &companion = view.companionManager();
        const auto render = [header, &companion] {
            const AssistantLanguageOption language = companion.selectedAssistantLanguageOption();
            header->setTexts(localized(language, QStringLiteral("Settings"), QStringLiteral("Ajustes")),
                             localized(language, QStringLiteral("Preferences, shortcut, and language"),
                                       QStringLiteral("Preferencias, atajo e idioma")));
        };
        QObject::connect(&companion, &CompanionManager::selectedAssistantLanguageOptionChanged, header, render);
        render();
        return header;
    };
    result.settingsContent = placeholder(
        QStringLiteral("settings.placeholder"), {QStringLiteral("Settings"), QStringLiteral("Ajustes")},
        {QStringLiteral("Preferences, the shortcut, permissions, updates, your account and support will be here."),
         QStringLiteral("Aquí estarán las preferencias, el atajo, los permisos, las actualizaciones, tu cuenta y el "
                        "soporte.")});
    result.permissionsScreen = placeholder(
        QStringLiteral("permissions.placeholder"), {QStringLiteral("Permissions"), QStringLiteral("Permisos")},
        {QStringLiteral("Pemo still needs a permission or its shortcut. The permissions screen will be here; the tray "
                        "panel can grant them meanwhile."),
         QStringLiteral("A Pemo todavía le falta un permiso o su atajo. Aquí estará la pantalla de permisos; mientras "
                        "tanto puedes darlos desde el panel de la bandeja.")});
    result.updateFooter = placeholder(QStringLiteral("updates.placeholder"),
                                     {QStringLiteral("Updates"), QStringLiteral("Actualizaciones")},
                                     {QStringLiteral("The update status will be here."),
                                      QStringLiteral("Aquí estará el estado de las actualizaciones.")});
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
