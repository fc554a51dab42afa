/*
 * Keeps the name and control system pointer given at construction; getName hands out a copy.
 */
#include "orv/threadBaseImpl.h"

namespace orv {

ThreadBaseImpl::ThreadBaseImpl(FactoryBaseImpl* controlSystem, const std::string& name)
    : m_controlSystem(controlSystem), m_name(name) {}

ThreadBaseImpl::~ThreadBaseImpl() = default;

std::string ThreadBaseImpl::getName() const { return m_name; }

}  // namespace orv
