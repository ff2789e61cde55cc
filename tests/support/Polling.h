#pragma once

#include <functional>

// Asks the condition every 50 ms until it holds; false when `timeoutMs` have passed first.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
