#pragma once

// The last step of the pemo process, once main has torn down everything of its own.
namespace ProcessEnd {

// Ends the process with `status` without the teardown of the libraries' globals that exit() would run. Qt
// Multimedia's connection to the sound server is one of them: it is released there by disconnecting from PulseAudio
// without the lock of its loop while the loop's thread still runs, and the two threads then race for the same
// lists, which libpulse meets with an abort now and then. Output written so far is flushed first, and a build with
// the leak checker checks as exit() would have.
[[noreturn]] void withoutLibraryTeardown(int status);

} // namespace ProcessEnd
