// The stored push-to-talk shortcut is read back from a settings file the user can edit.

#include "voice/BuddyPushToTalkShortcut.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)BuddyPushToTalkShortcut::ShortcutConfiguration::fromJson(json);
    return 0;
}
