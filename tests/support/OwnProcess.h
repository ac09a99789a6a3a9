#pragma once

// A test that needs a process nobody used before it (what it checks is loaded or made once per process, and an
// earlier test of the same program may have done so) runs itself again in a new process of the test program.
namespace OwnProcess {

// Whether this process is such a run, started by runCurrentTest().
bool isActive();
// Runs the current test again, alone, in a new process of this test program, its output into this one's. True when
// it ran and passed.
bool runCurrentTest();

} // namespace OwnProcess
