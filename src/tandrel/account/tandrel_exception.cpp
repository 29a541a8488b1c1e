/*
 * Adds the "HttpException: " prefix to the text given to the base class and keeps the bare text
 * beside it.
 */
#include "tandrel/account/tandrel_exception.h"

namespace tandrel {

// The base class is built before `message_`, so the prefix is joined to an intact text and only
// afterwards is it moved.
TandrelException::TandrelException(std::string message)
    : Error("HttpException: " + message), message_(std::move(message)) {}

}  // namespace tandrel
