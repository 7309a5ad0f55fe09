#include "SharedCurve.h"

#include <atomic>
#include <new>

bool SharedCurve::unheld(const NQFrameArray &a)
{
    if (a.useCount() != 1)
        return false;
    // The last record let go of its share in another thread: its reads of the array happen before
    // the writes that follow (the count's release decrement pairs with this fence).
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

NQFrameArray SharedCurve::freeArray(qsizetype m)
{
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it->count() == m && unheld(*it)) {
            NQFrameArray a = std::move(*it);
            spares.erase(it);
            return a;
        }
    }
    return NQFrameArray(m);
}

SharedCurve::Step SharedCurve::beginWrite(qsizetype m)
{
    if (current.count() != m)
        current.reset();
    if (!current.isNull() && unheld(current))
        return {current.get(), current.get()};
    try {
        NQFrameArray next = freeArray(m);
        if (next.isNull()) {
            current.reset();
            return {};
        }
        Step step{current.get(), next.get()};
        if (!current.isNull()) {
            // Still held by a record: kept to be reused when that record goes.
            if (spares.size() >= MaxSpares)
                spares.erase(spares.begin());
            spares.push_back(std::move(current));
        }
        current = std::move(next);
        return step;
    } catch (const std::bad_alloc &) {
        current.reset();
        return {};
    }
}
