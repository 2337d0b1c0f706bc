#include "map_reading.hpp"

#include <algorithm>

namespace {

constexpr int most_unsettled = 8;
constexpr int most_same_difference = 6;

}

reading_verdict judge_reading(const reading_sizes& sizes, reading_history& history)
{
    if (sizes.before == 0 || sizes.after == 0)
        return reading_verdict::take;
    if (sizes.before != sizes.after) {
        if (sizes.mapped == std::min(sizes.before, sizes.after))
            return reading_verdict::take;
        return ++history.unsettled == most_unsettled ? reading_verdict::take : reading_verdict::read_again;
    }
    if (sizes.mapped == sizes.before)
        return reading_verdict::take;
    const std::uint64_t difference = sizes.mapped - sizes.before;
    history.same_difference = history.same_difference != 0 && difference == history.difference
        ? history.same_difference + 1 : 1;
    history.difference = difference;
    return history.same_difference == most_same_difference ? reading_verdict::take : reading_verdict::read_again;
}
