#pragma once

#include <functional>

// Asks the condition every `intervalMs` until it holds; false when `timeoutMs` have passed
// first. For what another process or thread brings about.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 50);

// The same for windows of this process: their events are handled between the asks.
bool WaitHandlingEvents(const std::function<bool()>& condition, int timeoutMs, int intervalMs = 5);
