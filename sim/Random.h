#pragma once
// A small deterministic generator: the same numbers for a seed on every platform and library
// (the standard distributions are not fixed across implementations).
#include <cstdint>
#include <random>

namespace sim {

class Random {
public:
    explicit Random(std::uint32_t seed) : m_engine(seed) {}
    // Uniform in [low, high).
    double Uniform(double low, double high) {
        const double unit = static_cast<double>(m_engine()) / 4294967296.0;
        return low + (high - low) * unit;
    }

private:
    std::mt19937 m_engine;
};

}  // namespace sim
