// On the qt6ct dark desktop with qt6ct's style sheets ticked (an application style sheet, as many users have it), the
// sign-in form's fields look as they do without one: the same outline on the page and, on the focused field, the same
// highlight; in both languages. Checked by this test program started on that desktop.

#include "Gallery.h"
#include "support/Qt6ctDarkDesktop.h"
#include "support/TextContrast.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The field as the window shows it, with a margin of the page around it.
QImage pictureOf(QWidget *frame, QWidget *field)
{
    const QRect place(field->mapTo(frame, QPoint(0, 0)), field->size());
    return frame->grab(place.adjusted(-2, -2, 2, 2)).toImage().convertToFormat(QImage::Format_RGB32);
}

// The field's picture once it has stopped changing (its focus fades in over 0.15 s).
QImage settledPictureOf(QWidget *frame, QWidget *field)
{
    QImage last = pictureOf(frame, field);
    QImage now;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::qWait(20);
            now = pictureOf(frame, field);
            const bool same = now == last;
            last = now;
            return same;
        },
        5000));
    return now;
}

// Where the outline and the page meet, not the text: a band three pixels deep along the picture's edges, past the
// margin.
QList<QPoint> outlineBand(const QImage &picture)
{
    QList<QPoint> points;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int fromEdge = std::min({ x, y, picture.width() - 1 - x, picture.height() - 1 - y });
            if (fromEdge < 5) {
                points.append(QPoint(x, y));
            }
        }
    }
    return points;
}

// The outline's colour half-way down the field's left edge.
QRgb leftEdge(const QImage &picture)
{
    return picture.pixel(2, picture.height() / 2);
}

} // namespace

TEST(GalleryStyleSheetsTest, TheSignInFieldsShowTheirOutlineAndFocusUnderTheThemesStyleSheets)
{
    if (!Qt6ctDarkDesktop::hasStyleSheets()) {
        Qt6ctDarkDesktop qt6ct(true);
        ASSERT_TRUE(qt6ct.isValid()) << "qt6ct is not installed";
        EXPECT_TRUE(qt6ct.runTests(QStringLiteral("GalleryStyleSheetsTest.*")));
        return;
    }
    const Gallery::Screen *signIn = nullptr;
    for (const Gallery::Screen &screen : Gallery::screens()) {
        if (screen.screen == QLatin1String("home") && screen.state == QLatin1String("signin-qt6ct-dark-style-sheets")) {
            signIn = &screen;
        }
    }
    ASSERT_NE(signIn, nullptr) << "the sign-in form is no longer pictured on this desktop";
    for (const auto &[language, code] : Gallery::languages) {
        SCOPED_TRACE(code.toStdString());
        const bool shown = Gallery::visit(*signIn, language, [](QWidget *frame) {
            // The theme's style sheets are in force.
            const QString styleSheet = qApp->styleSheet();
            ASSERT_FALSE(styleSheet.isEmpty());
            auto *email = frame->findChild<QLineEdit *>(QStringLiteral("auth.email"));
            auto *password = frame->findChild<QLineEdit *>(QStringLiteral("auth.password"));
            ASSERT_TRUE(email && password);
            ASSERT_TRUE(email->hasFocus()) << "the form hands the e-mail field the focus";
            QList<QImage> with;
            for (QLineEdit *field : { email, password }) {
                with.append(settledPictureOf(frame, field));
            }

            // The same fields without an application style sheet.
            qApp->setStyleSheet(QString());
            for (int i = 0; i < 2; ++i) {
                QLineEdit *field = i == 0 ? email : password;
                const QImage without = settledPictureOf(frame, field);
                ASSERT_EQ(with[i].size(), without.size()) << field->objectName().toStdString();
                int differing = 0;
                for (const QPoint &point : outlineBand(without)) {
                    differing += with[i].pixel(point) != without.pixel(point) ? 1 : 0;
                }
                EXPECT_EQ(differing, 0) << field->objectName().toStdString() << ": the outline with the style sheets, "
                                        << QColor(leftEdge(with[i])).name().toStdString() << ", without, "
                                        << QColor(leftEdge(without)).name().toStdString();
            }
            qApp->setStyleSheet(styleSheet);

            // What a person sees with them: each field's outline on the page (a white box on the near-white page
            // reads 1.04:1), and the focused one's highlight.
            const QRgb page = with[1].pixel(0, with[1].height() / 2);
            EXPECT_GT(TextContrast::ratio(page, leftEdge(with[1])), 1.1)
                << "unfocused outline " << QColor(leftEdge(with[1])).name().toStdString() << " on "
                << QColor(page).name().toStdString();
            EXPECT_GT(TextContrast::ratio(page, leftEdge(with[0])), 1.6)
                << "focused outline " << QColor(leftEdge(with[0])).name().toStdString() << " on "
                << QColor(page).name().toStdString();
        });
        EXPECT_TRUE(shown);
    }
}
