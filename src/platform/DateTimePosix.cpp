/*
 * Fills a zeroed local struct with localtime_r, the re-entrant POSIX conversion.
 */
#include "platform/DateTime.h"

std::tm LocalCalendarTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}
