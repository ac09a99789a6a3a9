/*
 * Checks that JsonObjectWriter writes members in the order they are added, leaves out optional
 * members that hold no value, and inlines a nested writer as an object. It also checks that its
 * string escaping lets Qt's JSON parser read every sample back unchanged.
 */
#include "core/JsonObjectWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(JsonObjectWriterTest, KeepsMemberOrderLeavesOutAbsentMembersAndNests)
{
    JsonObjectWriter inner;
    inner.add(QStringLiteral("subject"), QStringLiteral("Hi"));
    JsonObjectWriter writer;
    writer.add(QStringLiteral("z"), QStringLiteral("1"))
        .addIfPresent(QStringLiteral("absent"), std::nullopt)
        .addIfPresent(QStringLiteral("a"), QStringLiteral("2"))
        .addObject(QStringLiteral("_o"), inner);
    // The expected text shows "z" before "a" as added, no key at all for the nullopt member, and
    // the inner writer's output placed whole under "_o"; an empty writer still gives a valid "{}".
    EXPECT_EQ(writer.toJson(), QByteArray(R"({"z":"1","a":"2","_o":{"subject":"Hi"}})"));
    EXPECT_EQ(JsonObjectWriter().toJson(), QByteArray("{}"));
}

TEST(JsonObjectWriterTest, EscapedStringsReadBackUnchanged)
{
    const QString samples[] = {
        QStringLiteral("quote \" and backslash \\"),
        QStringLiteral("lines\r\n\ttab"),
        QString::fromUtf8("ñandú 🙂 ✓"),
        QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F) + QStringLiteral("</script>"),
    };
    for (const QString &sample : samples) {
        JsonObjectWriter writer;
        writer.add(QStringLiteral("k"), sample);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(writer.toJson(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << writer.toJson().toStdString();
        EXPECT_EQ(document.object().value(QLatin1String("k")).toString(), sample);
    }
    EXPECT_EQ(JsonObjectWriter::quoted(QString(QChar(0x01))), QByteArray(R"("\u0001")"));
}
