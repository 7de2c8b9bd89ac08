#pragma once
// Last line of defence against use of a destroyed or overwritten object. Every class with a guard
// byte checks it before changing its state; a wrong value means memory was freed or trampled, and
// carrying on could only spread the damage, so the process stops at once.

namespace varnock {

// Writes "corrupt object: <objectKind>" to stderr and aborts the process. Never returns.
[[noreturn]] void corruptObjectTrap(const char* objectKind);

} // namespace varnock
