#include "mapping_guard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace csv_core::detail {
namespace {

// Line feeds read as ends of rows, so a vanished stretch reads as empty rows whose cells are
// empty, and no row there grows beyond one byte; zero bytes would instead run into one field
// as long as the rest of the mapping.
constexpr uint8_t kFillByte = 0x0A;
// The fill is mapped one chunk per fault, so a mapping that loses gigabytes costs one mapping per
// chunk actually read rather than per page.
constexpr uint64_t kFillChunk = 1 << 20;
// Slots per block of the registry: the first block is static, so a process with fewer mappings
// than this allocates nothing for the registry.
constexpr int kBlockSlots = 1024;

}  // namespace

// A registered range. `state` is written last on registration and first on release, so the
// handler never reads a half-written range.
struct GuardSlot {
    std::atomic<uint32_t> state{0};  // 0 free, 1 being filled in, 2 watched
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> lost{false};
};

namespace {

// A run of slots; `next` is published once, with release order, after the block is built.
struct Block {
    GuardSlot slots[kBlockSlots];
    std::atomic<int> used{0};  // slots at or past this index were never taken
    std::atomic<Block*> next{nullptr};
};

Block g_first;
int g_fill_fd = -1;  // a memory file of kFillChunk line feeds, or -1 (zero pages then)
struct sigaction g_previous {};
std::once_flag g_install_once;

static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<Block*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

uintptr_t page_size() {
    static const auto size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

int make_fill_file() {
    const int fd = ::memfd_create("tarnix-fill", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const std::vector<uint8_t> fill(kFillChunk, kFillByte);
    const bool written =
        ::ftruncate(fd, static_cast<off_t>(kFillChunk)) == 0 &&
        ::pwrite(fd, fill.data(), fill.size(), 0) == static_cast<ssize_t>(fill.size());
    if (!written) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Maps the fill over [from, to) (page aligned, inside a watched range). Async-signal-safe.
bool map_fill(uintptr_t from, uintptr_t to) {
    void* at = reinterpret_cast<void*>(from);
    const size_t length = to - from;
    if (g_fill_fd >= 0 &&
        ::mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, g_fill_fd, 0) != MAP_FAILED) {
        return true;
    }
    // Without the fill file (or out of mappings for it), zero pages still beat a dead process.
    return ::mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
           MAP_FAILED;
}

// Maps the fill over the chunk around `address`, in the range `slot` watches. Async-signal-safe.
bool fill_around(GuardSlot& slot, uintptr_t address, uintptr_t end) {
    const uintptr_t page = page_size();
    const uintptr_t from = address & ~(page - 1);
    const uintptr_t limit = (end + page - 1) & ~(page - 1);
    const uintptr_t to = limit - from > kFillChunk ? from + kFillChunk : limit;
    if (!map_fill(from, to)) return false;
    slot.lost.store(true, std::memory_order_release);
    return true;
}

// Replaces the chunk around `address` when it lies in a watched range. Async-signal-safe: it
// only loads atomics and walks blocks that are never freed.
bool recover(uintptr_t address) {
    for (Block* block = &g_first; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        const int used = block->used.load(std::memory_order_acquire);
        for (int i = 0; i < used; ++i) {
            GuardSlot& slot = block->slots[i];
            if (slot.state.load(std::memory_order_acquire) != 2) continue;
            const uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
            const uintptr_t end = slot.end.load(std::memory_order_relaxed);
            if (address < begin || address >= end) continue;
            return fill_around(slot, address, end);
        }
    }
    return false;
}

// Hands a fault that is not ours to the handler that was installed before.
void chain(int signal, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    // The default action (a fault cannot be ignored): restore it and let the signal end the
    // process as it would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void on_sigbus(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const bool ours =
        info != nullptr && info->si_code > 0 && recover(reinterpret_cast<uintptr_t>(info->si_addr));
    errno = saved_errno;
    if (!ours) chain(signal, info, context);
}

void install() {
    g_fill_fd = make_fill_file();
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

GuardSlot* claim_in(Block& block) {
    for (int i = 0; i < kBlockSlots; ++i) {
        GuardSlot& slot = block.slots[i];
        uint32_t free = 0;
        if (slot.state.load(std::memory_order_relaxed) != 0) continue;
        if (!slot.state.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
        int used = block.used.load(std::memory_order_relaxed);
        while (used <= i &&
               !block.used.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
        }
        return &slot;
    }
    return nullptr;
}

// The block after `block`, chained now when there is none yet; null only when memory for a new
// block cannot be had. Two threads may build one at once: the first to publish wins and the
// other's block goes away unseen.
Block* next_block(Block& block) {
    Block* next = block.next.load(std::memory_order_acquire);
    if (next != nullptr) return next;
    auto* fresh = new (std::nothrow) Block();
    if (fresh == nullptr) return nullptr;
    if (block.next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return next;
}

GuardSlot* claim_slot() {
    for (Block* block = &g_first; block != nullptr; block = next_block(*block)) {
        if (GuardSlot* slot = claim_in(*block)) return slot;
    }
    return nullptr;
}

}  // namespace

MappingGuard MappingGuard::watch(const void* address, uint64_t length) {
    std::call_once(g_install_once, install);
    GuardSlot* slot = claim_slot();
    if (slot == nullptr) return {};
    slot->begin.store(reinterpret_cast<uintptr_t>(address), std::memory_order_relaxed);
    slot->end.store(reinterpret_cast<uintptr_t>(address) + length, std::memory_order_relaxed);
    slot->lost.store(false, std::memory_order_relaxed);
    slot->state.store(2, std::memory_order_release);
    return MappingGuard(slot);
}

MappingGuard::~MappingGuard() {
    release();
}

MappingGuard::MappingGuard(MappingGuard&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
}

bool MappingGuard::lost() const {
    return slot_ != nullptr && slot_->lost.load(std::memory_order_acquire);
}

void MappingGuard::release() {
    if (slot_ == nullptr) return;
    slot_->state.store(0, std::memory_order_release);
    slot_ = nullptr;
}

}  // namespace csv_core::detail
