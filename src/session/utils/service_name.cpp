#include "session/utils/service_name.h"

namespace tandrel::studio {
namespace {

bool isServiceNameEnd(QChar c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool isValidServiceName(const QString& name) {
  if (name.isEmpty() || name.size() > 63) return false;
  if (!isServiceNameEnd(name.front()) || !isServiceNameEnd(name.back())) return false;
  for (const QChar c : name) {
    if (!isServiceNameEnd(c) && c != '-') return false;
  }
  return true;
}

}  // namespace tandrel::studio
