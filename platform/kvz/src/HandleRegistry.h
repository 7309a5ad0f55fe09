#pragma once
// The open objects of one client library, by number. A handle the caller holds carries only the
// number, so that a stale or garbage handle can never reach freed memory: a number the registry
// does not know is simply not open. Number 0 is never given out (it marks a handle not open).
//
// Thread-safe. The lock guards only the map; callers copy what they need (a connection record,
// a shared pointer) and do their I/O after the lock is released.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace kvz {

template <typename T>
class HandleRegistry
{
public:
    bool contains(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return id != 0 && entries.count(id) != 0;
    }

    // Stores value under a new number and returns the number (never 0).
    uint32_t add(T value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        uint32_t id = nextId++;
        if (id == 0)
            id = nextId++;
        entries[id] = std::move(value);
        return id;
    }

    // Runs f(T &) on the entry under the lock; false when the number is not open. f must be
    // short and must not wait for anything (it holds every other caller of this registry).
    template <typename F>
    bool visit(uint32_t id, F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(id);
        if (id == 0 || it == entries.end())
            return false;
        f(it->second);
        return true;
    }

    // Removes the entry and hands it to out; false when the number is not open.
    bool take(uint32_t id, T &out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(id);
        if (id == 0 || it == entries.end())
            return false;
        out = std::move(it->second);
        entries.erase(it);
        return true;
    }

private:
    std::mutex mutex;
    std::map<uint32_t, T> entries;
    uint32_t nextId = 1;
};

} // namespace kvz
