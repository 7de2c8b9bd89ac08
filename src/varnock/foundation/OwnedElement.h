#pragma once
// How the owning containers (OwnedPtrArray, OwnedList) keep an element of type T: as its
// VarnockObject part, in the untyped slot of the array or list underneath, deleted through that
// base's virtual destructor. So the right destructor runs even when T has several bases and its
// address differs from that of its VarnockObject part; a T that does not derive from
// VarnockObject does not compile.

#include <varnock/foundation/VarnockObject.h>

#include <type_traits>

namespace varnock {

template <class T> struct OwnedElement {
    // The containers check this in their own bodies, so the check holds from their declaration.
    static constexpr bool kDerivesFromVarnockObject = std::is_base_of<VarnockObject, T>::value;

    // The slot that holds object, and the element a slot holds.
    static void* toSlot(T* object) { return static_cast<VarnockObject*>(object); }
    static T* fromSlot(void* slot) { return static_cast<T*>(static_cast<VarnockObject*>(slot)); }
};

} // namespace varnock
