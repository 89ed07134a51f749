/*
 * Holds the single LibraryState, built on the first call of State(), and the last error text,
 * which is handed out as a copy.
 */
#include "dovrin/State.h"

namespace dovrin {

namespace {
// Separate from LibraryState::mutex, so a thread holding that one can still record an error.
std::mutex errorMutex;
std::string errorText;
} // namespace

LibraryState& State()
{
    static LibraryState state;
    return state;
}

void SetLastError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    errorText = text;
}

std::string LastError()
{
    std::lock_guard<std::mutex> lock(errorMutex);
    return errorText;
}

} // namespace dovrin
