#include "app/ProcessEnd.h"

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PEMO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEMO_LEAK_CHECK 1
#endif
#endif

#ifdef PEMO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

void ProcessEnd::withoutLibraryTeardown(int status)
{
    std::fflush(nullptr);
#ifdef PEMO_LEAK_CHECK
    // Ends the process itself when something leaked, as the check at exit() would.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}
