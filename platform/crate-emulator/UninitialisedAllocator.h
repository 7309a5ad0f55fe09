#pragma once
// An allocator whose containers leave new elements of trivial types uninitialised (resize()
// without zeroing): a frame's words are all written by its builder, and zeroing a megabyte first
// only costs time. Elements constructed with a value are constructed as usual.

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace emu {

template <class T>
class UninitialisedAllocator : public std::allocator<T>
{
public:
    template <class U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept
    {
    }
    // Default construction: default-initialisation, which leaves a trivial type as it is.
    template <class U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace emu
