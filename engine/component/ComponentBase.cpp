/*
 * Reports a constant version; the setter discards its argument, storing nothing.
 */
#include "engine/component/ComponentBase.h"

std::string TAbBaseComponent::GetVersion() const { return "3.05"; }

void TAbBaseComponent::SetVersion(const std::string&) {}
