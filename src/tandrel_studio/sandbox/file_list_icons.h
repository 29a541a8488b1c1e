#pragma once

// Glyphs of the kit's icon font that the file list and the files bar show.

namespace tandrel::studio::file_list_icons {
inline constexpr char32_t kFolder = 57559;
inline constexpr char32_t kFolderOpen = 57927;
inline constexpr char32_t kFolderPlus = 57561;
inline constexpr char32_t kFilePlus = 57545;
inline constexpr char32_t kUpload = 57758;
inline constexpr char32_t kDocument = 57548;
inline constexpr char32_t kForm = 57887;
inline constexpr char32_t kSchema = 58218;
inline constexpr char32_t kTable = 57725;
inline constexpr char32_t kMemory = 58310;
inline constexpr char32_t kPencil = 57849;
inline constexpr char32_t kTrash = 57742;
inline constexpr char32_t kDownload = 57522;
inline constexpr char32_t kChat = 57787;
inline constexpr char32_t kRefresh = 57669;
}  // namespace tandrel::studio::file_list_icons
