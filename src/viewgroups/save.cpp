#include "common/failure.h"
#include "viewgroups/view_group_file.h"
namespace frustum_sync::viewgroups {
std::string serialize_view_group_document(const ViewGroupDocument&) { throw Failure("saving is not built yet"); }
void save_view_group_file(const ViewGroupDocument& d, const std::string&) { serialize_view_group_document(d); }
}
