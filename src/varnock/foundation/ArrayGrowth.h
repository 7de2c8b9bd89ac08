#pragma once
// The growth rule of the library's growable arrays. The capacity an array reports grows by a step
// that becomes the new capacity after each growth (so it roughly doubles) until the step reaches
// the array's cap; the block underneath grows by at least half each time, so filling even a very
// large array costs linear time once the reported rule turns linear.
#include <varnock/platform/Types.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

namespace varnock {

// The reported capacity after a growth: capacity + step, at least least, at most INT_MAX.
inline int steppedCapacity(int capacity, int step, s64 least)
{
    s64 next = s64(capacity) + step;
    if (next < least) next = least;
    return next > INT_MAX ? INT_MAX : static_cast<int>(next);
}

// The step after a growth to capacity: the new capacity, until the step has reached maxStep.
inline int nextGrowthStep(int step, int capacity, int maxStep)
{
    if (step >= maxStep) return step;
    return capacity < maxStep ? capacity : maxStep;
}

// Reallocates the malloc'ed block to at least needed elements and at least half again the
// allocated ones (at most INT_MAX); allocated becomes the new count. False, with both unchanged,
// when the memory cannot be had.
template <class T> bool growBlock(T*& block, s32& allocated, int needed)
{
    s64 target = s64(allocated) + allocated / 2;
    if (target < needed) target = needed;
    if (target > INT_MAX) target = INT_MAX;
    T* grown = static_cast<T*>(std::realloc(block, size_t(target) * sizeof(T)));
    if (!grown) return false;
    block = grown;
    allocated = static_cast<s32>(target);
    return true;
}

} // namespace varnock
