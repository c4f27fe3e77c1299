#include "platform/grid/pagedarray.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace pages {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;

} // namespace

std::size_t RoundedReservation(std::size_t bytes)
{
    // Blocks this big are rounded to whole large pages, so that all of them can be large ones.
    const std::size_t page = bytes >= kHugePage ? kHugePage : kPage;
    return (bytes + page - 1) / page * page;
}

void *Reserve(void *block, std::size_t oldBytes, std::size_t newBytes)
{
    void *grown = block ? ::mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (newBytes >= kHugePage)
        ::madvise(grown, newBytes, MADV_HUGEPAGE);
#endif
    return grown;
}

void Populate(void *from, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // madvise wants a page-aligned start; the page holding `from` is in the block already.
    const auto start = reinterpret_cast<std::uintptr_t>(from) & ~std::uintptr_t(kPage - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(from) + bytes;
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    // Older kernel headers: the pages are mapped by the first writes instead.
    (void)from;
    (void)bytes;
#endif
}

void Free(void *block, std::size_t bytes)
{
    if (block)
        ::munmap(block, bytes);
}

} // namespace pages
