// The room page's cards: the spinner's neighbours as a user meets them on
// the way into a room (provisioning with a status line, a room that does not
// exist, a project out of credits) and the closed view after the room ended
// or the connection was lost.

#include "gallery_page.h"

#include "components/ui/page_views.h"
#include "tandrel_studio/rooms/room_screens.h"

#include <chrono>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;

QWidget* provisioningWith(const QString& line) {
  auto* card = new studio::ProvisioningCard;
  card->follow(nullptr, line);
  return card;
}

}  // namespace

STUDIO_GALLERY_PAGE("room-page", [](GalleryPage& page) {
  page.addView("provisioning", [](QWidget*) { return provisioningWith("This might take a few seconds"); }, {}, 300ms);
  page.addView("provisioning-retrying", [](QWidget*) { return provisioningWith("waiting to retry"); }, {}, 300ms);
  page.addView("not-found", [](QWidget*) { return new studio::RoomNotFoundCard([] {}); });
  page.addView("out-of-credits", [](QWidget*) { return studio::roomOutOfCreditsCard([] {}); });
  page.addView("room-ended", [](QWidget*) { return new studio::RoomClosedView(false, [] {}); });
  page.addView("disconnected", [](QWidget*) { return new studio::RoomClosedView(true, [] {}); });
});

}  // namespace tandrel::gallery
