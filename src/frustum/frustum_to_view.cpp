#include "common/failure.h"
#include "frustum/frustum_to_view.h"
namespace frustum_sync::frustum {
void set_view_properties(viewgroups::Element*, viewgroups::Element*, viewgroups::Element*, const FrustumList& l) { throw Failure(l.source + ": not built yet"); }
}
