// The main window's two sheets: the feedback sheet along its states (against the loopback form service) and the
// terms and privacy sheet at its top and its end.

#include "Gallery.h"
#include "core/UserDefaults.h"
#include "mainwindow/FeedbackSheet.h"
#include "mainwindow/MainWindowReadiness.h"
#include "support/FakeFeedbackFormServer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using Gallery::World;

// One form service for the whole run.
FakeFeedbackFormServer &formServer()
{
    static FakeFeedbackFormServer *server = [] {
        auto *created = new FakeFeedbackFormServer;
        created->start();
        return created;
    }();
    return *server;
}

// The ready home tab of a signed-in user, the form service configured (or not), the feedback sheet open.
FeedbackSheet *openFeedback(World &world, bool formConfigured = true)
{
    // A request that an earlier picture left out is answered now, and this one's are answered at once.
    formServer().answer(200);
    formServer().releaseHeld();
    QVariantMap info { { QStringLiteral("CFBundleShortVersionString"), QStringLiteral(PEMO_VERSION) } };
    if (formConfigured) {
        info.insert(QStringLiteral("FeedbackFormURL"), formServer().formUrl().toString());
    }
    world.configure(true, info); // the language chosen for the picture is kept in the settings
    world.startAuth();
    world.signIn();
    world.defaults().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
    world.defaults().setBoolean(MainWindowReadiness::hasCompletedOnboardingKey, true);
    world.companion().grantAllPermissions();
    world.view().show();
    world.view().openFeedbackSheet();
    return qobject_cast<FeedbackSheet *>(world.view().feedbackSheet());
}

void fill(FeedbackSheet *sheet)
{
    sheet->selectCategory(FeedbackForm::Category::bug);
    sheet->findChild<QPlainTextEdit *>(QStringLiteral("feedback.message"))
        ->setPlainText(QStringLiteral("The buddy pointed at the wrong window when I asked about my terminal."));
}

// Sends the filled form and waits until `done` holds.
QWidget *sent(World &world, FeedbackSheet *sheet, const std::function<bool()> &done)
{
    fill(sheet);
    sheet->submitFeedback();
    world.waitFor(done);
    return sheet;
}

QWidget *terms(World &world, bool atEnd)
{
    world.startAuth();
    world.view().show();
    world.view().openTermsSheet();
    QDialog *sheet = world.view().termsSheet();
    // Pictured once the wrapped sections have their height.
    QScrollArea *scroll = sheet->findChild<QScrollArea *>(QStringLiteral("terms.scroll"));
    world.waitFor([scroll] {
        QWidget *content = scroll->widget();
        return content->height() >= content->heightForWidth(content->width());
    });
    if (atEnd) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    return sheet;
}

const bool registered = [] {
    using Gallery::add;
    Gallery::addWithDarkVariant({ "feedback", "form", [](World &world) -> QWidget * {
                                     return openFeedback(world);
                                 } });
    add({ "feedback", "filled", [](World &world) -> QWidget * {
             FeedbackSheet *sheet = openFeedback(world);
             fill(sheet);
             return sheet;
         } });
    add({ "feedback", "sending", [](World &world) -> QWidget * {
             FeedbackSheet *sheet = openFeedback(world);
             formServer().holdRequests();
             world.atEnd([] { formServer().releaseHeld(); }, [sheet] { return !sheet->form().isSubmittingFeedback; });
             return sent(world, sheet, [] { return !formServer().requests().isEmpty(); });
         } });
    add({ "feedback", "failed", [](World &world) -> QWidget * {
             FeedbackSheet *sheet = openFeedback(world);
             formServer().answer(500);
             return sent(world, sheet, [sheet] { return sheet->form().feedbackSubmissionError.has_value(); });
         } });
    add({ "feedback", "thanks", [](World &world) -> QWidget * {
             FeedbackSheet *sheet = openFeedback(world);
             return sent(world, sheet, [sheet] { return sheet->form().hasSubmittedFeedback; });
         } });
    add({ "feedback", "not-configured", [](World &world) -> QWidget * {
             FeedbackSheet *sheet = openFeedback(world, false);
             fill(sheet);
             return sheet;
         } });
    add({ "terms", "top", [](World &world) -> QWidget * {
             return terms(world, false);
         } });
    add({ "terms", "end", [](World &world) -> QWidget * {
             return terms(world, true);
         } });
    // On the qt6ct dark desktop with its style sheets ticked: the e-mail field beside the message.
    Gallery::addQt6ctDarkVariantOf(QStringLiteral("feedback"), QStringLiteral("filled"), true);
    return true;
}();

} // namespace
