/*
 * Keeps a byte total beside a list in order of use; each slot holds its key's place in that list,
 * so both change together.
 */
#include "cache/charged_lru.hpp"

namespace tabulon {

void ChargedLru::touch(const std::string& key) {
    auto found = slots_.find(key);
    if (found != slots_.end()) {
        // Splicing moves the node without invalidating its iterator, so the slot's place still
        // holds.
        order_.splice(order_.begin(), order_, found->second.place);
        return;
    }
    order_.push_front(key);
    slots_.emplace(key, Slot{order_.begin(), 0});
}

std::vector<std::string> ChargedLru::charge(const std::string& key, std::uint64_t bytes) {
    touch(key);
    Slot& slot = slots_[key];
    // The old charge comes off first: recharging 30 to 50 with 100 used gives 120.
    used_ = used_ - slot.bytes + bytes;
    slot.bytes = bytes;
    if (bytes > budget_) {
        remove(key);
        return {key};
    }
    // The key charged was just used, so it stands first and the others go before it.
    std::vector<std::string> out;
    while (used_ > budget_) {
        out.push_back(order_.back());
        remove(out.back());
    }
    return out;
}

void ChargedLru::remove(const std::string& key) {
    auto found = slots_.find(key);
    if (found == slots_.end()) return;
    used_ -= found->second.bytes;
    order_.erase(found->second.place);
    slots_.erase(found);
}

}  // namespace tabulon
