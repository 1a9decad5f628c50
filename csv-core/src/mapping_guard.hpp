#pragma once
// Keeps a file mapping readable when its file shrinks under it. Reading a page of a shared file
// mapping that lies past the file's new end raises SIGBUS, which would end the process. Every
// mapping the engine reads through is registered here; a process-wide SIGBUS handler (installed
// with the first registration, chaining whatever handler was there before) checks the faulting
// address against the registered ranges and, when it lies in one, maps pages of line feeds over
// the vanished part and marks that mapping lost. The read then resumes and finds empty rows where
// the file's bytes were. Faults outside every registered range go to the previous handler.
//
// The registry has no fixed size: it is a chain of blocks of slots, one more block chained when
// every slot is taken. Blocks are never freed while the process lives, so the handler walks the
// chain without a lock at any moment, whatever registrations run beside it.

#include <cstdint>

namespace csv_core::detail {

struct GuardSlot;

class MappingGuard {
  public:
    MappingGuard() = default;
    // Watches [address, address + length), a read-only mapping of a file. The guard is inactive
    // (and the mapping unprotected) only when memory for a new block of slots cannot be had.
    static MappingGuard watch(const void* address, uint64_t length);

    // Unregisters the range; call before the range is unmapped.
    ~MappingGuard();
    MappingGuard(MappingGuard&& other) noexcept;
    MappingGuard& operator=(MappingGuard&& other) noexcept;
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    bool active() const { return slot_ != nullptr; }
    // True once a read of the range found a page that the file no longer backs.
    bool lost() const;

  private:
    explicit MappingGuard(GuardSlot* slot) : slot_(slot) {}
    void release();

    GuardSlot* slot_ = nullptr;
};

}  // namespace csv_core::detail
