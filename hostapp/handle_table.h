// The memory handles the host keeps for the plug-in: numbered blocks that the plug-in locks to
// get a pointer. A lock is a flag, not a count: one unlock undoes any number of locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sdk/filter_sdk.h"

namespace quillmark {

class HandleTable {
public:
    // A new zero-filled handle; null for a negative size or when memory runs out.
    Handle create(int32 size);
    // False when `h` is not a live handle of this table.
    bool dispose(Handle h);
    bool contains(Handle h) const { return entries_.count(h) != 0; }
    int32 size(Handle h) const;  // 0 for an unknown handle
    // A locked handle keeps its address, so it may only shrink or grow within its reserve.
    OSErr setSize(Handle h, int32 size);
    Ptr lock(Handle h);  // null for an unknown handle
    void unlock(Handle h);
    bool isLocked(Handle h) const;
    uint64_t id(Handle h) const;  // 1, 2, ... in order of creation; 0 for an unknown handle
    int32 lockedCount() const;
    // The bytes of a handle for the host's own use, without a lock; null for an unknown handle.
    const std::vector<char>* contents(Handle h) const;

private:
    struct Entry {
        uint64_t id = 0;
        bool locked = false;
        std::vector<char> bytes;
    };
    Entry* find(Handle h) const;
    std::map<Handle, std::unique_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
};

}  // namespace quillmark
