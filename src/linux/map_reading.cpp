#include "map_reading.hpp"

#include <algorithm>

namespace {

constexpr int most_unsettled = 16;

}

reading_verdict judge_reading(const reading_sizes& sizes, reading_history& history)
{
    if (sizes.before == 0 || sizes.after == 0)
        return reading_verdict::take;
    if (sizes.mapped == std::min(sizes.before, sizes.after))
        return reading_verdict::take;
    return ++history.unsettled == most_unsettled ? reading_verdict::take : reading_verdict::read_again;
}

timespec exec_wait(int waits)
{
    const long milliseconds = 1L << waits;
    return {milliseconds / 1000, milliseconds % 1000 * 1000000L};
}
