#include "run/SequenceDiff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace morvella {

namespace {

// Myers' O(ND) comparison in linear space: the middle of a shortest edit splits the texts in two,
// down to stretches that only remove or only add. Items are numbers here, equal for equal items.
// Where the edit costs more than maxCost changes, the split is taken at the point the search
// reached furthest instead: the edit stays right, and the time stays near linear.
class Comparer {
public:
    Comparer(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
             std::vector<char>& removed, std::vector<char>& added)
        : m_a(a), m_b(b), m_removed(removed), m_added(added), m_forward(a.size() + b.size() + 3),
          m_backward(a.size() + b.size() + 3), m_offset(static_cast<long>(b.size()) + 1) {
        const double diagonals = static_cast<double>(a.size() + b.size() + 3);
        m_maxCost = std::max(256L, static_cast<long>(std::sqrt(diagonals)));
    }

    void compare(long a0, long a1, long b0, long b1) {
        for (;;) {
            while (a0 < a1 && b0 < b1 && m_a[a0] == m_b[b0]) {
                ++a0;
                ++b0;
            }
            while (a0 < a1 && b0 < b1 && m_a[a1 - 1] == m_b[b1 - 1]) {
                --a1;
                --b1;
            }
            if (a0 == a1 || b0 == b1) {
                std::fill(m_removed.begin() + a0, m_removed.begin() + a1, 1);
                std::fill(m_added.begin() + b0, m_added.begin() + b1, 1);
                return;
            }
            // Both ends differ and neither side is empty: at least two changes, so the split lies
            // strictly inside and both halves are smaller.
            const auto [x, y] = split(a0, a1, b0, b1);
            compare(a0, x, b0, y);
            a0 = x;
            b0 = y;
        }
    }

private:
    long& forward(long diagonal) { return m_forward[static_cast<std::size_t>(diagonal + m_offset)]; }
    long& backward(long diagonal) { return m_backward[static_cast<std::size_t>(diagonal + m_offset)]; }

    // A point on a shortest edit from (a0, b0) to (a1, b1), or past maxCost a point on a good one.
    // Diagonal k holds the points (x, y) with x - y = k; forward(k) is the furthest x reached on it
    // from the start, backward(k) the least x reached from the end.
    std::pair<long, long> split(long a0, long a1, long b0, long b1) {
        const long lowest = a0 - b1, highest = a1 - b0; // the diagonals inside the box
        const long startDiagonal = a0 - b0, endDiagonal = a1 - b1;
        const bool odd = ((startDiagonal - endDiagonal) & 1) != 0;
        long fmin = startDiagonal, fmax = startDiagonal;
        long bmin = endDiagonal, bmax = endDiagonal;
        forward(startDiagonal) = a0;
        backward(endDiagonal) = a1;
        for (long cost = 1;; ++cost) {
            // One more change from the start; a diagonal beyond the box is not entered, and the
            // range then keeps its parity by shrinking at that end.
            if (fmin > lowest) {
                forward(--fmin - 1) = -1;
            } else {
                ++fmin;
            }
            if (fmax < highest) {
                forward(++fmax + 1) = -1;
            } else {
                --fmax;
            }
            for (long k = fmax; k >= fmin; k -= 2) {
                long x = forward(k - 1) >= forward(k + 1) ? forward(k - 1) + 1 : forward(k + 1);
                long y = x - k;
                while (x < a1 && y < b1 && m_a[x] == m_b[y]) {
                    ++x;
                    ++y;
                }
                forward(k) = x;
                if (odd && bmin <= k && k <= bmax && backward(k) <= x) {
                    return {x, y};
                }
            }
            // And one more from the end.
            if (bmin > lowest) {
                backward(--bmin - 1) = std::numeric_limits<long>::max();
            } else {
                ++bmin;
            }
            if (bmax < highest) {
                backward(++bmax + 1) = std::numeric_limits<long>::max();
            } else {
                --bmax;
            }
            for (long k = bmax; k >= bmin; k -= 2) {
                long x = backward(k - 1) < backward(k + 1) ? backward(k - 1) : backward(k + 1) - 1;
                long y = x - k;
                while (x > a0 && y > b0 && m_a[x - 1] == m_b[y - 1]) {
                    --x;
                    --y;
                }
                backward(k) = x;
                if (!odd && fmin <= k && k <= fmax && x <= forward(k)) {
                    return {x, y};
                }
            }
            if (cost >= m_maxCost) {
                return furthest(a0, a1, b0, b1, fmin, fmax, bmin, bmax);
            }
        }
    }

    // The point the search reached furthest from either end, kept inside the box.
    std::pair<long, long> furthest(long a0, long a1, long b0, long b1, long fmin, long fmax, long bmin,
                                   long bmax) {
        long forwardBest = -1, forwardX = -1;
        for (long k = fmax; k >= fmin; k -= 2) {
            long x = std::min(forward(k), a1);
            long y = x - k;
            if (y > b1) {
                x = b1 + k;
                y = b1;
            }
            if (x + y > forwardBest) {
                forwardBest = x + y;
                forwardX = x;
            }
        }
        long backwardBest = std::numeric_limits<long>::max(), backwardX = -1;
        for (long k = bmax; k >= bmin; k -= 2) {
            long x = std::max(backward(k), a0);
            long y = x - k;
            if (y < b0) {
                x = b0 + k;
                y = b0;
            }
            if (x + y < backwardBest) {
                backwardBest = x + y;
                backwardX = x;
            }
        }
        if ((a1 + b1) - backwardBest < forwardBest - (a0 + b0)) {
            return {forwardX, forwardBest - forwardX};
        }
        return {backwardX, backwardBest - backwardX};
    }

    const std::vector<std::uint32_t>& m_a;
    const std::vector<std::uint32_t>& m_b;
    std::vector<char>& m_removed;
    std::vector<char>& m_added;
    std::vector<long> m_forward;
    std::vector<long> m_backward;
    long m_offset;
    long m_maxCost = 256;
};

// The items of one sequence that the other holds too, as numbers, and where each stands in the sequence.
struct SharedItems {
    std::vector<std::uint32_t> numbers;
    std::vector<std::size_t> where;
};

// Marks in changed the items (as numbers) that the other sequence lacks (inOther counts each number
// there) and returns the others.
SharedItems sharedItems(const std::vector<std::uint32_t>& lines, const std::vector<std::uint32_t>& inOther,
                        std::vector<char>& changed) {
    SharedItems shared;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (inOther[lines[i]] == 0) {
            changed[i] = 1;
        } else {
            shared.numbers.push_back(lines[i]);
            shared.where.push_back(i);
        }
    }
    return shared;
}

} // namespace

void diffSequences(std::span<const std::string_view> before, std::span<const std::string_view> after,
                   std::vector<char>& removed, std::vector<char>& added) {
    removed.assign(before.size(), 0);
    added.assign(after.size(), 0);
    // Equal items get equal numbers, and each number counts its items on either side.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    numbers.reserve(before.size() + after.size());
    std::vector<std::uint32_t> a(before.size()), b(after.size());
    std::vector<std::uint32_t> inBefore, inAfter;
    auto number = [&](std::string_view line) {
        const auto [it, fresh] = numbers.emplace(line, static_cast<std::uint32_t>(numbers.size()));
        if (fresh) {
            inBefore.push_back(0);
            inAfter.push_back(0);
        }
        return it->second;
    };
    for (std::size_t i = 0; i < before.size(); ++i) {
        a[i] = number(before[i]);
        ++inBefore[a[i]];
    }
    for (std::size_t j = 0; j < after.size(); ++j) {
        b[j] = number(after[j]);
        ++inAfter[b[j]];
    }
    // An item that the other sequence lacks changes whatever the edit: it is marked now and left out
    // of the comparison, which then sees only the items both hold. Where most items changed, that
    // leaves little to compare.
    const SharedItems keptA = sharedItems(a, inAfter, removed);
    const SharedItems keptB = sharedItems(b, inBefore, added);
    std::vector<char> keptRemoved(keptA.numbers.size(), 0), keptAdded(keptB.numbers.size(), 0);
    Comparer(keptA.numbers, keptB.numbers, keptRemoved, keptAdded)
        .compare(0, static_cast<long>(keptA.numbers.size()), 0, static_cast<long>(keptB.numbers.size()));
    for (std::size_t i = 0; i < keptA.where.size(); ++i) {
        removed[keptA.where[i]] = keptRemoved[i];
    }
    for (std::size_t j = 0; j < keptB.where.size(); ++j) {
        added[keptB.where[j]] = keptAdded[j];
    }
}

} // namespace morvella
