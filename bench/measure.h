#pragma once
// Medians the benchmark programs report.
#include <algorithm>
#include <vector>

// The middle value (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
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
