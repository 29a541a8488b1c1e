#pragma once

// The composer's tap-region group: the feed list, the composer's field and
// its accessory controls are marked with one group (the kit's tap groups),
// and a press inside a marked region does not take the keyboard focus from a
// focused widget of the same group. So clicking the feed or a composer
// button leaves the cursor in the composer's field.

class QWidget;

namespace tandrel::chat {

// Marks `region` with `group` and keeps the group's focus through presses
// inside it; without a group, the region is a tap region of its own (it is
// only marked, with itself as the group).
void addToTapRegionGroup(QWidget* region, const void* group);

}  // namespace tandrel::chat
