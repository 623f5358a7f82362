#include "engine/BucketPlan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <string_view>

namespace morvella::scan {

namespace {

constexpr unsigned maxWidth = 4;

// A guess at the share of a text's bytes that each byte value makes up: prose and source code,
// mostly ASCII, letters as often as in English. Only the orders of magnitude matter.
std::array<double, 256> textByteShares() {
    std::array<double, 256> share{};
    share.fill(0.0002);
    constexpr std::string_view letters = "etaoinshrdlcumwfgypbvkjxqz";
    constexpr std::array<double, 26> often = {0.09,  0.065, 0.06,  0.058, 0.055,  0.055, 0.05,  0.048, 0.035,
                                              0.032, 0.03,  0.025, 0.02,  0.019,  0.013, 0.017, 0.015, 0.013,
                                              0.016, 0.011, 0.008, 0.005, 0.0015, 0.001, 0.001, 0.0008};
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const auto c = static_cast<unsigned char>(letters[k]);
        share[c] = often[k];
        share[c - 'a' + 'A'] = often[k] / 10;
    }
    share[' '] = 0.15;
    share['\r'] = share['\n'] = 0.02;
    for (const char c : std::string_view("0123456789.,;:()\"'-_/=<>[]{}*#\t")) {
        share[static_cast<unsigned char>(c)] = 0.003;
    }
    return share;
}

const std::array<double, 256> byteShares = textByteShares();

// For each high half h and each set of low halves (its first eight, then its last eight), the share
// of the bytes made of h and one of them.
struct HalfShares {
    HalfShares() {
        for (unsigned h = 0; h < 16; ++h) {
            for (unsigned set = 0; set < 256; ++set) {
                for (unsigned l = 0; l < 8; ++l) {
                    if ((set >> l & 1) != 0) {
                        first[h][set] += byteShares[16 * h + l];
                        last[h][set] += byteShares[16 * h + 8 + l];
                    }
                }
            }
        }
    }
    std::array<std::array<double, 256>, 16> first{};
    std::array<std::array<double, 256>, 16> last{};
};

// The bytes a group of patterns lets through at each place: a bit for each byte value and for each
// half, or any.
struct Group {
    std::array<std::array<std::uint64_t, 4>, maxWidth> bytes{};
    std::array<std::uint16_t, maxWidth> low{};
    std::array<std::uint16_t, maxWidth> high{};
    std::array<bool, maxWidth> any{};
    std::size_t size = 0; // patterns
    double cost = 0;
};

// The share of text bytes a group lets through at place k: its bytes, or every byte whose halves it has.
double shareAt(const Group& g, unsigned k, bool halves) {
    double sum = 0;
    if (halves) {
        static const HalfShares shares;
        for (unsigned h = g.high[k]; h != 0; h &= h - 1) {
            const auto row = static_cast<unsigned>(std::countr_zero(h));
            sum += shares.first[row][g.low[k] & 0xFF] + shares.last[row][g.low[k] >> 8];
        }
        return sum;
    }
    for (unsigned w = 0; w < 4; ++w) {
        for (std::uint64_t bits = g.bytes[k][w]; bits != 0; bits &= bits - 1) {
            sum += byteShares[64 * w + static_cast<unsigned>(std::countr_zero(bits))];
        }
    }
    return sum;
}

// The places a group lets through, as a share of a text's places, times what each costs: finding
// it, and comparing it with each of the group's patterns, counted as much again. That weight is
// more than the comparisons take: it stands for what the guess leaves out, that the bytes of text
// are not independent, so that a group mixing a common word with unlike ones lets through every
// common stretch of text that mixes their letters.
double costOf(const Group& g, unsigned width, bool halves) {
    double through = 1;
    for (unsigned k = 0; k < width; ++k) {
        if (!g.any[k]) {
            through *= std::min(1.0, shareAt(g, k, halves));
        }
    }
    return through * (1.0 + static_cast<double>(g.size));
}

Group merged(const Group& a, const Group& b, unsigned width, bool halves) {
    Group g;
    for (unsigned k = 0; k < width; ++k) {
        g.any[k] = a.any[k] || b.any[k];
        for (unsigned w = 0; w < 4; ++w) {
            g.bytes[k][w] = a.bytes[k][w] | b.bytes[k][w];
        }
        g.low[k] = a.low[k] | b.low[k];
        g.high[k] = a.high[k] | b.high[k];
    }
    g.size = a.size + b.size;
    g.cost = costOf(g, width, halves);
    return g;
}

} // namespace

BucketPlan planBuckets(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which,
                       unsigned buckets, unsigned width, bool halves) {
    width = std::min(width, maxWidth);
    const std::size_t n = which.size();
    std::vector<Group> groups(n);
    std::vector<std::uint32_t> groupOf(n); // by place in which
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view pattern = patterns[which[i]];
        Group& g = groups[i];
        for (unsigned k = 0; k < width; ++k) {
            g.any[k] = k >= pattern.size();
            if (!g.any[k]) {
                const auto v = static_cast<unsigned char>(pattern[k]);
                g.bytes[k][v >> 6] |= std::uint64_t(1) << (v & 63);
                g.low[k] = static_cast<std::uint16_t>(1u << (v & 15));
                g.high[k] = static_cast<std::uint16_t>(1u << (v >> 4));
            }
        }
        g.size = 1;
        g.cost = costOf(g, width, halves);
        groupOf[i] = static_cast<std::uint32_t>(i);
    }
    // What merging groups a and b (a < b) adds to the cost, for every pair still apart.
    std::vector<double> gain(n * n, 0);
    std::vector<bool> alive(n, true);
    auto rate = [&](std::size_t a, std::size_t b) {
        gain[a * n + b] = merged(groups[a], groups[b], width, halves).cost - groups[a].cost - groups[b].cost;
    };
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            rate(a, b);
        }
    }
    for (std::size_t left = n; left > buckets; --left) {
        std::size_t bestA = 0;
        std::size_t bestB = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < n; ++a) {
            if (!alive[a]) {
                continue;
            }
            for (std::size_t b = a + 1; b < n; ++b) {
                if (alive[b] && gain[a * n + b] < best) {
                    best = gain[a * n + b];
                    bestA = a;
                    bestB = b;
                }
            }
        }
        groups[bestA] = merged(groups[bestA], groups[bestB], width, halves);
        alive[bestB] = false;
        for (std::uint32_t& g : groupOf) {
            if (g == bestB) {
                g = static_cast<std::uint32_t>(bestA);
            }
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (alive[c] && c != bestA) {
                rate(std::min(c, bestA), std::max(c, bestA));
            }
        }
    }
    // Buckets numbered in the order of the groups' first patterns, and the patterns put in bucket
    // order, each bucket's in the order of which.
    std::vector<int> bucketOfGroup(n, -1);
    std::vector<std::uint8_t> planned(n);
    unsigned next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int& b = bucketOfGroup[groupOf[i]];
        if (b < 0) {
            b = static_cast<int>(next++);
        }
        planned[i] = static_cast<std::uint8_t>(b);
    }
    std::vector<std::uint32_t> places(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        places[i] = i;
    }
    std::stable_sort(places.begin(), places.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return planned[a] < planned[b]; });
    BucketPlan plan;
    plan.order.reserve(n);
    plan.bucketOf.reserve(n);
    for (const std::uint32_t i : places) {
        plan.order.push_back(which[i]);
        plan.bucketOf.push_back(planned[i]);
    }
    return plan;
}

} // namespace morvella::scan
