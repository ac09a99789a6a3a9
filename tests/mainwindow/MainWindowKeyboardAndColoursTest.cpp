// The main window as a person without a mouse, or on a dark desktop, meets it: Tab reaches every control of the
// sign-in form and the sidebar, each visibly, and Space or Return uses it; the texts keep their contrast whatever
// palette the desktop hands over, errors included.

#include "MainWindowFixture.h"
#include "design/DSFocusRing.h"
#include "mainwindow/HomeTabView.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PreferenceRows.h"
#include "support/DarkDesktop.h"
#include "support/TextContrast.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

using TextContrast::luminance;

qreal contrast(QRgb a, QRgb b)
{
    return TextContrast::ratio(a, b);
}

// The lightest and the darkest pixel of `widget` as the window draws it: for text on a plain surface, the surface
// and the text.
struct Ink {
    QRgb surface = 0;
    QRgb text = 0;
};

Ink inkOf(QWidget *window, QWidget *widget)
{
    const QImage image = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
    Ink ink { qRgb(0, 0, 0), qRgb(255, 255, 255) };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (luminance(pixel) > luminance(ink.surface)) {
                ink.surface = pixel;
            }
            if (luminance(pixel) < luminance(ink.text)) {
                ink.text = pixel;
            }
        }
    }
    return ink;
}

class MainWindowKeyboardTest : public MainWindowFixture
{
protected:
    void showActive()
    {
        view().show();
        QApplication::setActiveWindow(&view());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    }

    QWidget *focused() { return QApplication::focusWidget(); }

    void pressTab() { QTest::keyClick(view().windowHandle(), Qt::Key_Tab); }
    QAbstractButton *button(const QString &name) { return find<QAbstractButton>(name); }
};

} // namespace

TEST_F(MainWindowKeyboardTest, TabReachesEveryControlOfTheSignInFormVisiblyAndReturnOrSpaceUsesIt)
{
    signOut();
    auth().start();
    showActive();
    ASSERT_EQ(focused(), field(QStringLiteral("auth.email"))) << "the form starts at the e-mail";

    // One round of Tab: every stop is a control a person can see, and the form's controls are all among them.
    QStringList stops;
    for (int press = 0; press < 30 && !stops.contains(focused()->objectName()); ++press) {
        QWidget *stop = focused();
        ASSERT_TRUE(stop->isVisible()) << "an invisible Tab stop: " << stop->metaObject()->className();
        ASSERT_FALSE(stop->size().isEmpty()) << stop->objectName().toStdString();
        ASSERT_FALSE(stop->objectName().isEmpty()) << "a Tab stop without a name: " << stop->metaObject()->className();
        stops << stop->objectName();
        pressTab();
    }
    for (const char *control : { "auth.google", "auth.email", "auth.password", "auth.forgotPassword", "auth.modeToggle",
             "auth.language", "sidebar.home", "sidebar.settings", "sidebar.terms", "sidebar.quit" }) {
        EXPECT_TRUE(stops.contains(QLatin1String(control)))
            << control << " not reached; stops: " << stops.join(u' ').toStdString();
    }
    // In the order they are read: the form from top to bottom.
    EXPECT_LT(stops.indexOf(QStringLiteral("auth.password")), stops.indexOf(QStringLiteral("auth.forgotPassword")));
    EXPECT_LT(stops.indexOf(QStringLiteral("auth.forgotPassword")), stops.indexOf(QStringLiteral("auth.modeToggle")));
    EXPECT_LT(stops.indexOf(QStringLiteral("auth.modeToggle")), stops.indexOf(QStringLiteral("auth.language")));

    // The focused control shows the ring; the others do not.
    auto *create = button(QStringLiteral("auth.modeToggle"));
    create->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(DSFocusRing::isShown(create));
    EXPECT_FALSE(DSFocusRing::isShown(button(QStringLiteral("auth.language"))));

    // Return on "Create account" switches the form (it submits nothing); held down, it acts once.
    QTest::keyClick(view().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(view().homeTab()->authenticationForm()->mode(), AuthenticationFormView::Mode::signUp);
    create->setFocus(Qt::TabFocusReason);
    QTest::keyPress(view().windowHandle(), Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(create, &repeat);
    QTest::keyRelease(view().windowHandle(), Qt::Key_Return);
    EXPECT_EQ(view().homeTab()->authenticationForm()->mode(), AuthenticationFormView::Mode::signIn);

    // Space on the language link switches the language.
    auto *language = button(QStringLiteral("auth.language"));
    language->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view().windowHandle(), Qt::Key_Space);
    EXPECT_EQ(companion().manager().selectedAssistantLanguageOption(), AssistantLanguageOption::latinAmericanSpanish);

    // The sidebar's tabs: the arrow keys move between them, Space opens one.
    auto *home = find<QAbstractButton>(QStringLiteral("sidebar.home"));
    home->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view().windowHandle(), Qt::Key_Down);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("sidebar.settings"));
    QTest::keyClick(view().windowHandle(), Qt::Key_Space);
    EXPECT_EQ(view().selectedTab(), PemoMainWindowView::MainWindowTab::settings);
    QTest::keyClick(view().windowHandle(), Qt::Key_Down);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("sidebar.settings")) << "the last tab stays";
    QTest::keyClick(view().windowHandle(), Qt::Key_Up);
    EXPECT_EQ(focused()->objectName(), QStringLiteral("sidebar.home"));
}

TEST_F(MainWindowKeyboardTest, EachRowOfPreferenceChipsIsOneGroupForTheArrowKeys)
{
    signIn();
    PreferenceRows rows(companion().manager());
    rows.show();
    QApplication::setActiveWindow(&rows);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows));
    const auto chip = [&rows](CursorVisibilityMode mode) {
        return rows.findChild<QAbstractButton *>(PreferenceRows::cursorChipName(mode));
    };
    chip(CursorVisibilityMode::visible)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(focused(), chip(CursorVisibilityMode::subtle));
    QTest::keyClick(rows.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(companion().manager().cursorVisibilityMode(), CursorVisibilityMode::subtle);
    QTest::keyClick(rows.windowHandle(), Qt::Key_Right);
    QTest::keyClick(rows.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(focused(), chip(CursorVisibilityMode::hiddenUntilActive)) << "the last chip stays, not the next row";
    QTest::keyClick(rows.windowHandle(), Qt::Key_Left);
    QTest::keyClick(rows.windowHandle(), Qt::Key_Left);
    QTest::keyClick(rows.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(focused(), chip(CursorVisibilityMode::visible)) << "the first chip stays";
}

// A row of chips where one answer is chosen is one Tab stop: Tab and Shift+Tab come into it at the chosen chip,
// whichever of its ends they come from, so that Space there keeps the answer; the settings' preferences in both
// languages, and the feedback sheet's categories.
TEST_F(MainWindowKeyboardTest, TabAndShiftTabComeIntoARowOfChipsAtTheChosenOne)
{
    using Tab = PemoMainWindowView::MainWindowTab;
    const auto settingsIn = [this](AssistantLanguageOption language, CursorVisibilityMode mode) {
        return [this, language, mode] {
            companion().manager().setAssistantLanguage(language);
            companion().manager().setCursorVisibilityMode(mode);
            view().setSelectedTab(Tab::settings);
            showActive();
        };
    };
    const auto feedback = [this](const char *category) {
        return [this, category] {
            showActive();
            view().openFeedbackSheet();
            QDialog *sheet = view().feedbackSheet();
            ASSERT_TRUE(sheet);
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
            // The message takes the keyboard a moment after the sheet shows: before the user's keys start.
            scheduler.advance(std::chrono::seconds(1));
            if (category) {
                auto *chip = sheet->findChild<QAbstractButton *>(QLatin1String(category));
                QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
            }
        };
    };
    const struct {
        const char *what;
        std::function<void()> arrive;
        const char *from; // a control outside the row, where the user's keys start
        Qt::KeyboardModifiers direction;
        const char *members; // the chips' object names begin so
        const char *expected;
    } cases[] = {
        { "the languages, English chosen, by Tab",
            settingsIn(AssistantLanguageOption::english, CursorVisibilityMode::visible), "sidebar.quit", Qt::NoModifier,
            "preferences.language.", "preferences.language.english" },
        { "the languages, Español chosen, by Shift+Tab",
            settingsIn(AssistantLanguageOption::latinAmericanSpanish, CursorVisibilityMode::visible),
            "preferences.cursor.visible", Qt::ShiftModifier, "preferences.language.",
            "preferences.language.latin_american_spanish" },
        { "the cursor, Subtle chosen, by Tab",
            settingsIn(AssistantLanguageOption::english, CursorVisibilityMode::subtle), "preferences.language.english",
            Qt::NoModifier, "preferences.cursor.", "preferences.cursor.subtle" },
        { "the cursor, Sutil chosen, by Shift+Tab",
            settingsIn(AssistantLanguageOption::latinAmericanSpanish, CursorVisibilityMode::subtle),
            "shortcutRecorder.edit", Qt::ShiftModifier, "preferences.cursor.", "preferences.cursor.subtle" },
        { "the categories, Idea chosen, by Tab", feedback(nullptr), "feedback.close", Qt::NoModifier,
            "feedback.category.", "feedback.category.idea" },
        { "the categories, Idea chosen, by Shift+Tab", feedback(nullptr), "feedback.message", Qt::ShiftModifier,
            "feedback.category.", "feedback.category.idea" },
        { "the categories, Bug chosen by a click, by Shift+Tab", feedback("feedback.category.bug"), "feedback.message",
            Qt::ShiftModifier, "feedback.category.", "feedback.category.bug" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().setBoolean(MainWindowReadiness::hasCompletedRedesignOnboardingKey, true);
        signIn();
        c.arrive();
        ASSERT_FALSE(HasFatalFailure());
        QWidget *window = QApplication::activeWindow();
        ASSERT_TRUE(window);
        // Home holds the same preferences on its hidden page: the one shown.
        QWidget *from = nullptr;
        for (QWidget *candidate : window->findChildren<QWidget *>(QLatin1String(c.from))) {
            if (candidate->isVisible()) {
                from = candidate;
            }
        }
        ASSERT_TRUE(from) << c.from;
        from->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), from);
        // Tab until the focus is in the row (a control or two may lie between).
        for (int press = 0; press < 6 && focused() && !focused()->objectName().startsWith(QLatin1String(c.members));
             ++press) {
            QTest::keyClick(focused(), Qt::Key_Tab, c.direction);
        }
        QWidget *arrived = focused();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(arrived->objectName(), QLatin1String(c.expected));
        EXPECT_TRUE(DSFocusRing::isShown(arrived));
        closeView();
    }
}

TEST_F(MainWindowKeyboardTest, TextsKeepTheirContrastOnADarkDesktopAndErrorsReachFourAndAHalfToOne)
{
    struct Case {
        const char *name;
        bool darkDesktop;
    };
    signOut();
    auth().start();
    for (const Case c : { Case { "desktop palette light", false }, Case { "desktop palette dark", true } }) {
        std::optional<DarkDesktop> dark;
        if (c.darkDesktop) {
            dark.emplace();
        }
        view().resize(PemoMainWindowView::contentSize);
        view().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));

        // The window's surface stays the design's light one, and its texts dark on it.
        const QRgb surface = view().grab(QRect(300, 520, 1, 1)).toImage().pixel(0, 0);
        EXPECT_GT(luminance(surface), 0.8) << c.name;
        for (const char *label : { "auth.subtitle", "home.headline" }) {
            const Ink ink = inkOf(&view(), find(QLatin1String(label)));
            EXPECT_GE(contrast(ink.text, ink.surface), 4.5) << c.name << " " << label;
            EXPECT_LT(luminance(ink.text), luminance(ink.surface)) << c.name << " " << label;
        }
        // What a person types into a field, and the field it is typed in.
        QLineEdit *email = field(QStringLiteral("auth.email"));
        email->setText(QStringLiteral("ada@example.test"));
        const Ink typed = inkOf(&view(), email);
        EXPECT_GE(contrast(typed.text, typed.surface), 4.5) << c.name;
        EXPECT_GT(luminance(typed.surface), 0.8) << c.name;

        // An error in the notice row: the darker amber, readable on the row's own fill.
        auto *notice = new NoticeRow(&view());
        notice->setFixedWidth(300);
        notice->setMessage(QStringLiteral("Invalid login credentials"), true);
        notice->move(400, 10);
        notice->show();
        const Ink error = inkOf(&view(), notice->findChild<QLabel *>(QStringLiteral("message")));
        EXPECT_GE(contrast(error.text, error.surface), 4.5) << c.name;
        EXPECT_GT(qRed(error.text), qBlue(error.text)) << c.name << ": still amber";
        delete notice;

        // A sheet: its own window, drawn by the style where the kit draws nothing (the terms' scroll bar).
        view().openTermsSheet();
        QDialog *sheet = view().termsSheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << c.name;
        auto *scroll = sheet->findChild<QAbstractScrollArea *>(QStringLiteral("terms.scroll"));
        ASSERT_NE(scroll, nullptr);
        QScrollBar *bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << c.name;
        const Ink track = inkOf(sheet, bar);
        EXPECT_GT(luminance(track.surface), 0.8) << c.name << ": the scroll bar stays light";
        // Its handle stands out from the groove it runs in.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.subControls = QStyle::SC_All;
        const QRect handle
            = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QImage barPicture = bar->grab().toImage();
        const QPoint groove(bar->width() / 2, handle.bottom() + (bar->height() - handle.bottom()) / 2);
        ASSERT_LT(handle.bottom() + 4, bar->height()) << c.name << ": the page is long enough to show some groove";
        EXPECT_GE(contrast(barPicture.pixel(handle.center()), barPicture.pixel(groove)), 2.0) << c.name;
        const Ink title = inkOf(sheet, sheet->findChild<QWidget *>(QStringLiteral("terms.header")));
        EXPECT_GE(contrast(title.text, title.surface), 4.5) << c.name;
        sheet->reject();
        closeView();
    }
}
