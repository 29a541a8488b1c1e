#pragma once

// The application's update banner above every page: the restart banner in
// its default look.

#include "tandrel_studio/shell/desktop_update_restart_banner.h"

namespace tandrel::studio {

class StudioDesktopUpdateBanner final : public QWidget {
public:
  explicit StudioDesktopUpdateBanner(std::shared_ptr<DesktopUpdateController> controller, QWidget* parent = nullptr);
  [[nodiscard]] DesktopUpdateRestartBanner* banner() const { return banner_; }

private:
  DesktopUpdateRestartBanner* banner_;
};

}  // namespace tandrel::studio
