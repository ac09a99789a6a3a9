// Property lists: any bytes must give a value or a refusal, never a crash or unbounded recursion.

#include "core/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)PropertyList::parse(xml);
    return 0;
}
