#pragma once

#include <cstddef>
#include <cstring>

namespace tessaly {

// A growable byte buffer for result columns. Large buffers live in their own
// anonymous mapping and grow with mremap, so growing never copies and never
// holds the old and the new block at once; pages not yet written cost no
// memory. That keeps the peak memory of a million-row result close to the size
// of its values.
class TGrowBuffer {
public:
    TGrowBuffer() = default;
    ~TGrowBuffer();
    TGrowBuffer(TGrowBuffer&& other) noexcept;
    TGrowBuffer& operator=(TGrowBuffer&& other) noexcept;
    TGrowBuffer(const TGrowBuffer&) = delete;
    TGrowBuffer& operator=(const TGrowBuffer&) = delete;

    char* Data() { return data_; }
    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

    // Room for n more bytes at the end, uninitialised; the size grows by n.
    char* Extend(std::size_t n) {
        if (size_ + n > capacity_)
            Grow(size_ + n);
        char* p = data_ + size_;
        size_ += n;
        return p;
    }
    void Append(const void* p, std::size_t n) {
        if (n)
            std::memcpy(Extend(n), p, n);
    }
    template <typename T> void AppendValue(const T& v) { Append(&v, sizeof v); }
    template <typename T> const T& At(std::size_t index) const {
        return reinterpret_cast<const T*>(data_)[index];
    }

    // Whether a large buffer asks the system for huge pages (the default).
    // They spare most first-touch faults, but the fault that maps one zeroes
    // (and may first compact) 2 MiB at once: a buffer that grows on a thread
    // that must answer within milliseconds turns them off.
    void SetHugePages(bool on);

    // Frees the memory.
    void Clear();
    // Empties the buffer but keeps its memory, so refilling it touches no
    // new pages.
    void Rewind() { size_ = 0; }

private:
    void Grow(std::size_t needed);
    void Release() noexcept;
    void AdvisePages(void* p, std::size_t length) const;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
    bool hugePages_ = true;
};

} // namespace tessaly
