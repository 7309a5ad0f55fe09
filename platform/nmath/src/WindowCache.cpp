/*
 * Keeps up to four scaled window tables in a vector ordered by use, oldest first. get() searches
 * it under the lock, moves a hit to the back, and on a miss has compute() build the table with the
 * lock still held, so other callers wait rather than build the same table twice.
 */
#include "WindowCache.h"

#include "CompensatedSum.h"
#include "CosineWindow.h"

#include <algorithm>

namespace nmath_detail {

WindowCache &WindowCache::instance()
{
    static WindowCache cache;
    return cache;
}

std::shared_ptr<const WindowTable> WindowCache::get(int type, int n)
{
    std::shared_ptr<const WindowTable> dropped; // freed after the lock is let go
    std::lock_guard guard(lock);
    auto it = std::find_if(tables.begin(), tables.end(),
                           [&](const auto &t) { return t->type == type && t->n == n; });
    if (it != tables.end()) {
        // Moves the hit to the back and keeps the order of the rest: a hit on B in A B C D gives A
        // C D B.
        std::rotate(it, it + 1, tables.end());
        return tables.back();
    }
    auto table = compute(type, n);
    // A failure is not stored, so asking again for the same pair computes again.
    if (!table)
        return nullptr;
    if (tables.size() >= capacity) {
        dropped = std::move(tables.front());
        tables.erase(tables.begin());
    }
    tables.push_back(table);
    return table;
}

void WindowCache::release()
{
    // Declared before the guard and so destroyed after it: the tables are freed with the lock
    // released.
    std::vector<std::shared_ptr<const WindowTable>> dropped;
    std::lock_guard guard(lock);
    dropped.swap(tables);
}

std::shared_ptr<const WindowTable> WindowCache::compute(int type, int n)
{
    const CosineWindow *window = CosineWindow::byType(type);
    if (!window || n < 1)
        return nullptr;
    auto table = std::make_shared<WindowTable>();
    table->type = type;
    table->n = n;
    table->mainLobeBins = window->mainLobeBins();
    table->half.resize(static_cast<std::size_t>(n / 2 + 1));
    window->fillHalf(table->half.data(), n);

    // Sums over the whole window from its half: w[0] once, w[n / 2] once for even n, the rest twice.
    const int half = n / 2;
    // For n = 8 the stored values weigh 1, 2, 2, 2, 1, in all 8; for n = 7 they weigh 1, 2, 2, 2,
    // in all 7.
    auto weight = [&](std::size_t i) {
        if (i == 0 || (n % 2 == 0 && static_cast<int>(i) == half))
            return 1.0;
        return 2.0;
    };
    const double *w = table->half.data();
    const std::size_t count = table->half.size();
    const double sum = blockedSum(count, [&](std::size_t i) { return weight(i) * w[i]; });
    const double sumSq = blockedSum(count, [&](std::size_t i) { return weight(i) * w[i] * w[i]; });
    const double gain = sum / n;
    // A window whose mean is (nearly) zero at this length cannot be scaled to unit gain.
    if (!(gain > 1e-6))
        return nullptr;
    table->coherentGain = gain;
    // Scaling the window leaves this ratio unchanged, so the unscaled sums serve.
    table->enbwBins = n * sumSq / (sum * sum);
    const double scale = 1.0 / gain;
    for (double &v : table->half)
        v *= scale;
    return table;
}

} // namespace nmath_detail
