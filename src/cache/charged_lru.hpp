#pragma once
// The accounts of a cache: what each key holds, in order of use, and which keys must go to keep
// the total within a budget.
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace tabulon {

class ChargedLru {
public:
    explicit ChargedLru(std::uint64_t budget) : budget_(budget) {}

    // Marks the key as the most recently used, adding it uncharged when it is new.
    void touch(const std::string& key);
    // Sets the key's charge and gives the keys put out to keep within the budget, least recently
    // used first: the key alone when its charge is over the whole budget, else other keys.
    std::vector<std::string> charge(const std::string& key, std::uint64_t bytes);
    void remove(const std::string& key);

    bool holds(const std::string& key) const { return slots_.contains(key); }
    std::uint64_t used() const { return used_; }

private:
    struct Slot {
        std::list<std::string>::iterator place;
        std::uint64_t bytes = 0;
    };
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::list<std::string> order_;  // most recently used first
    std::unordered_map<std::string, Slot> slots_;
};

}  // namespace tabulon
