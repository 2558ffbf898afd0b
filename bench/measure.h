#pragma once
// Medians the benchmark programs report.
#include <algorithm>
#include <vector>

// The middle value (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The value below which `fraction` of the values lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size()) + 0.999999);
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The median of first() / second() over `rounds` rounds, each of which runs
// first and then second, so that both see the same machine state.
template <typename First, typename Second>
double AlternatingRatio(int rounds, First first, Second second) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        const double a = first();
        const double b = second();
        ratios.push_back(a / b);
    }
    return Median(ratios);
}
