/*
 * A table-driven test of SettingsEdit::takeInto. It merges the file as read now against what was
 * last written (before, or nullopt when none was) into the values held in memory. In these cases
 * the file's value replaces the held one unless the key is unsaved and not generated. The returned
 * list names each key whose held value changed as a result.
 */
#include "core/SettingsEdit.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Three plain key strings. In a QVariantMap they sort as cursor, then device, then language, and
// taken lists keys in that order.
const QString language = QStringLiteral("selectedAssistantLanguageOption");
const QString cursor = QStringLiteral("cursorVisibilityMode");
const QString device = QStringLiteral("pemoDeviceIdentifier");

} // namespace

// Who wins for each key when the file was changed outside Pemo: the file where Pemo has not changed the key since its
// last write or only made its value up; Pemo where the user changed it in this run.
TEST(SettingsEditTest, TheFileWinsExceptWherePemoChangedAValueItHasNotWritten)
{
    const QVariantMap written { { language, QStringLiteral("english") }, { cursor, QStringLiteral("visible") } };
    // before is what was last written, now is the file as read, and held is memory before the
    // merge. unsaved and generated mark held keys. expected is held after the merge, and taken is
    // the list takeInto returns.
    const struct {
        const char *name;
        std::optional<QVariantMap> before;
        QVariantMap now;
        QVariantMap held;
        QSet<QString> unsaved;
        QSet<QString> generated;
        QVariantMap expected;
        QStringList taken;
    } cases[] = {
        { "a value edited", written, { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } },
            written, {}, {}, { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } },
            { language } },
        { "a key removed", written, { { cursor, QStringLiteral("visible") } }, written, {}, {},
            { { cursor, QStringLiteral("visible") } }, { language } },
        { "a value Pemo changed and has not written", written,
            { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } },
            { { language, QStringLiteral("english") }, { cursor, QStringLiteral("subtle") } }, { cursor }, {},
            { { language, QStringLiteral("es") }, { cursor, QStringLiteral("subtle") } }, { language } },
        { "the same value on both sides", written,
            { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } },
            { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } }, { language }, {},
            { { language, QStringLiteral("es") }, { cursor, QStringLiteral("visible") } }, {} },
        { "a file met for the first time", std::nullopt,
            { { language, QStringLiteral("english") }, { cursor, QStringLiteral("visible") },
                { device, QStringLiteral("stored") } },
            { { cursor, QStringLiteral("subtle") }, { device, QStringLiteral("made") } }, { cursor, device },
            { device },
            { { language, QStringLiteral("english") }, { cursor, QStringLiteral("subtle") },
                { device, QStringLiteral("stored") } },
            { device, language } },
        { "a made-up value the file has none for", std::nullopt, { { language, QStringLiteral("english") } },
            { { device, QStringLiteral("made") } }, { device }, { device },
            { { language, QStringLiteral("english") }, { device, QStringLiteral("made") } }, { language } },
    };
    // Worked case "a file met for the first time": cursor is unsaved and not generated, so subtle
    // stays. device is unsaved but generated, so the file's "stored" replaces "made". language
    // comes only from the file, so taken is {device, language}. In "the same value on both sides"
    // nothing changes, so taken is empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap held = c.held;
        // takeInto edits held in place. Working on a copy keeps the const table usable for every
        // case.
        const QStringList taken = SettingsEdit { c.before, c.now }.takeInto(held, c.unsaved, c.generated);
        EXPECT_EQ(held, c.expected);
        EXPECT_EQ(taken, c.taken);
    }
}
