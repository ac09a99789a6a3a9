/*
 * Checks XdgAutostartLoginItem against autostart entries written into a temporary folder.
 * Registering writes the entry, and a helper reads its Exec value back the way a desktop session
 * would. The tests then compare status() with what the entry holds. The first test runs awkward
 * program paths (spaces, quotes, shell characters, non-ASCII) through registerItem and expects
 * exactly the program plus the login argument back. The second writes entries by hand and checks
 * status before and after registering, and the third checks only where the standard entry lives.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

// What a desktop makes of an Exec value: the key file's string unescaping, field codes, then the quoting rules.
QStringList launchedArguments(const QString &entryPath)
{
    GKeyFile *file = g_key_file_new();
    QStringList arguments;
    // Any failure gives an empty list, which never equals the expected two arguments, so the
    // assertion fails instead of crashing. The failures are a missing or unparsable file, no Exec
    // key, or quoting g_shell_parse_argv rejects.
    if (g_key_file_load_from_file(file, QFile::encodeName(entryPath).constData(), G_KEY_FILE_NONE, nullptr)) {
        gchar *exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        if (exec) {
            // The key-file escapes are already undone by g_key_file_get_string; the only field
            // code handled here is %%, so an Exec holding "100%%" yields "100%". Any other field
            // code stays as written.
            const QByteArray expanded = QByteArray(exec).replace("%%", "%");
            gint argc = 0;
            gchar **argv = nullptr;
            // Splits with shell-like quoting and backslash rules but runs nothing, so `$HOME` or
            // backticks survive as literal text only if the entry quoted them.
            if (g_shell_parse_argv(expanded.constData(), &argc, &argv, nullptr)) {
                for (gint i = 0; i < argc; ++i) {
                    arguments.append(QString::fromUtf8(argv[i]));
                }
                g_strfreev(argv);
            }
            g_free(exec);
        }
    }
    g_key_file_free(file);
    return arguments;
}

// Creates the folder chain, writes a one-line shell script there and returns its full path, so the
// item is given a program that exists on disk.
QString makeExecutable(const QString &directory, const QString &name)
{
    QDir().mkpath(directory);
    const QString path = directory + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    // Owner read, write and execute only.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(XdgAutostartLoginItemTest, ExecLineStartsExactlyTheProgram)
{
    QTemporaryDir root;
    const QStringList names { QStringLiteral("pemo"), QStringLiteral("my apps/pemo"),
        QStringLiteral("100% \"real\" $HOME `x`"), QStringLiteral("back\\slash;&|*?'quote'"),
        QStringLiteral("ñandú/pemo") };
    for (const QString &name : names) {
        // QFileInfo(name).path() is "." for a bare name, so "pemo" lands at bundle/./pemo while
        // "ñandú/pemo" lands at bundle/ñandú/pemo.
        const QString program = makeExecutable(
            root.path() + QStringLiteral("/bundle/") + QFileInfo(name).path(), QFileInfo(name).fileName());
        const QString entry = root.path() + QStringLiteral("/autostart/com.tandrel.pemo.desktop");
        // Each name registers into an absent entry, not over the previous name's.
        QFile::remove(entry);
        XdgAutostartLoginItem item(entry, program);
        // registerItem's optional holds a value only on failure, so no value means the entry was
        // written.
        ASSERT_FALSE(item.registerItem().has_value()) << name.toStdString();
        // Started at login with the argument that tells that start from the user's own.
        EXPECT_EQ(launchedArguments(entry), (QStringList { program, LoginItem::startedAtLoginArgument }))
            << name.toStdString();
        EXPECT_EQ(item.status(), LoginItem::Status::enabled) << name.toStdString();
    }
    // A program path containing a newline makes execLine return no value.
    EXPECT_FALSE(XdgAutostartLoginItem::execLine(QStringLiteral("/opt/pe\nmo")).has_value());
}

TEST(XdgAutostartLoginItemTest, StatusFollowsTheEntry)
{
    QTemporaryDir root;
    const QString program = makeExecutable(root.path() + QStringLiteral("/Pemo/bin"), QStringLiteral("pemo"));
    const QString entry = root.path() + QStringLiteral("/autostart/com.tandrel.pemo.desktop");
    // The Exec text the item itself would write for this program; dereferenced directly since this
    // path has no newline.
    const QString exec = *XdgAutostartLoginItem::execLine(program);

    struct Case {
        const char *name;
        std::optional<QByteArray> content;
        LoginItem::Status expected;
        bool registerSucceeds;
    };
    // A registered entry of this program, relying on "--started-at-login" being the text of
    // LoginItem::startedAtLoginArgument.
    const QByteArray current = "[Desktop Entry]\nType=Application\nExec=" + exec.toUtf8() + " --started-at-login\n";
    // Absent, argument-less, other-program and unreadable entries all read as notRegistered and
    // registering overwrites them. Entries the user switched off with Hidden or
    // X-GNOME-Autostart-enabled read as requiresApproval and refuse registration.
    const std::vector<Case> cases {
        { "absent", std::nullopt, LoginItem::Status::notRegistered, true },
        { "this copy", current, LoginItem::Status::enabled, true },
        { "this copy, written without the start-at-login argument",
            "[Desktop Entry]\nType=Application\nExec=" + exec.toUtf8() + "\n", LoginItem::Status::notRegistered, true },
        { "another copy", "[Desktop Entry]\nType=Application\nExec=\"/old/Pemo/bin/pemo\"\n",
            LoginItem::Status::notRegistered, true },
        { "damaged", "garbage", LoginItem::Status::notRegistered, true },
        { "hidden by the user", current + "Hidden=true\n", LoginItem::Status::requiresApproval, false },
        { "switched off by the user", current + "X-GNOME-Autostart-enabled=false\n",
            LoginItem::Status::requiresApproval, false },
    };
    for (const Case &c : cases) {
        // Every case starts from no file, then writes its own content if it has any.
        QFile::remove(entry);
        if (c.content) {
            QDir().mkpath(root.path() + QStringLiteral("/autostart"));
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        XdgAutostartLoginItem item(entry, program);
        EXPECT_EQ(item.status(), c.expected) << c.name;
        EXPECT_EQ(!item.registerItem().has_value(), c.registerSucceeds) << c.name;
        // After registering, status is enabled on success and otherwise unchanged. For example,
        // "hidden by the user" stays requiresApproval.
        EXPECT_EQ(item.status(), c.registerSucceeds ? LoginItem::Status::enabled : c.expected) << c.name;
    }

    // The entry file still holds the last case's switched-off content here; a missing program
    // still reports notFound and registration fails.
    XdgAutostartLoginItem missing(entry, root.path() + QStringLiteral("/nowhere/pemo"));
    EXPECT_EQ(missing.status(), LoginItem::Status::notFound);
    EXPECT_TRUE(missing.registerItem().has_value());
}

TEST(XdgAutostartLoginItemTest, StandardEntryIsInTheUsersAutostartFolder)
{
    // Only the suffix is checked; the folder before it is left unchecked.
    EXPECT_TRUE(
        XdgAutostartLoginItem::standardEntryPath().endsWith(QStringLiteral("/autostart/com.tandrel.pemo.desktop")));
}
