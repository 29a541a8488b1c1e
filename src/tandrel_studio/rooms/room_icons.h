/*
 * Names code points of the icon font for the room's menu and panes. The values run from 57614 to
 * 58686, inside Unicode's private use area, so they mean nothing in another font. Being inline
 * constexpr, they can be included by several sources.
 */
#pragma once

// The room workspace's glyphs of the kit's icon font beyond the kit's own.

namespace tandrel::studio::room_icons {
inline constexpr char32_t kTerminal = 57729;
inline constexpr char32_t kToggleOn = 57740;
inline constexpr char32_t kToggleOff = 57739;
inline constexpr char32_t kMenu = 57621;
inline constexpr char32_t kLogOut = 57614;
inline constexpr char32_t kBot = 57787;
inline constexpr char32_t kWrench = 57777;
inline constexpr char32_t kListOrdered = 57809;
inline constexpr char32_t kTable = 57725;
inline constexpr char32_t kBrain = 58310;
inline constexpr char32_t kServer = 57683;
inline constexpr char32_t kCalendarClock = 58116;
inline constexpr char32_t kMail = 57615;
inline constexpr char32_t kRss = 57674;
inline constexpr char32_t kRoute = 58686;
inline constexpr char32_t kKeyRound = 58531;
inline constexpr char32_t kPower = 57664;
}  // namespace tandrel::studio::room_icons
