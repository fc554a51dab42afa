// orv::errorMessage: the text a caught error carries, for the log line written
// where it can no longer be thrown to anyone (a deferred deallocation, a push
// whose caller has returned).
//
//   } catch (...) {
//       const std::exception_ptr error = std::current_exception();
//       log << "failed: " << errorMessage(error).value_or("an unknown error");
//   }
//
// Thread safety: a pure function of its argument.
#ifndef ORV_CORE_ERRORMESSAGE_H
#define ORV_CORE_ERRORMESSAGE_H

#include <exception>
#include <optional>
#include <string>

namespace orv {

// what() of a std::exception; none for any other error (or a null pointer).
std::optional<std::string> errorMessage(const std::exception_ptr& error) noexcept;

}  // namespace orv

#endif
