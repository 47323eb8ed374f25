// Every block the C++ heap gives back is overwritten first, so that no freed copy of a password (a
// std::string that grew, moved or died, in this program or in a library it calls) stays readable
// in memory or in a core file. Linked into each program, not into the library: a replacement
// operator delete belongs to the whole program.
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <string.h>

// AddressSanitizer brings its own allocator, which checks that blocks go back the way they came.
#ifndef __SANITIZE_ADDRESS__

void operator delete(void *block) noexcept
{
    if (block)
        explicit_bzero(block, malloc_usable_size(block));
    std::free(block);
}

void operator delete[](void *block) noexcept
{
    ::operator delete(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    ::operator delete(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    ::operator delete(block);
}

#endif
