/*
 * Owns each handle's bytes in a heap Entry held by the map and uses that Entry's address as the
 * Handle, so a handle keeps its value until dispose erases it. Every lookup goes through find,
 * which gives null for a handle the table does not hold, so each method answers a stale or foreign
 * handle with 0, null, false or memFullErr.
 */
#include "handle_table.h"

#include <new>

namespace quillmark {

HandleTable::Entry* HandleTable::find(Handle h) const {
    const auto it = entries_.find(h);
    return it == entries_.end() ? nullptr : it->second.get();
}

Handle HandleTable::create(int32 size) {
    if (size < 0) return nullptr;
    try {
        auto entry = std::make_unique<Entry>();
        // At least one byte, so that even an empty handle locks to a real address.
        entry->bytes.reserve(size_t(size) + 1);
        entry->bytes.assign(size_t(size), 0);
        entry->id = nextId_++;
        // The map holds the entry by unique_ptr, so this address stays put while other entries
        // come and go.
        const Handle h = reinterpret_cast<Handle>(entry.get());
        entries_.emplace(h, std::move(entry));
        return h;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool HandleTable::dispose(Handle h) { return entries_.erase(h) != 0; }

int32 HandleTable::size(Handle h) const {
    const Entry* e = find(h);
    return e ? int32(e->bytes.size()) : 0;
}

OSErr HandleTable::setSize(Handle h, int32 size) {
    Entry* e = find(h);
    if (!e || size < 0) return memFullErr;
    // A locked handle's pointer is out with the plug-in, and growing past capacity would move the
    // bytes. For example, create(10) reserves at least 11 bytes, so a locked handle may still grow
    // to 11.
    if (e->locked && size_t(size) > e->bytes.capacity()) return memFullErr;
    try {
        e->bytes.resize(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    return noErr;
}

Ptr HandleTable::lock(Handle h) {
    Entry* e = find(h);
    if (!e) return nullptr;
    e->locked = true;
    return e->bytes.data();
}

void HandleTable::unlock(Handle h) {
    if (Entry* e = find(h)) e->locked = false;
}

bool HandleTable::isLocked(Handle h) const {
    const Entry* e = find(h);
    return e && e->locked;
}

uint64_t HandleTable::id(Handle h) const {
    const Entry* e = find(h);
    return e ? e->id : 0;
}

const std::vector<char>* HandleTable::contents(Handle h) const {
    const Entry* e = find(h);
    return e ? &e->bytes : nullptr;
}

int32 HandleTable::lockedCount() const {
    int32 n = 0;
    for (const auto& [h, e] : entries_) n += e->locked ? 1 : 0;
    return n;
}

}  // namespace quillmark
