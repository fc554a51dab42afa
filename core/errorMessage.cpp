/*
 * Recovers the text of a stored exception by rethrowing it and catching it by type.
 */
#include "core/errorMessage.h"

namespace orv {

std::optional<std::string> errorMessage(const std::exception_ptr& error) noexcept {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        // The copy may throw, and an exception leaving a noexcept function would terminate the
        // program.
        try {
            return std::string(failure.what());
        } catch (...) {
            return std::nullopt;  // no memory for the copy
        }
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace orv
