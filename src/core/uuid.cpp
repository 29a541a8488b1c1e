/*
 * Makes UUID text with Qt's generator; WithoutBraces keeps the hyphens.
 */
#include "core/uuid.h"

#include <QUuid>

namespace tandrel {

std::string newUuidV4() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

}  // namespace tandrel
