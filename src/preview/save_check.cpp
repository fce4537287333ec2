/*
 * Hands on the save code's forecast as a SaveCheck and catches nothing, so its failures reach the
 * caller.
 */
#include "preview/save_check.h"

#include "viewgroups/file_replace.h"

namespace frustum_sync::preview {

SaveCheck check_save(const std::string& path, std::uint64_t size) {
    const viewgroups::SaveForecast forecast = viewgroups::forecast_file_replacement(path, size);
    return {forecast.in_place, forecast.said, forecast.names};
}

} // namespace frustum_sync::preview
