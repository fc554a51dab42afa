// Exception classes of the orv framework.
//
// Runtime failures derive from orv::OrvError, a std::runtime_error that also
// carries the status the library would push with a failed value (every error
// the library throws carries statusError). Misuse is reported with
// std::logic_error; orv::NoPortDefinedError is such a logic error.
//
// what() returns the message given at construction, unchanged. The classes
// hold no state beyond the message and the status and are safe to copy and
// rethrow on any thread.
#ifndef ORV_EXCEPTIONS_H
#define ORV_EXCEPTIONS_H

#include <stdexcept>
#include <string>

#include "orv/export.h"
#include "orv/types.h"

namespace orv {

class ORV_API OrvError : public std::runtime_error {
public:
    OrvError(const std::string& message, statusPV_t status);
    statusPV_t status;
};

class ORV_API NoPortDefinedError : public std::logic_error {
public:
    NoPortDefinedError(const std::string& message, statusPV_t status);
    statusPV_t status;
};

class ORV_API FactoryError : public OrvError {
public:
    FactoryError(const std::string& message, statusPV_t status);
};

class ORV_API DirectoryNotFoundError : public FactoryError {
public:
    DirectoryNotFoundError(const std::string& message, statusPV_t status);
};

class ORV_API DriverNotFound : public FactoryError {
public:
    DriverNotFound(const std::string& message, statusPV_t status);
};

class ORV_API DriverAlreadyRegistered : public FactoryError {
public:
    DriverAlreadyRegistered(const std::string& message, statusPV_t status);
};

class ORV_API DriverDoesNotExportRegistrationFunctions : public FactoryError {
public:
    DriverDoesNotExportRegistrationFunctions(const std::string& message, statusPV_t status);
};

class ORV_API ControlSystemNotFound : public FactoryError {
public:
    ControlSystemNotFound(const std::string& message, statusPV_t status);
};

class ORV_API DeviceNotAllocated : public FactoryError {
public:
    DeviceNotAllocated(const std::string& message, statusPV_t status);
};

class ORV_API DeviceAlreadyCreated : public FactoryError {
public:
    DeviceAlreadyCreated(const std::string& message, statusPV_t status);
};

class ORV_API StateMachineError : public OrvError {
public:
    StateMachineError(const std::string& message, statusPV_t status);
};

class ORV_API StateMachineRollBack : public StateMachineError {
public:
    StateMachineRollBack(const std::string& message, statusPV_t status);
};

class ORV_API StateMachineTransitionDenied : public StateMachineError {
public:
    StateMachineTransitionDenied(const std::string& message, statusPV_t status);
};

class ORV_API StateMachineNoSuchTransition : public StateMachineError {
public:
    StateMachineNoSuchTransition(const std::string& message, statusPV_t status);
};

class ORV_API TimeConversionError : public OrvError {
public:
    TimeConversionError(const std::string& message, statusPV_t status);
};

}  // namespace orv

#endif
