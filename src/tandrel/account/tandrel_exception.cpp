#include "tandrel/account/tandrel_exception.h"

namespace tandrel {

TandrelException::TandrelException(std::string message)
    : Error("HttpException: " + message), message_(std::move(message)) {}

TransportException::TransportException(const std::string& message, std::string url)
    : Error(message + ", uri=" + url), url_(std::move(url)) {}

}  // namespace tandrel
