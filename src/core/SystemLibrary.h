#pragma once

#include <QLibrary>
#include <QString>

// A library of the system opened when it is first asked for instead of at launch, for engines that many sessions
// never start (the on-device recogniser, the offline voice): a process that does not need one does not carry its
// code and that of everything it links. The library stays open for the rest of the process. Opening one holds the
// dynamic loader meanwhile (no other thread starts a thread or opens a library), so an engine asks for it ahead of
// the moment it is needed where it can.
class SystemLibrary
{
public:
    // `name` without its "lib" and ".so" (for "libfoo.so.3": "foo", 3).
    SystemLibrary(const QString &name, int majorVersion);
    SystemLibrary(const SystemLibrary &) = delete;
    SystemLibrary &operator=(const SystemLibrary &) = delete;

    // Finds `symbol` as a function of the type `function` points to; a symbol missing (or a library that could not
    // be opened) leaves it null and the library incomplete.
    template<typename Function> void resolve(Function *&function, const char *symbol)
    {
        function = reinterpret_cast<Function *>(m_library.isLoaded() ? m_library.resolve(symbol) : nullptr);
        m_isComplete = m_isComplete && function != nullptr;
    }

    // Open, and every symbol asked for so far found.
    bool isComplete() const { return m_library.isLoaded() && m_isComplete; }
    // Why it could not be opened or a symbol was missing.
    QString errorString() const { return m_library.errorString(); }

private:
    QLibrary m_library;
    bool m_isComplete = true;
};
