/*
 * Defines the InterfaceBaseImpl destructor out of line, with the default behaviour.
 */
#include "orv/interfaceBaseImpl.h"

namespace orv {

InterfaceBaseImpl::~InterfaceBaseImpl() = default;

}  // namespace orv
