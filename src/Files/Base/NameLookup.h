// Names to the indices that carry them, each name's indices lowest first:
// finding a resource by name costs the same however many resources there
// are, where a scan of the table made compiling a large game cost the
// square of its size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NameLookup {
public:
    void Add(std::string_view name, int32_t index) {
        const auto [at, added] = m_map.try_emplace(std::string(name), Holders{index, {}});
        if (added) return;
        Holders& h = at->second;
        if (index < h.first) std::swap(index, h.first);
        h.more.insert(std::upper_bound(h.more.begin(), h.more.end(), index), index);
    }

    void Remove(std::string_view name, int32_t index) {
        const auto at = m_map.find(Key(name));
        if (at == m_map.end()) return;
        Holders& h = at->second;
        if (h.first == index) {
            if (h.more.empty()) {
                m_map.erase(at);
                return;
            }
            h.first = h.more.front();
            h.more.erase(h.more.begin());
            return;
        }
        const auto it = std::lower_bound(h.more.begin(), h.more.end(), index);
        if (it != h.more.end() && *it == index) h.more.erase(it);
    }

    // The lowest index of that name that `accept` takes; -1 when none does.
    template <typename Accept>
    int32_t First(std::string_view name, Accept accept) const {
        const auto at = m_map.find(Key(name));
        if (at == m_map.end()) return -1;
        const Holders& h = at->second;
        if (accept(h.first)) return h.first;
        for (int32_t i : h.more)
            if (accept(i)) return i;
        return -1;
    }

    // Every index of that name, lowest first, into out (emptied first).
    void All(std::string_view name, std::vector<int32_t>* out) const {
        out->clear();
        const auto at = m_map.find(Key(name));
        if (at == m_map.end()) return;
        out->push_back(at->second.first);
        out->insert(out->end(), at->second.more.begin(), at->second.more.end());
    }

    void Clear() { std::unordered_map<std::string, Holders, Hash, std::equal_to<>>().swap(m_map); }

private:
    // Most names are held by one index: that one costs no further block.
    struct Holders {
        int32_t first;
        std::vector<int32_t> more;  // ascending, all above first
    };
    // Looked up by a view, without making a string for each look-up.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static std::string_view Key(std::string_view name) { return name; }
    std::unordered_map<std::string, Holders, Hash, std::equal_to<>> m_map;
};
