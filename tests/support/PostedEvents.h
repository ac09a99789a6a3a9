#pragma once

// Delivering what is already queued on this thread, without letting time pass.
namespace PostedEvents {

// Delivers the events and queued calls posted to this thread (deliveries from sockets and other threads that have
// arrived, layout requests, deferred deletions), a few rounds so that what those post in turn is delivered too.
// Nothing waits for a timer or for another thread: a test that needs those waits for the state they bring.
void deliver();

} // namespace PostedEvents
