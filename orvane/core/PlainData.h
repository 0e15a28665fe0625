#pragma once
// Zeroing the engine's plain work fields (arrays and records of numbers) in place.
#include <cstring>
#include <type_traits>

namespace orvane {

template <typename T>
void Clear(T& field) {
    static_assert(std::is_trivially_copyable_v<T>, "plain data only");
    std::memset(&field, 0, sizeof field);
}

}  // namespace orvane
