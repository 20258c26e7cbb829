#ifndef JVMPI_INTERFACE_H
#define JVMPI_INTERFACE_H

#include "jvmpi.h"

// The agent's raw-monitor operations on the interface's raw monitors.
void agentBindJvmpiMonitors(JVMPI_Interface *jvmpi);

// Fills the JVMPI service table: the common slots, then EnableGC, DisableGC,
// RunGC, CreateSystemThread, SuspendThread, ResumeThread, ProfilerExit and
// RequestEvent on the interface, and the CPU timer (the JVM's, scaled, unless
// -ov_vm_cpu_timing=builtin).
void agentFillJvmpiInterface(JVMPI_Interface *jvmpi);

#endif
