/*
 * Decides, from sizes and states its caller gathers, whether a reading is taken and what to do
 * next. The counts in history are only ever raised here, so one history, zeroed at first, must
 * serve all looks for one map.
 */
#include "map_reading.hpp"

#include <algorithm>

namespace {

constexpr int most_unsettled = 16;
constexpr int most_cut = 16;
constexpr int most_waits = 13;

}

reading_verdict judge_reading(const reading_sizes& sizes, reading_history& history)
{
    // Without both sizes there is nothing to compare.
    if (sizes.before == 0 || sizes.after == 0)
        return reading_verdict::take;
    if (sizes.mapped == std::min(sizes.before, sizes.after))
        return reading_verdict::take;
    return ++history.unsettled == most_unsettled ? reading_verdict::take : reading_verdict::read_again;
}

map_step next_map_step(const map_look& look, reading_history& history)
{
    if (look.exec == exec_state::building && !look.moved) {
        if (history.waits == most_waits)
            return map_step::give_up;
        ++history.waits;
        return map_step::wait;
    }
    if (look.exec == exec_state::finished && look.verdict == reading_verdict::take)
        return map_step::take;
    if (look.exec == exec_state::finished && look.verdict == reading_verdict::read_again)
        return map_step::reopen;
    // Readings that did not add up have returned above, so they don't use up this count.
    if (++history.cut == most_cut)
        return map_step::give_up;
    return look.exec == exec_state::building ? map_step::look_again : map_step::reopen;
}

timespec exec_wait(int waits)
{
    // 12 earlier waits give 4096 ms: 4 s and 96,000,000 ns.
    const long milliseconds = 1L << waits;
    return {milliseconds / 1000, milliseconds % 1000 * 1000000L};
}
