// Log levels by name, as users type them: "debug", "info", "warning",
// "error", "none".
//
// Thread safety: the functions hold no state.
#ifndef ORV_PLUGINS_COMMON_LOGLEVELTEXT_H
#define ORV_PLUGINS_COMMON_LOGLEVELTEXT_H

#include <string>

#include "orv/types.h"

namespace orvplugins {

inline const char* const logLevelNames = "debug, info, warning, error or none";

// False when the text names no level.
inline bool parseLogLevel(const std::string& text, orv::logLevel_t* level) {
    static const struct {
        const char* name;
        orv::logLevel_t level;
    } levels[] = {{"debug", orv::logLevel_t::debug},
                  {"info", orv::logLevel_t::info},
                  {"warning", orv::logLevel_t::warning},
                  {"error", orv::logLevel_t::error},
                  {"none", orv::logLevel_t::none}};
    for (const auto& known : levels) {
        if (text == known.name) {
            *level = known.level;
            return true;
        }
    }
    return false;
}

}  // namespace orvplugins

#endif
