/*
 * Defines the constructors of the library's error types, each handing its message and status up to
 * its base until a root type stores them. There are two roots: OrvError, built on
 * std::runtime_error, and NoPortDefinedError, built on std::logic_error. The factory, INI parser,
 * state machine and time conversion errors all lead up to OrvError.
 */
#include "core/internalExceptions.h"

namespace orv {

// In status(status) the outer name is the member and the inner one the parameter; the message is
// kept by std::runtime_error and comes back from what().
OrvError::OrvError(const std::string& message, statusPV_t status) : std::runtime_error(message), status(status) {}

// Outside the OrvError family: a handler for OrvError or std::runtime_error does not catch it, one
// for std::logic_error does.
NoPortDefinedError::NoPortDefinedError(const std::string& message, statusPV_t status)
    : std::logic_error(message), status(status) {}

// Middle layer for the registry and device errors. For example, the DirectoryNotFoundError thrown
// by Directory passes its text and statusError through here to OrvError.
FactoryError::FactoryError(const std::string& message, statusPV_t status) : OrvError(message, status) {}
DirectoryNotFoundError::DirectoryNotFoundError(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
DriverNotFound::DriverNotFound(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
DriverAlreadyRegistered::DriverAlreadyRegistered(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
DriverDoesNotExportRegistrationFunctions::DriverDoesNotExportRegistrationFunctions(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
ControlSystemNotFound::ControlSystemNotFound(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
DeviceNotAllocated::DeviceNotAllocated(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
DeviceAlreadyCreated::DeviceAlreadyCreated(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
PVAlreadyDeclared::PVAlreadyDeclared(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
MissingInputPV::MissingInputPV(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
MissingOutputPV::MissingOutputPV(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
MissingDestinationPV::MissingDestinationPV(const std::string& message, statusPV_t status) : FactoryError(message, status) {}
// Place handlers for the two derived parser errors before one for this type, which would otherwise
// take them first.
INIParserError::INIParserError(const std::string& message, statusPV_t status) : OrvError(message, status) {}
INIParserMissingSection::INIParserMissingSection(const std::string& message, statusPV_t status) : INIParserError(message, status) {}
INIParserSyntaxError::INIParserSyntaxError(const std::string& message, statusPV_t status) : INIParserError(message, status) {}
StateMachineError::StateMachineError(const std::string& message, statusPV_t status) : OrvError(message, status) {}
StateMachineRollBack::StateMachineRollBack(const std::string& message, statusPV_t status) : StateMachineError(message, status) {}
StateMachineTransitionDenied::StateMachineTransitionDenied(const std::string& message, statusPV_t status) : StateMachineError(message, status) {}
StateMachineNoSuchTransition::StateMachineNoSuchTransition(const std::string& message, statusPV_t status) : StateMachineError(message, status) {}
// Sits directly under OrvError, so no handler for the factory, parser or state machine groups
// catches it.
TimeConversionError::TimeConversionError(const std::string& message, statusPV_t status) : OrvError(message, status) {}

}  // namespace orv
