/*
 * Does the conversion with localtime_s, whose Windows form takes the result first.
 */
#include "platform/DateTime.h"

std::tm LocalCalendarTime(std::time_t moment) {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}
