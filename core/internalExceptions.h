// Exception classes that the library throws but does not export. Code
// outside the library catches them through orv::FactoryError, orv::OrvError
// or std::runtime_error.
#ifndef ORV_CORE_INTERNALEXCEPTIONS_H
#define ORV_CORE_INTERNALEXCEPTIONS_H

#include "orv/exceptions.h"

namespace orv {

class PVAlreadyDeclared : public FactoryError {
public:
    PVAlreadyDeclared(const std::string& message, statusPV_t status);
};

class MissingInputPV : public FactoryError {
public:
    MissingInputPV(const std::string& message, statusPV_t status);
};

class MissingOutputPV : public FactoryError {
public:
    MissingOutputPV(const std::string& message, statusPV_t status);
};

class MissingDestinationPV : public FactoryError {
public:
    MissingDestinationPV(const std::string& message, statusPV_t status);
};

class INIParserError : public OrvError {
public:
    INIParserError(const std::string& message, statusPV_t status);
};

class INIParserMissingSection : public INIParserError {
public:
    INIParserMissingSection(const std::string& message, statusPV_t status);
};

class INIParserSyntaxError : public INIParserError {
public:
    INIParserSyntaxError(const std::string& message, statusPV_t status);
};

}  // namespace orv

#endif
