// The whole exported programming interface of liborv: the driver side (tree
// objects, PVs, state machines, node types, threads, the factory handle) and
// the binding side (the abstract classes a control-system binding implements).
#ifndef ORV_ORV_H
#define ORV_ORV_H

// Shared types and errors.
#include "orv/export.h"
#include "orv/types.h"
#include "orv/exceptions.h"

// Runtime core.
#include "orv/base.h"
#include "orv/baseImpl.h"
#include "orv/node.h"
#include "orv/port.h"
#include "orv/factory.h"
#include "orv/factoryBaseImpl.h"
#include "orv/interfaceBaseImpl.h"
#include "orv/logStreamGetterImpl.h"
#include "orv/thread.h"
#include "orv/threadBaseImpl.h"
#include "orv/iniFileParser.h"

// Process variables.
#include "orv/pvBase.h"
#include "orv/pvBaseImpl.h"
#include "orv/pvBaseIn.h"
#include "orv/pvBaseInImpl.h"
#include "orv/pvBaseOut.h"
#include "orv/pvBaseOutImpl.h"
#include "orv/pvVariableIn.h"
#include "orv/pvVariableInImpl.h"
#include "orv/pvVariableOut.h"
#include "orv/pvDelegateIn.h"
#include "orv/pvDelegateOut.h"
#include "orv/pvAction.h"
#include "orv/pvActionImpl.h"

// State machine.
#include "orv/stateMachine.h"

// Node types.
#include "orv/dataAcquisition.h"
#include "orv/waveformGeneration.h"
#include "orv/dataScheduling.h"
#include "orv/dataMultiplexing.h"
#include "orv/timing.h"
#include "orv/FTE.h"
#include "orv/routing.h"
#include "orv/triggerAndClk.h"
#include "orv/digitalIO.h"
#include "orv/HQMonitor.h"
#include "orv/firmware.h"

#endif
