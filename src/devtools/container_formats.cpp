/*
 * Builds the texts of a container listing and puts the listing in order. The formatters are pure
 * functions of the record or number they are given, with a dash for an absent number. Sorting uses
 * separate lower-cased keys, so the order can differ from what the shown texts suggest.
 */
#include "devtools/container_formats.h"

#include <QStringList>

#include <algorithm>

namespace tandrel::devtools {
namespace {

const QString kContainerNone = QStringLiteral("—");

QString containerLowered(const std::string& text) { return QString::fromStdString(text).toLower(); }

}  // namespace

QString formatContainerState(const RoomContainer& container) {
  const QString state = QString::fromStdString(container.state);
  // An exit status on a container in another state is ignored, and "EXITED" without a status is
  // shown bare.
  if (container.state == "EXITED" && container.exitStatus) {
    return QStringLiteral("EXITED (%1)").arg(container.exitStatus->exitCode);
  }
  return state;
}

QString formatContainerPorts(const RoomContainer& container) {
  // Every row formats its ports at every tick: appended, not argued.
  QString ports;
  for (const auto& port : container.ports) {
    if (!ports.isEmpty()) ports += QLatin1String(", ");
    ports += QString::number(port.containerPort);
    ports += QLatin1String(" -> ");
    ports += QString::number(port.hostPort);
  }
  return ports;
}

QString formatContainerBytes(std::optional<std::int64_t> bytes) {
  if (!bytes) return kContainerNone;
  static const char* const units[] = {"B", "KiB", "MiB", "GiB"};
  double value = double(*bytes);
  int unit = 0;
  // Stops at the last unit, so larger values grow in GiB: 5 TiB reads "5120 GiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // Decided on the value before rounding: 10240 bytes give "10 KiB", but 10200 bytes are about
  // 9.96 KiB, still below 10, and give "10.0 KiB".
  const int decimals = unit == 0 || value >= 10 ? 0 : 1;
  return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

QString formatContainerCpu(std::optional<std::int64_t> nanoCores) {
  if (!nanoCores) return kContainerNone;
  // 250,000,000 nanocores give "0.25 cores"; anything below 0.005 cores rounds to "0.00 cores".
  return QStringLiteral("%1 cores").arg(QString::number(double(*nanoCores) / 1'000'000'000.0, 'f', 2));
}

QString shortContainerId(const std::string& id) { return QString::fromStdString(id).left(12); }

QString containerShownName(const RoomContainer& container) {
  if (container.name && !container.name->empty()) return QString::fromStdString(*container.name);
  return shortContainerId(container.id);
}

QString containerSortName(const RoomContainer& container) {
  // Unlike containerShownName, this treats a name of only blanks as missing: such a container
  // shows its blank name but sorts by its full id.
  if (container.name && !QString::fromStdString(*container.name).trimmed().isEmpty()) {
    return containerLowered(*container.name);
  }
  return containerLowered(container.id);
}

QString containerSortImage(const RoomContainer& container) { return containerLowered(container.image); }

QString containerSortStartedBy(const RoomContainer& container) {
  return containerLowered(container.startedBy.name);
}

void sortContainers(std::vector<RoomContainer>& containers) {
  // By name, image, starter and id, each by code units: the keys made once
  // a container rather than at every comparison; the containers move once,
  // into their order.
  struct ContainerSortKeys {
    QString name;
    QString image;
    QString startedBy;
    QString id;
    // The container's index in the input, by which it is fetched once the keys are sorted.
    std::size_t at;
  };
  std::vector<ContainerSortKeys> keys;
  keys.reserve(containers.size());
  for (std::size_t i = 0; i < containers.size(); ++i) {
    const RoomContainer& container = containers[i];
    keys.push_back({containerSortName(container), containerSortImage(container), containerSortStartedBy(container),
                    containerLowered(container.id), i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const ContainerSortKeys& a, const ContainerSortKeys& b) {
    // The first key that differs decides: with equal name and image, a starter "ann" goes before
    // "bob". When all four are equal, the stable sort keeps the input order.
    for (auto key : {&ContainerSortKeys::name, &ContainerSortKeys::image, &ContainerSortKeys::startedBy,
                     &ContainerSortKeys::id}) {
      if (const int order = (a.*key).compare(b.*key); order != 0) return order < 0;
    }
    return false;
  });
  std::vector<RoomContainer> sorted;
  sorted.reserve(containers.size());
  // Each index occurs once among the keys, so no container is moved from twice. The keys own their
  // strings and stay valid while the containers are emptied.
  for (const auto& key : keys) sorted.push_back(std::move(containers[key.at]));
  containers = std::move(sorted);
}

}  // namespace tandrel::devtools
