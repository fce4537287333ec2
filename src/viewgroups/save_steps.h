// The save's steps, one implementation per platform (file_replace_posix.cpp,
// file_replace_windows.cpp), behind replace_file_content and
// forecast_file_replacement (file_replace.cpp).
//
// Without `forecast`, save_steps replaces the file's content. With it, the
// check: the same steps and calls up to the first one that would change the
// disk, and the rules beside the steps that follow, filling `forecast`;
// `content` is then only asked for its size.
#pragma once

#include <string>

#include "viewgroups/file_replace.h"

namespace frustum_sync::viewgroups {

void save_steps(const std::string& path, const FileContent& content, SaveForecast* forecast);

} // namespace frustum_sync::viewgroups
