#include "common/failure.h"
#include "viewgroups/view_group_file.h"
namespace frustum_sync::viewgroups {
ViewGroupDocument parse_view_group_document(std::string_view, const std::string& source) { throw Failure(source + ": loading is not built yet"); }
ViewGroupDocument load_view_group_file(const std::string& path) { return parse_view_group_document({}, path); }
}
