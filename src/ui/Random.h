#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ui {

// Randomness for views and simulations; tests hand in a pinned source.
class Random {
public:
    virtual ~Random() = default;
    // Uniform in [0, 1).
    virtual double next() = 0;
    double uniform(double lo, double hi) { return lo + (hi - lo) * next(); }
    int integer(int lo, int hiInclusive) { return lo + int(next() * (hiInclusive - lo + 1)); }
    bool chance(double p) { return next() < p; }
};

class SystemRandom : public Random {
public:
    SystemRandom()
        : m_engine(std::random_device {}())
    {
    }
    double next() override { return std::uniform_real_distribution<double>(0, 1)(m_engine); }

private:
    std::mt19937_64 m_engine;
};

// A fixed seed gives the same sequence on every run and machine (splitmix64).
class SeededRandom : public Random {
public:
    explicit SeededRandom(std::uint64_t seed = 1)
        : m_state(seed)
    {
    }
    double next() override
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return double(z >> 11) / double(1ULL << 53);
    }

private:
    std::uint64_t m_state;
};

// Gives the listed values in turn, then repeats them.
class ScriptedRandom : public Random {
public:
    explicit ScriptedRandom(std::initializer_list<double> values)
        : m_values(values)
    {
    }
    double next() override { return m_values.empty() ? 0 : m_values[m_index++ % m_values.size()]; }

private:
    std::vector<double> m_values;
    size_t m_index = 0;
};

} // namespace ui
