#pragma once

#include <array>

// Full scale in volts of a channel's input range index (0 -> 10, 1 -> 5, 2 -> 2, 3 -> 1, 4 -> 0.5),
// the ranges that the configuration offers. An index outside the table (a corrupt configuration)
// reads as range 0. Shared by the worker, which stamps it into every record, and the analysis.
inline double nqRangeFullScale(int range)
{
    constexpr std::array<double, 5> volts{10.0, 5.0, 2.0, 1.0, 0.5};
    if (range < 0 || range >= static_cast<int>(volts.size()))
        range = 0;
    return volts[static_cast<std::size_t>(range)];
}

// Full scale in ADC codes (samples not converted to volts): +-13000 codes.
inline constexpr double NQCodesFullScale = 13000.0;
