#include "platform/grid/pagedarray.h"

#include <cstring>
#include <new>

#include <windows.h>

// Windows cannot grow a block in place or move its pages: a grown block is a new one, reserved
// and committed as a whole, with the old contents copied over. Pages are given to the program
// when first written, so committing costs nothing until then.
namespace pages {

namespace {

constexpr std::size_t kPage = 4096;

} // namespace

std::size_t RoundedReservation(std::size_t bytes)
{
    // Blocks come in steps of the system's allocation granularity.
    constexpr std::size_t kGranularity = std::size_t(64) << 10;
    const std::size_t step = bytes >= kGranularity ? kGranularity : kPage;
    return (bytes + step - 1) / step * step;
}

void *Reserve(void *block, std::size_t oldBytes, std::size_t newBytes)
{
    void *grown = ::VirtualAlloc(nullptr, newBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!grown)
        throw std::bad_alloc();
    if (block) {
        std::memcpy(grown, block, std::min(oldBytes, newBytes));
        ::VirtualFree(block, 0, MEM_RELEASE);
    }
    return grown;
}

void Populate(void *from, std::size_t bytes)
{
    // The pages are committed already; the first writes map them.
    (void)from;
    (void)bytes;
}

void Free(void *block, std::size_t)
{
    if (block)
        ::VirtualFree(block, 0, MEM_RELEASE);
}

} // namespace pages
