// What a screen reader hears of every window state the gallery pictures, and of the tray panel, in both languages,
// read from the accessibility tree as the screen reader reads it: every control that takes the keyboard focus has a
// name and the role of what it is (a button, a field, a choice of one, a choice of several, a tab, or a named
// region), and every choice says whether it is chosen. The groups where only one may be chosen are radio buttons with
// at most one checked; the sources are check boxes.

#include "Gallery.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct Control {
    QString path; // object names from the window down, for failure messages
    QString objectName;
    QAccessible::Role role;
    QAccessible::State state;
    QString name;
};

// The controls a person reaches with the keyboard, found by walking the accessibility tree down from `root`, showing
// objects only.
void collect(QAccessibleInterface *node, const QString &path, QList<Control> &controls, int depth = 0)
{
    if (!node || !node->isValid() || depth > 60 || node->state().invisible) {
        return;
    }
    QObject *object = node->object();
    const QString objectName = object ? object->objectName() : QString();
    const QString here
        = path + u'/' + (objectName.isEmpty() && object ? object->metaObject()->className() : objectName);
    // What Tab reaches, and wherever the focus rests now (a region the program gives it to); a widget that passes
    // its focus on to another (a field's box, a scrolling text's viewport) is heard as that one.
    auto *widget = qobject_cast<QWidget *>(object);
    if ((node->state().focusable || node->state().focused) && !(widget && widget->focusProxy())) {
        controls.append({ here, objectName, node->role(), node->state(), node->text(QAccessible::Name) });
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collect(node->child(i), here, controls, depth + 1);
    }
}

// The roles a focusable object may have: what a person can act on, or a region named for what it holds.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::Grouping:
    case QAccessible::Pane:
        return true;
    default:
        return false;
    }
}

// The one-of-several groups of each state, by the object names of their members, and the several-of-several ones.
struct Group {
    QString state; // "<screen>-<state>"
    QRegularExpression members;
    QAccessible::Role role;
};
const QList<Group> groups {
    { QStringLiteral("intake-2-language"), QRegularExpression(QStringLiteral("^onboarding\\.language\\.")),
        QAccessible::RadioButton },
    { QStringLiteral("intake-3-source"), QRegularExpression(QStringLiteral("^onboarding\\.channel\\.")),
        QAccessible::RadioButton },
    { QStringLiteral("intake-5-goal-ready"),
        QRegularExpression(QStringLiteral("^onboarding\\.goal\\.(suggestion\\.\\d+|other)$")),
        QAccessible::RadioButton },
    { QStringLiteral("intake-5-goal-other"),
        QRegularExpression(QStringLiteral("^onboarding\\.goal\\.(suggestion\\.\\d+|other)$")),
        QAccessible::RadioButton },
    { QStringLiteral("intake-7-personality"), QRegularExpression(QStringLiteral("^onboarding\\.personality\\.")),
        QAccessible::RadioButton },
    { QStringLiteral("intake-6-sources-ready"), QRegularExpression(QStringLiteral("^onboarding\\.source\\.")),
        QAccessible::CheckBox },
    { QStringLiteral("feedback-form"), QRegularExpression(QStringLiteral("^feedback\\.category\\.")),
        QAccessible::RadioButton },
    { QStringLiteral("panel-ready"), QRegularExpression(QStringLiteral("^languageRow_")), QAccessible::RadioButton },
    { QStringLiteral("panel-ready"), QRegularExpression(QStringLiteral("^cursorModeRow_")), QAccessible::RadioButton },
    { QStringLiteral("settings-top"), QRegularExpression(QStringLiteral("^preferences\\.language\\.")),
        QAccessible::RadioButton },
};

// Controls whose name is a text of their own (not one shown inside them), in English and Spanish.
struct Named {
    QString state;
    QString objectName;
    QString english;
    QString spanish;
};
const QList<Named> names {
    { QStringLiteral("intake-1-name"), QStringLiteral("onboarding.name.edit"),
        QStringLiteral("What should Pemo call you?"), QStringLiteral("¿Cómo debería llamarte Pemo?") },
    { QStringLiteral("intake-5-goal-other"), QStringLiteral("onboarding.goal.editor.edit"),
        QStringLiteral("What do you want Pemo to help with?"), QStringLiteral("¿Con qué quieres que te ayude Pemo?") },
    { QStringLiteral("panel-ready"), QStringLiteral("closeButton"), QStringLiteral("Close"), QStringLiteral("Cerrar") },
    { QStringLiteral("panel-signed-out"), QStringLiteral("closeButton"), QStringLiteral("Close"),
        QStringLiteral("Cerrar") },
    { QStringLiteral("intake-2-language"), QStringLiteral("onboarding.header.back"), QStringLiteral("Back"),
        QStringLiteral("Atrás") },
    // The step without a field or a choice rests the focus on the questionnaire itself.
    { QStringLiteral("intake-4-how-it-works-ready"), QStringLiteral("onboarding.shell"),
        QStringLiteral("How Pemo gets to know you"), QStringLiteral("Cómo Pemo te va conociendo") },
    { QStringLiteral("terms-top"), QStringLiteral("terms.scroll"), QStringLiteral("Pemo terms and use"),
        QStringLiteral("Términos y uso de Pemo") },
};

} // namespace

class GalleryAccessibilityTest : public testing::TestWithParam<Gallery::Screen>
{
};

TEST_P(GalleryAccessibilityTest, EveryFocusableControlHasANameARoleAndItsState)
{
    const Gallery::Screen &screen = GetParam();
    const QString state = screen.screen + u'-' + screen.state;
    // Its request is held unanswered past the look, and its task outlives a program that runs only this state.
    if (screen.state.contains(QLatin1String("sending"))) {
        GTEST_SKIP() << "its controls are those of the filled form";
    }
    if (screen.screen == QLatin1String("card")) {
        GTEST_SKIP() << "the card beside the pointer never takes the keyboard";
    }
    for (const auto &[language, code] : Gallery::languages) {
        SCOPED_TRACE((state + u'-' + code).toStdString());
        const bool english = language == AssistantLanguageOption::english;
        const bool shown = Gallery::visit(screen, language, [&](QWidget *frame) {
            QList<Control> controls;
            collect(QAccessible::queryAccessibleInterface(frame->window()), QString(), controls);
            ASSERT_FALSE(controls.isEmpty());
            for (const Control &control : std::as_const(controls)) {
                const std::string where = control.path.toStdString();
                EXPECT_FALSE(control.name.trimmed().isEmpty()) << where << ": no name";
                EXPECT_TRUE(isControlRole(control.role)) << where << ": role " << control.role;
                if (control.role == QAccessible::RadioButton || control.role == QAccessible::CheckBox) {
                    EXPECT_TRUE(control.state.checkable) << where << ": a choice that does not say it is chosen";
                }
                if (control.state.checkable) {
                    EXPECT_TRUE(control.role == QAccessible::RadioButton || control.role == QAccessible::CheckBox)
                        << where << ": a checkable " << control.role;
                }
            }
            for (const Group &group : groups) {
                if (group.state != state) {
                    continue;
                }
                int members = 0;
                int checked = 0;
                for (const Control &control : std::as_const(controls)) {
                    if (group.members.match(control.objectName).hasMatch()) {
                        ++members;
                        checked += control.state.checked ? 1 : 0;
                        EXPECT_EQ(control.role, group.role) << control.path.toStdString();
                    }
                }
                EXPECT_GT(members, 1) << group.members.pattern().toStdString();
                if (group.role == QAccessible::RadioButton) {
                    EXPECT_LE(checked, 1) << group.members.pattern().toStdString();
                }
            }
            for (const Named &named : names) {
                if (named.state != state) {
                    continue;
                }
                const auto control = std::find_if(controls.cbegin(), controls.cend(),
                    [&](const Control &c) { return c.objectName == named.objectName; });
                ASSERT_NE(control, controls.cend()) << named.objectName.toStdString() << " has and takes no focus";
                EXPECT_EQ(control->name, english ? named.english : named.spanish);
            }
        });
        EXPECT_TRUE(shown);
    }
}

// The states of the plain desktop: the dark and qt6ct ones show the same controls.
INSTANTIATE_TEST_SUITE_P(Gallery, GalleryAccessibilityTest, testing::ValuesIn([] {
    QList<Gallery::Screen> plain;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        if (!screen.darkDesktop && !screen.qt6ctDarkDesktop && screen.screen != QLatin1String("face")) {
            plain.append(screen);
        }
    }
    return plain;
}()),
    [](const testing::TestParamInfo<Gallery::Screen> &state) {
        QString name = state.param.screen + u'_' + state.param.state;
        name.replace(u'-', u'_');
        return name.toStdString();
    });
