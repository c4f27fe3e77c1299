#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

// Memory straight from the kernel for the big arrays of a long song list. Growing a block
// remaps its pages instead of copying them, and pages are mapped a chunk at a time in one call
// each: a fresh page costs its first write far more than what is written to it, and taking a
// fault per page costs several times what mapping them together does.
namespace pages {

// The block grown (or made, for nullptr) from `oldBytes` to `newBytes` of address space, its
// contents kept; no new page is mapped yet. Throws std::bad_alloc.
void *Reserve(void *block, std::size_t oldBytes, std::size_t newBytes);
// Maps the pages of [from, from + bytes) of a block, ready for writing.
void Populate(void *from, std::size_t bytes);
void Free(void *block, std::size_t bytes);

// Address space is reserved in these steps; bigger blocks in large pages where there are any.
std::size_t RoundedReservation(std::size_t bytes);
constexpr std::size_t kChunk = std::size_t(256) << 10; // mapped at a time as an array fills

} // namespace pages

// A growable array of plain values (no constructors run, nothing destroyed) on those pages.
template <typename T> class PagedArray {
    // Growing may move the block (mremap), which only a plain value survives.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PagedArray() = default;
    PagedArray(const PagedArray &) = delete;
    PagedArray &operator=(const PagedArray &) = delete;
    ~PagedArray() { release(); }

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }

    // Address space for `capacity` elements, so that filling up to there never moves the array.
    void reserve(std::size_t capacity)
    {
        const std::size_t bytes = capacity * sizeof(T);
        if (bytes <= m_reservedBytes)
            return;
        const std::size_t rounded = pages::RoundedReservation(bytes);
        m_data = static_cast<T *>(pages::Reserve(m_data, m_reservedBytes, rounded));
        m_reservedBytes = rounded;
    }
    // Room for `extra` more elements at the end, not cleared; returns where it starts.
    T *grow(std::size_t extra)
    {
        const std::size_t start = m_size;
        if (m_size + extra > m_ready)
            makeReady(m_size + extra);
        m_size += extra;
        return m_data + start;
    }
    void push_back(T value) { *grow(1) = value; }
    // New elements are zeroed.
    void resize(std::size_t size)
    {
        if (size > m_ready)
            makeReady(size);
        for (std::size_t i = m_size; i < size; ++i)
            m_data[i] = T{};
        m_size = size;
    }
    // Empties the array but keeps its pages: a long list is emptied and filled again at once,
    // and pages handed back (even lazily) would have to be paid for once more.
    void discard() { m_size = 0; }
    void release()
    {
        pages::Free(m_data, m_reservedBytes);
        m_data = nullptr;
        m_size = m_ready = m_reservedBytes = 0;
    }
    void swap(PagedArray &other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_ready, other.m_ready);
        std::swap(m_reservedBytes, other.m_reservedBytes);
    }

private:
    // Maps the pages for the first `count` elements, and a chunk beyond them.
    void makeReady(std::size_t count)
    {
        const std::size_t needed = count * sizeof(T);
        if (needed > m_reservedBytes)
            reserve(std::max(needed, m_reservedBytes + m_reservedBytes / 2 + pages::kChunk) / sizeof(T) + 1);
        const std::size_t readyBytes = m_ready * sizeof(T);
        const std::size_t bytes = std::min(m_reservedBytes, needed + pages::kChunk);
        pages::Populate(reinterpret_cast<char *>(m_data) + readyBytes, bytes - readyBytes);
        m_ready = bytes / sizeof(T);
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_ready = 0;         // elements whose pages are mapped
    std::size_t m_reservedBytes = 0; // address space
};
