#pragma once
// Whether the operating system saves the XMM registers across task
// switches: a question for the system, not the processor, so it stands here
// with the binding of exports rather than in portable/, whose code includes
// no header of Windows.
namespace halvorix {

// CPUID cannot tell: Windows 95 and NT 4.0 do not save them, and SSE code
// faults there even on a processor that has it (such systems still run in
// virtual machines). Windows says so through IsProcessorFeaturePresent,
// which Windows 95 lacks; where it is missing or says no, the answer is no.
// The other systems this is built for always save them.
bool OsSavesXmmState();

}  // namespace halvorix
