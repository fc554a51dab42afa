#include "core/feedbackGuard.h"

namespace orv {

OrvError feedbackLoopError(const std::string& pvFullName) {
    return OrvError("A value handed out by " + pvFullName + " came back to it " + std::to_string(maxHandOutNesting) +
                        " times on one thread: the feedback loop through its receivers or replicas is stopped",
                    statusError);
}

}  // namespace orv
