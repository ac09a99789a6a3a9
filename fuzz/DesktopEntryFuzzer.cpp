// The user's mimeapps.list is rewritten to name Pemo as the callback scheme's handler, and the bundle path (any
// folder name the user chose) is quoted into the desktop entry's Exec line. The first byte picks which.

#include "platform/linux/XdgDesktopEntryRegistrar.h"

#include <cstddef>
#include <cstdint>

namespace {

// The desktop-entry reading of one quoted Exec argument: the string value's escapes, then the quoting inside
// the double quotes, then the doubled "%".
std::optional<QString> unquotedExecArgument(const QString &quoted)
{
    QString value;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        if (quoted.at(i) == u'\\' && i + 1 < quoted.size() && quoted.at(i + 1) == u'\\') {
            value += u'\\';
            ++i;
        } else {
            value += quoted.at(i);
        }
    }
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"')) {
        return std::nullopt;
    }
    value = value.mid(1, value.size() - 2);
    QString argument;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\') {
            if (i + 1 >= value.size()) {
                return std::nullopt;
            }
            argument += value.at(++i);
        } else if (c == u'"' || c == u'`' || c == u'$') {
            return std::nullopt; // must have been escaped
        } else if (c == u'%') {
            if (i + 1 >= value.size() || value.at(i + 1) != u'%') {
                return std::nullopt;
            }
            argument += u'%';
            ++i;
        } else {
            argument += c;
        }
    }
    return argument;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        const QString scheme = QStringLiteral("pemo");
        const QByteArray once = XdgDesktopEntryRegistrar::mimeAppsWithHandler(bytes, scheme);
        if (!once.contains("x-scheme-handler/pemo=")
            || XdgDesktopEntryRegistrar::mimeAppsWithHandler(once, scheme) != once) {
            __builtin_trap();
        }
        return 0;
    }
    const QString argument = QString::fromUtf8(bytes);
    const QString quoted = XdgDesktopEntryRegistrar::quotedExecArgument(argument);
    if (quoted.contains(u'\n') || quoted.contains(u'\r')) {
        __builtin_trap();
    }
    if (!argument.contains(u'\n') && !argument.contains(u'\r') && unquotedExecArgument(quoted) != argument) {
        __builtin_trap();
    }
    return 0;
}
