/*
 * Table-driven test of SettingsTabModel::accountCard. Each case feeds an optional e-mail, error
 * and info message and a language, and checks four things it returns: the signed-in flag, the
 * notice line, the single optional message and whether that message is an error. Each case is
 * checked field by field, with its name attached to any failure.
 */
#include "mainwindow/SettingsTabModel.h"

#include <gtest/gtest.h>

TEST(SettingsTabModelTest, TheAccountCardTurnsOnTheEmailAndShowsOneMessageAtMost)
{
    using SettingsTabModel::accountCard;
    const auto english = AssistantLanguageOption::english;
    const auto spanish = AssistantLanguageOption::latinAmericanSpanish;
    // An empty optional that stands for an absent input or an expected absent message.
    const std::optional<QString> none;
    // Holds the four inputs given to accountCard, then the four outputs expected from it.
    struct Case {
        const char *name;
        std::optional<QString> email, error, info;
        AssistantLanguageOption language;
        bool signedIn;
        QString notice;
        std::optional<QString> message;
        bool isError;
    };
    // The blank e-mail of two spaces must count as signed out. The case with both an error and an
    // info expects only the error, flagged as one. The last case separates an info that is an
    // empty QString from no info at all: the empty string must come back as a present, empty
    // message.
    const Case cases[] = {
        { .name = "signed in",
            .email = QStringLiteral("ada@example.test"),
            .error = none,
            .info = none,
            .language = english,
            .signedIn = true,
            .notice = QStringLiteral("Signed in as ada@example.test"),
            .message = none,
            .isError = false },
        { .name = "signed in, Spanish",
            .email = QStringLiteral("ada@example.test"),
            .error = none,
            .info = QStringLiteral("Password updated successfully."),
            .language = spanish,
            .signedIn = true,
            .notice = QStringLiteral("Sesión iniciada como ada@example.test"),
            .message = QStringLiteral("Password updated successfully."),
            .isError = false },
        { .name = "signed out",
            .email = none,
            .error = none,
            .info = none,
            .language = english,
            .signedIn = false,
            .notice = QStringLiteral("You are not signed in yet."),
            .message = none,
            .isError = false },
        { .name = "a blank e-mail reads as signed out",
            .email = QStringLiteral("  "),
            .error = none,
            .info = none,
            .language = spanish,
            .signedIn = false,
            .notice = QStringLiteral("Todavía no has iniciado sesión."),
            .message = none,
            .isError = false },
        { .name = "the error wins over the notice",
            .email = none,
            .error = QStringLiteral("offline"),
            .info = QStringLiteral("Account created."),
            .language = english,
            .signedIn = false,
            .notice = QStringLiteral("You are not signed in yet."),
            .message = QStringLiteral("offline"),
            .isError = true },
        { .name = "an empty message still has its row",
            .email = QStringLiteral("ada@example.test"),
            .error = none,
            .info = QString(),
            .language = english,
            .signedIn = true,
            .notice = QStringLiteral("Signed in as ada@example.test"),
            .message = QString(),
            .isError = false },
    };
    for (const Case &c : cases) {
        // Labels every failure inside this iteration with the case's name, so a failing row of the
        // table can be told apart.
        SCOPED_TRACE(c.name);
        const SettingsTabModel::AccountCard card = accountCard(c.email, c.error, c.info, c.language);
        EXPECT_EQ(card.signedIn, c.signedIn);
        EXPECT_EQ(card.notice, c.notice);
        // Compares the optionals themselves, so an absent message and a present empty one do not
        // match.
        EXPECT_EQ(card.message, c.message);
        EXPECT_EQ(card.messageIsError, c.isError);
    }
}
