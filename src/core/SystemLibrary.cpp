/*
 * Loads the library at once; a failure shows later through isComplete() and errorString().
 */
#include "core/SystemLibrary.h"

SystemLibrary::SystemLibrary(const QString &name, int majorVersion)
    : m_library(name, majorVersion)
{
    m_library.load();
}
