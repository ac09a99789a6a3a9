/*
 * Checks the terms sheet that the sidebar opens: it shows a header and eight section cards in
 * content order, redraws them in the new language while it stays open, scrolls its cards under a
 * fixed header, and has a close button as its only control. The fixture reads back what the sheet
 * shows through its SectionHeader children, builds the expected list from TermsAndPrivacyContent
 * for a language, and checks each card's height against its text. The expected and shown lists
 * share one layout, so the test compares them whole and then picks entries by index.
 */
#include "mainwindow/TermsAndPrivacySheet.h"

#include "MainWindowFixture.h"
#include "mainwindow/SectionHeader.h"
#include "mainwindow/TermsAndPrivacyContent.h"

#include <QScrollArea>
#include <QScrollBar>

namespace {

class TermsAndPrivacySheetTest : public MainWindowFixture
{
protected:
    // qobject_cast yields null when the view has no terms sheet or it has another type, so callers
    // assert on null before using it.
    TermsAndPrivacySheet *sheet() { return qobject_cast<TermsAndPrivacySheet *>(view().termsSheet()); }

    // Every title and body the sheet shows, in order, header first.
    QStringList shownTexts()
    {
        QStringList texts;
        // Each header adds two entries, title then subtitle, which gives the same title and body
        // pairs that contentIn builds.
        for (const SectionHeader *header : sheet()->findChildren<SectionHeader *>()) {
            texts << header->title()->text() << header->subtitle()->text();
        }
        return texts;
    }

    // Whether every section card is as tall as its wrapped text needs (none is squeezed to fit the scroll area).
    bool cardsFitTheirText()
    {
        // Cards are named terms.section.1 through terms.section.8; a missing card counts as not
        // fitting, so a lost section fails here as well.
        for (int index = 1; index <= 8; ++index) {
            QWidget *card = sheet()->findChild<QWidget *>(QStringLiteral("terms.section.%1").arg(index));
            if (!card || card->height() < card->heightForWidth(card->width())) {
                return false;
            }
        }
        return true;
    }

    // The list is the header title and subtitle, then each section's title and body: with eight
    // sections that is 18 entries, and section i's title sits at 2 + 2 * i.
    static QStringList contentIn(AssistantLanguageOption language)
    {
        QStringList texts { TermsAndPrivacyContent::title.in(language), TermsAndPrivacyContent::subtitle.in(language) };
        for (const TermsAndPrivacyContent::Section &section : TermsAndPrivacyContent::sections()) {
            texts << section.title.in(language) << section.body.in(language);
        }
        return texts;
    }
};

} // namespace

TEST_F(TermsAndPrivacySheetTest, TheSidebarOpensEightSectionsThatFollowTheLanguageAndOnlyCloseChangesTheSheet)
{
    auth().start();
    view().show();
    click(QStringLiteral("sidebar.terms"));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->windowModality(), Qt::WindowModal);

    const QStringList english = contentIn(AssistantLanguageOption::english);
    EXPECT_EQ(shownTexts(), english);
    // The layout settles only after posted events run, so the check polls for up to 2000 ms
    // instead of reading the heights once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return cardsFitTheirText(); }, 2000));
    EXPECT_EQ(english.mid(0, 3),
        (QStringList { QStringLiteral("Pemo terms and use"),
            QStringLiteral("A plain-language explanation of what Pemo does, what it "
                           "does not do, and how it should be used."),
            QStringLiteral("What Pemo can see") }));
    const QStringList titles { QStringLiteral("What Pemo can see"), QStringLiteral("What Pemo does not do"),
        QStringLiteral("Your responsibility when using it"), QStringLiteral("How your data is processed"),
        QStringLiteral("Your privacy rights"), QStringLiteral("Analytics and tracking"),
        QStringLiteral("Acceptable use"), QStringLiteral("Important") };
    for (qsizetype index = 0; index < titles.size(); ++index) {
        // The index skips the two header entries and each body, so index 0 reads entry 2 and index
        // 7 reads entry 16.
        EXPECT_EQ(english.at(2 + 2 * index), titles.at(index));
    }

    // A language change redraws every title and body while the sheet is open.
    companion().manager().setAssistantLanguage(AssistantLanguageOption::latinAmericanSpanish);
    const QStringList spanish = contentIn(AssistantLanguageOption::latinAmericanSpanish);
    EXPECT_EQ(shownTexts(), spanish);
    EXPECT_TRUE(QTest::qWaitFor([this] { return cardsFitTheirText(); }, 2000));
    EXPECT_EQ(spanish.first(), QStringLiteral("Términos y uso de Pemo"));
    // Entry 16 is the eighth section's title (2 + 2 * 7).
    EXPECT_EQ(spanish.at(16), QStringLiteral("Importante"));
    // Every entry must differ between the two languages, so any text left in English fails here.
    for (qsizetype index = 0; index < english.size(); ++index) {
        EXPECT_NE(english.at(index), spanish.at(index)) << english.at(index).toStdString();
    }
    // Entry 11 is the fifth section's body (2 + 2 * 4 + 1), which must end with the support
    // address.
    EXPECT_TRUE(spanish.at(11).contains(QStringLiteral("support@tandrel.com"))) << "the rights end with the address";

    // Taller than the sheet: the sections scroll under a header that stays.
    QScrollArea *scroll = sheet()->findChild<QScrollArea *>(QStringLiteral("terms.scroll"));
    ASSERT_NE(scroll, nullptr);
    // A maximum above zero means the content is taller than the viewport.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The close button lies outside the scroll area, so it stays in view while the sections
    // scroll.
    EXPECT_FALSE(scroll->isAncestorOf(sheet()->findChild<QWidget *>(QStringLiteral("terms.close"))));
    EXPECT_GE(sheet()->width(), TermsAndPrivacySheet::minimumSize.width());
    EXPECT_LE(sheet()->width(), TermsAndPrivacySheet::maximumWidth);

    // The close button is its only control and changes nothing else.
    const QList<QAbstractButton *> buttons = sheet()->findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->objectName(), QStringLiteral("terms.close"));
    buttons.first()->click();
    // Closing only hides the sheet: the home tab stays selected and the Spanish language stays
    // chosen.
    EXPECT_FALSE(view().showTermsSheet());
    EXPECT_EQ(view().selectedTab(), PemoMainWindowView::MainWindowTab::home);
    EXPECT_EQ(companion().manager().selectedAssistantLanguageOption(), AssistantLanguageOption::latinAmericanSpanish);
}
