#pragma once

// Names the future types for headers that only declare functions returning
// or taking them; code that makes, awaits or completes one includes
// async/future.h.

namespace tandrel::async {

template <class T>
class Future;
template <class T>
class Completer;

// `Task<T>` names a coroutine's result; it is a Future<T>.
template <class T = void>
using Task = Future<T>;

}  // namespace tandrel::async
