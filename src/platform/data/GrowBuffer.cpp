#include "platform/data/GrowBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tessaly {

namespace {

constexpr std::size_t kMapThreshold = 256 * 1024;
// From here on a buffer spans whole huge pages worth asking for.
constexpr std::size_t kHugePageThreshold = 4 * 1024 * 1024;

std::size_t PageRound(std::size_t n) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

} // namespace

TGrowBuffer::~TGrowBuffer() {
    Release();
}

TGrowBuffer::TGrowBuffer(TGrowBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, false)),
      hugePages_(other.hugePages_) {}

TGrowBuffer& TGrowBuffer::operator=(TGrowBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        hugePages_ = other.hugePages_;
    }
    return *this;
}

void TGrowBuffer::Release() noexcept {
    if (data_) {
        if (mapped_)
            munmap(data_, capacity_);
        else
            std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

void TGrowBuffer::SetHugePages(bool on) {
    if (hugePages_ == on)
        return;
    hugePages_ = on;
    if (mapped_)
        AdvisePages(data_, capacity_);
}

void TGrowBuffer::AdvisePages(void* p, std::size_t length) const {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // Only a hint: where the system keeps huge pages off, nothing changes.
    if (length >= kHugePageThreshold)
        madvise(p, length, hugePages_ ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)p;
    (void)length;
#endif
}

void TGrowBuffer::Clear() {
    Release();
}

void TGrowBuffer::Grow(std::size_t needed) {
    std::size_t wanted = std::max<std::size_t>({needed, capacity_ * 2, 64});
    if (wanted < kMapThreshold) {
        void* p = std::realloc(data_, wanted);
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = wanted;
        return;
    }
    wanted = PageRound(wanted);
    void* p;
    if (mapped_) {
        p = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    } else {
        p = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED && data_) {
            std::memcpy(p, data_, size_);
            std::free(data_);
        }
    }
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // A million-row column touches tens of thousands of fresh 4 KiB pages,
    // one fault each; in 2 MiB pages that is a few dozen.
    AdvisePages(p, wanted);
    data_ = static_cast<char*>(p);
    capacity_ = wanted;
    mapped_ = true;
}

} // namespace tessaly
