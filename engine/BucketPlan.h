#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvella::scan {

// How the bucket scans spread their patterns over buckets. A bucket's tables let a place through
// when each of its first width bytes is one that some pattern of the bucket has there (with half
// bytes, when each half is), so a bucket of unlike patterns lets through every mixture of them too,
// and each place let through costs a comparison with every pattern of its bucket. Starting from one
// group for each pattern, the two groups whose merging adds least to that cost, guessed from how
// often each byte occurs in ordinary text, are merged until there are no more groups than buckets.
struct BucketPlan {
    std::vector<std::uint32_t> order;   // the patterns of which, bucket by bucket: buckets are runs of it
    std::vector<std::uint8_t> bucketOf; // by place in order, numbered from 0 without gaps
};

BucketPlan planBuckets(const std::vector<std::string_view>& patterns, const std::vector<std::uint32_t>& which,
                       unsigned buckets, unsigned width, bool halves);

} // namespace morvella::scan
