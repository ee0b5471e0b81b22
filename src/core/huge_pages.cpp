#include "core/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

void prefer_huge_pages(void* data, qsizetype bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (!data || bytes < qsizetype(2 * kHuge))
        return;
    // Only whole huge pages inside the buffer: the memory around it is not ours to advise.
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (at + std::uintptr_t(bytes)) & ~(kHuge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
