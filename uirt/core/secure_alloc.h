// An allocator that wipes every block before it returns it, for texts that may
// have held what a user typed.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string.h>

namespace uirt {

template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept {
        explicit_bzero(p, n * sizeof(T));
        ::operator delete(p);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U> &) const noexcept {
        return true;
    }
};

using SecureString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace uirt
