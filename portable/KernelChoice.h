#pragma once
// The choice of the fastest kernel of a list that this machine runs, settled
// on first use: the CRC-32 kernels and the fill kernels of MAKEDUMMY each
// keep their list, fastest first, and ask these which one serves.
#include <atomic>
#include <span>

namespace halvorix {

// The first kernel of a fastest-first list that usable(kernel) accepts, or
// the list's last, which must run everywhere.
template <typename Kernel, typename Usable>
const Kernel& FirstUsableKernel(std::span<const Kernel> kernels, Usable usable) {
    for (const Kernel& candidate : kernels) {
        if (usable(candidate)) return candidate;
    }
    return kernels.back();
}

// The kernel choose() gives, settled on first use and kept in selected. A
// race can only store the same answer twice.
template <typename Kernel, typename Choose>
const Kernel& SettleKernel(std::atomic<const Kernel*>& selected, Choose choose) {
    const Kernel* kernel = selected.load(std::memory_order_relaxed);
    if (kernel == nullptr) {
        kernel = &choose();
        selected.store(kernel, std::memory_order_relaxed);
    }
    return *kernel;
}

// FirstUsableKernel settled on first use and kept in selected.
template <typename Kernel, typename Usable>
const Kernel& SelectKernel(std::atomic<const Kernel*>& selected, std::span<const Kernel> kernels, Usable usable) {
    return SettleKernel(selected, [&]() -> const Kernel& { return FirstUsableKernel(kernels, usable); });
}

// The same with the first kernel whose supported() says yes.
template <typename Kernel>
const Kernel& SelectKernel(std::atomic<const Kernel*>& selected, std::span<const Kernel> kernels) {
    return SelectKernel(selected, kernels, [](const Kernel& k) { return k.supported(); });
}

}  // namespace halvorix
