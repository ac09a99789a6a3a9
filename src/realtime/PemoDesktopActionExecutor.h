#pragma once

// Carries out desktop actions the realtime assistant requests. Holds no state.
class PemoDesktopActionExecutor
{
};
