#pragma once

#include <cstdlib>
#include <memory>

// Owns what xcb hands over for the caller to free with free(): replies, errors, events.
struct XcbFree {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

// Takes ownership of a raw xcb result (null stays null).
template<typename T> XcbReply<T> xcbReply(T *raw)
{
    return XcbReply<T>(raw);
}
