#pragma once

#include <QStringList>

#include <initializer_list>
#include <string>

// The desktop that scripts/xvfb-suite provides to the end-to-end tests.
namespace XvfbDesktop {

// Why a test cannot run here: there is no X server, or one of `tools` is not installed. Empty when it can.
std::string missing(std::initializer_list<const char *> tools = {});

// Runs xdotool with `arguments`; a failure fails the calling test.
void xdotool(const QStringList &arguments);

} // namespace XvfbDesktop
