#include "mainwindow/ApplicationKeyboard.h"
#include "mainwindow/SettingsTabViewTest.h"
#include "support/QtPrinters.h"

namespace {

using Tab = PemoMainWindowView::MainWindowTab;

// The settings tab beside another window of the application with a focused text field and an application-wide
// Control+Shift+K shortcut. The recorder reads the desktop's keyboard from the scripted key source the view is given;
// the application's own key events are hand-built and delivered as the application delivers a window system's.
class ShortcutRecorderViewTest
    : public SettingsTabViewTest
    , protected ApplicationKeyboard::FieldWindow
{
protected:
    // The other window's field, not the fixture's lookup of the view's fields by name.
    using ApplicationKeyboard::FieldWindow::field;

    void SetUp() override
    {
        SettingsTabViewTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openFieldWindow());
        view().installEventFilter(&viewKeys);
    }
    // The keyboard works: a letter reaches the field and the shortcut fires.
    void expectKeyboardWorks(const char *when)
    {
        SCOPED_TRACE(when);
        // The shortcut needs an active window of the application.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const QString before = field->text();
        const int activations = shortcutActivations;
        typeText(QStringLiteral("q"));
        pressControlShiftK();
        EXPECT_EQ(field->text(), before + QStringLiteral("q"));
        EXPECT_EQ(shortcutActivations, activations + 1);
    }
    // Recording: the view's window reacts to no key of its own.
    void expectViewStarved(const char *when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(recording());
        viewKeys.count = 0;
        ApplicationKeyboard::typeText(&view(), QStringLiteral("z"));
        ApplicationKeyboard::send(&view(), QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        ApplicationKeyboard::send(&view(), QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
        EXPECT_EQ(viewKeys.count, 0);
    }
    // The chord, as the desktop's keyboard reports it to the recorder.
    void pressOnDesktop(std::initializer_list<quint16> keys)
    {
        ASSERT_TRUE(shortcutKeys);
        ASSERT_TRUE(shortcutKeys->isRunning());
        for (quint16 key : keys) {
            if (shortcutKeys) {
                shortcutKeys->press(key);
            }
        }
    }

    QJsonObject stored() const
    {
        const auto data = UserDefaults::standard().data(QStringLiteral("pushToTalkShortcutConfiguration"));
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }
    QString pill() { return text(QStringLiteral("shortcutRecorder.shortcut")); }
    bool recording() { return view().findChild<ShortcutRecorderView *>()->recorder().isRecordingShortcut(); }

    ApplicationKeyboard::KeyCounter viewKeys;
    static constexpr quint16 control = FakeKeyEventSource::leftControl;
    static constexpr quint16 option = FakeKeyEventSource::leftOption;
    static constexpr quint16 shift = FakeKeyEventSource::leftShift;
    static constexpr quint16 kKey = 40;
};

} // namespace

TEST_F(ShortcutRecorderViewTest, RecordsTheDesktopsKeysAndTheShownShortcutFollows)
{
    openSettings();
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Edit"));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));

    click(QStringLiteral("shortcutRecorder.edit"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Cancel"));
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.hint")),
        QStringLiteral("Press your new shortcut. Use at least one modifier."));
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.hint")));
    EXPECT_EQ(shortcutKeyWindow, quint32(view().window()->winId())) << "the key source watches the view's window";
    expectViewStarved("recording");
    pressOnDesktop({ kKey });
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.error")), PushToTalkShortcutRecorder::validationError.english);
    shortcutKeys->release(kKey);

    pressOnDesktop({ control, shift, kKey });
    EXPECT_FALSE(recording());
    EXPECT_EQ(stored(),
        QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0x60000 }, { QStringLiteral("keyCode"), 40 },
            { QStringLiteral("keyDisplay"), QStringLiteral("k") } }));
    EXPECT_EQ(companion().manager().selectedPushToTalkShortcut(), BuddyPushToTalkShortcut::loadConfiguration());
    EXPECT_EQ(pill(), QStringLiteral("ctrl + shift + k"));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_FALSE(shortcutKeys) << "the key source goes with the recording";
    expectKeyboardWorks("after a recorded shortcut");

    // The bare Control+Option chord, let go in the other order: its two modifier bits and no key.
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ option, control });
    shortcutKeys->release(control);
    shortcutKeys->release(option);
    EXPECT_EQ(stored(), QJsonObject({ { QStringLiteral("modifierFlagsRawValue"), 0xC0000 } }));
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));

    // A chord another program holds is refused with its message, in the language of the moment.
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    shortcutGrabbedKeys = { 17 };
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ control, option, 17 });
    EXPECT_TRUE(recording());
    EXPECT_EQ(text(QStringLiteral("shortcutRecorder.error")),
        QStringLiteral("Otro programa o el escritorio ya usa este atajo. Elige uno diferente."));
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));

    // "Reset" during a recording ends it and goes back to Control + Option.
    setLanguage(AssistantLanguageOption::english);
    companion().manager().setPushToTalkShortcut({ 0x120000, 122, QStringLiteral("f1") });
    EXPECT_EQ(pill(), QStringLiteral("shift + super + f1"));
    setLanguage(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Cancelar"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.reset")), QStringLiteral("Restablecer"));
    click(QStringLiteral("shortcutRecorder.reset"));
    EXPECT_FALSE(recording());
    EXPECT_EQ(pill(), QStringLiteral("ctrl + alt"));
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Editar"));
    expectKeyboardWorks("after Reset");
}

TEST_F(ShortcutRecorderViewTest, TheKeyboardComesBackAfterCancelATabChangeAndTheViewGoingAway)
{
    openSettings();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording");
    click(QStringLiteral("shortcutRecorder.edit")); // Cancel
    EXPECT_FALSE(recording());
    EXPECT_FALSE(shortcutKeys);
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error"))) << "Cancel clears the error";
    expectKeyboardWorks("after Cancel");

    // Leaving the tab stops the recording and keeps its error, shown without the hint on the way back.
    click(QStringLiteral("shortcutRecorder.edit"));
    pressOnDesktop({ kKey });
    view().setSelectedTab(Tab::home);
    EXPECT_FALSE(recording());
    expectKeyboardWorks("after the tab change");
    view().setSelectedTab(Tab::settings);
    EXPECT_FALSE(recording()) << "coming back does not resume it";
    EXPECT_EQ(buttonText(QStringLiteral("shortcutRecorder.edit")), QStringLiteral("Edit"));
    EXPECT_TRUE(shown(QStringLiteral("shortcutRecorder.error")));
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.hint")));

    // The window going off screen stops it too.
    view().show();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording in a shown window");
    view().hide();
    EXPECT_FALSE(recording());
    expectKeyboardWorks("after the window went off screen");

    // And so does the view's destruction.
    view().show();
    click(QStringLiteral("shortcutRecorder.edit"));
    expectViewStarved("recording before the view goes");
    closeView();
    EXPECT_FALSE(shortcutKeys);
    expectKeyboardWorks("after the view went away");
    EXPECT_EQ(stored(), QJsonObject()) << "nothing was recorded";
}

TEST_F(ShortcutRecorderViewTest, TheCurrentShortcutStartsNoDictationWhileANewOneIsRecorded)
{
    using BuddyPushToTalkShortcut::ShortcutTransition;
    companion().manager().startCompanion();
    scheduler.runPending();
    openSettings();
    const auto pressAndRelease = [this] {
        GlobalPushToTalkShortcutMonitor &monitor = companion().manager().globalPushToTalkShortcutMonitor();
        Q_EMIT monitor.shortcutTransitionPublisher(ShortcutTransition::pressed);
        scheduler.runPending();
        Q_EMIT monitor.shortcutTransitionPublisher(ShortcutTransition::released);
        scheduler.runPending();
    };
    click(QStringLiteral("shortcutRecorder.edit"));
    pressAndRelease();
    EXPECT_EQ(companion().dictation->starts, 0);
    click(QStringLiteral("shortcutRecorder.edit")); // Cancel
    pressAndRelease();
    EXPECT_EQ(companion().dictation->starts, 1) << "once the recording ended, the shortcut is a question again";
}

TEST_F(ShortcutRecorderViewTest, OpeningTheFeedbackSheetEndsTheRecordingAndTheSheetGetsItsKeys)
{
    const BuddyPushToTalkShortcut::ShortcutConfiguration before { 0x60000, 35, QStringLiteral("p") };
    companion().manager().setPushToTalkShortcut(before);
    view().show();
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    openSettings();
    click(QStringLiteral("shortcutRecorder.edit"));
    ASSERT_TRUE(recording());

    click(QStringLiteral("support.sendFeedback"));
    ASSERT_TRUE(view().showFeedbackSheet());
    EXPECT_FALSE(recording());
    EXPECT_FALSE(shortcutKeys);
    EXPECT_FALSE(shown(QStringLiteral("shortcutRecorder.error")));
    // What is typed into the sheet is the sheet's.
    auto *message = view().feedbackSheet()->findChild<QPlainTextEdit *>();
    ASSERT_NE(message, nullptr);
    message->setFocus();
    ApplicationKeyboard::typeText(message, QStringLiteral("hello World"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("hello World"));
    EXPECT_EQ(BuddyPushToTalkShortcut::loadConfiguration(), before);
    EXPECT_EQ(pill(), QStringLiteral("ctrl + shift + p"));
}
